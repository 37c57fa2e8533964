#pragma once

// The checker over the Assets web service: one SOAP engine per call, over
// libcurl (https checked against the configured or the system's authorities
// and the host name).

#include "nle/Interplay/AvidChecker.h"
#include "nle/Interplay/CheckerImpl.h"

class CVrkNLEAvidCheckerGSoap : public CVrkNLEAvidCheckerImpl {
 public:
  CVrkNLEAvidCheckerGSoap(std::string userName, std::string password, std::string endpoint,
                          CVrkNLEAvidCheckerSettings settings);
  ~CVrkNLEAvidCheckerGSoap() override;

  void SetHeadFrameFromBuffer(const unsigned char* data, unsigned long size, const std::string& clipUri) override;
  void CheckInAAFFromBuffer(const unsigned char* data, unsigned long size, const std::string& folderUri,
                            std::string* resultUri) override;
  void Search(const std::string& folderUri, const std::string& attributeName, const std::string& attributeValue,
              std::list<std::string>* results) override;
  void CreateNewFolder(const std::string& folderUri) override;
  void GetSubFolders(const std::string& folderUri, std::list<std::string>* results) override;
  void SaveUMIDLocators(const std::string& clipUri, std::vector<interplay::types__UMIDLocator> locators) override;
  void DeleteLocators(const std::string& clipUri, const std::vector<std::string>& locatorUris) override;

 private:
  class Call;
  std::string m_userName;
  std::string m_password;
  std::string m_endpoint;
  CVrkNLEAvidCheckerSettings m_settings;
};
