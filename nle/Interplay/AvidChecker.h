#pragma once

// The client of an Interplay workgroup's Assets web service: folders, AAF
// check-ins, head frames, searches by user attribute and clip locators.
// Every member throws NLEStatus on failure; result lists are appended to.

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CVrkNLELocators;
class CVrkNLEAvidCheckerImpl;

// How the checker reaches its endpoint.
struct CVrkNLEAvidCheckerSettings {
  // The time-out of every call, from its connect to the end of the answer.
  std::chrono::milliseconds timeout{std::chrono::seconds(1800)};
  // PEM file of the authorities an https endpoint is checked against; empty:
  // the system's store. The host name is always checked.
  std::string caFile;
  // The most one answer may hold; a longer one fails the call.
  uint64_t answerLimitBytes = 64ull << 20;
};

class CVrkNLEAvidChecker {
 public:
  // No connection is made here. The password stays in this object and goes
  // only into the requests' credentials header.
  CVrkNLEAvidChecker(const std::string& endpoint, const std::string& userName, const std::string& password,
                     const CVrkNLEAvidCheckerSettings& settings = {});
  ~CVrkNLEAvidChecker();
  CVrkNLEAvidChecker(const CVrkNLEAvidChecker&) = delete;
  CVrkNLEAvidChecker& operator=(const CVrkNLEAvidChecker&) = delete;

  // Appends the URI of each sub-folder of the folder.
  void GetSubFolders(const std::string& folderUri, std::list<std::string>* results);
  void CreateNewFolder(const std::string& folderUri);
  void SetHeadFrameFromFile(const std::string& imagePath, const std::string& clipUri);
  void SetHeadFrameFromBuffer(const unsigned char* data, unsigned long size, const std::string& clipUri);
  // Checks the URI, creates the folder, then checks the AAF in; stores the
  // new asset's URI in `resultUri` when given.
  void CheckInAAFFromFile(const std::string& aafPath, const std::string& folderUri, std::string* resultUri);
  void CheckInAAFFromBuffer(const unsigned char* data, unsigned long size, const std::string& folderUri,
                            std::string* resultUri);
  // Appends the "MOB ID" of each clip under the folder whose user attribute
  // `attributeName` equals `attributeValue`.
  void Search(const std::string& folderUri, const std::string& attributeName, const std::string& attributeValue,
              std::list<std::string>* results);
  void AddLocators(const std::string& clipUri, const CVrkNLELocators& locators);
  void DeleteLocators(const std::string& clipUri, const std::vector<std::string>& locatorUris);

  // The URI check every check-in makes first: throws 25600 for an empty URI,
  // 25605 for one that is not "interplay://" followed by a workgroup.
  static void TestURI(std::string uri);

 private:
  std::unique_ptr<CVrkNLEAvidCheckerImpl> m_impl;
};
