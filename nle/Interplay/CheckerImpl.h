#pragma once

// The implementations behind CVrkNLEAvidChecker. Texts are UTF-8.

#include "interplayH.h"

#include <list>
#include <string>
#include <vector>

class CVrkNLEAvidCheckerImpl {
 public:
  virtual ~CVrkNLEAvidCheckerImpl() = 0;
  virtual void SetHeadFrameFromBuffer(const unsigned char* data, unsigned long size, const std::string& clipUri) = 0;
  virtual void CheckInAAFFromBuffer(const unsigned char* data, unsigned long size, const std::string& folderUri,
                                    std::string* resultUri) = 0;
  virtual void Search(const std::string& folderUri, const std::string& attributeName,
                      const std::string& attributeValue, std::list<std::string>* results);
  virtual void TestURI(std::string uri);
  virtual void CreateNewFolder(const std::string& folderUri) = 0;
  virtual void GetSubFolders(const std::string& folderUri, std::list<std::string>* results) = 0;
  virtual void SaveUMIDLocators(const std::string& clipUri, std::vector<interplay::types__UMIDLocator> locators) = 0;
  virtual void DeleteLocators(const std::string& clipUri, const std::vector<std::string>& locatorUris) = 0;
};
