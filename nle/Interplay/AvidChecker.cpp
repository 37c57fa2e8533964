#include "nle/Interplay/AvidChecker.h"

#include "jobs/edl/nle/NleTimeline.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/GSoapChecker.h"
#include "nle/Interplay/InterplayUri.h"
#include "platform/paths/below_root.h"
#include "toolbox/log/CodePage.h"

#include <log4cxx/logger.h>

#include <fstream>
#include <vector>

namespace {

const log4cxx::LoggerPtr& Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrknles.avid.checkin.gsoap");
  return logger;
}

std::vector<unsigned char> ReadWholeFile(const std::string& path) {
  qvn::platform::InFileBelowRoot in(path, std::ios::binary);
  if (!in) throw NLEStatus(NLEStatus::kOtherError, "Couldn't open AAF file: " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0 || !in) throw NLEStatus(NLEStatus::kOtherError, "Error reading file: " + path);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(size));
  if (size > 0) in.read(reinterpret_cast<char*>(buffer.data()), size);
  if (in.gcount() != size) throw NLEStatus(NLEStatus::kOtherError, "Error reading file: " + path);
  return buffer;
}

// The workgroup of a clip URI: between "//" and the following "?".
std::string WorkgroupOfClipUri(const std::string& clipUri) {
  const auto start = clipUri.find("//");
  if (start == std::string::npos) return {};
  const auto end = clipUri.find('?', start + 2);
  if (end == std::string::npos) return {};
  return clipUri.substr(start + 2, end - start - 2);
}

}  // namespace

CVrkNLEAvidChecker::CVrkNLEAvidChecker(const std::string& endpoint, const std::string& userName,
                                       const std::string& password, const CVrkNLEAvidCheckerSettings& settings)
    : m_impl(std::make_unique<CVrkNLEAvidCheckerGSoap>(userName, password, endpoint, settings)) {}

CVrkNLEAvidChecker::~CVrkNLEAvidChecker() = default;

void CVrkNLEAvidChecker::GetSubFolders(const std::string& folderUri, std::list<std::string>* results) {
  m_impl->GetSubFolders(folderUri, results);
}

void CVrkNLEAvidChecker::CreateNewFolder(const std::string& folderUri) { m_impl->CreateNewFolder(folderUri); }

void CVrkNLEAvidChecker::SetHeadFrameFromFile(const std::string& imagePath, const std::string& clipUri) {
  if (imagePath.empty()) throw NLEStatus(NLEStatus::kMalformedUri);
  if (clipUri.empty()) throw NLEStatus(NLEStatus::kEmptyUri);
  const std::vector<unsigned char> buffer = ReadWholeFile(imagePath);
  m_impl->SetHeadFrameFromBuffer(buffer.data(), static_cast<unsigned long>(buffer.size()), clipUri);
}

void CVrkNLEAvidChecker::SetHeadFrameFromBuffer(const unsigned char* data, unsigned long size,
                                                const std::string& clipUri) {
  m_impl->SetHeadFrameFromBuffer(data, size, clipUri);
}

void CVrkNLEAvidChecker::CheckInAAFFromFile(const std::string& aafPath, const std::string& folderUri,
                                            std::string* resultUri) {
  if (aafPath.empty()) throw NLEStatus(NLEStatus::kEmptyAafPath);
  if (folderUri.empty()) throw NLEStatus(NLEStatus::kEmptyUri);
  const std::vector<unsigned char> buffer = ReadWholeFile(aafPath);
  m_impl->CheckInAAFFromBuffer(buffer.data(), static_cast<unsigned long>(buffer.size()), folderUri, resultUri);
}

void CVrkNLEAvidChecker::CheckInAAFFromBuffer(const unsigned char* data, unsigned long size,
                                              const std::string& folderUri, std::string* resultUri) {
  m_impl->CheckInAAFFromBuffer(data, size, folderUri, resultUri);
}

void CVrkNLEAvidChecker::Search(const std::string& folderUri, const std::string& attributeName,
                                const std::string& attributeValue, std::list<std::string>* results) {
  m_impl->Search(folderUri, attributeName, attributeValue, results);
}

void CVrkNLEAvidChecker::AddLocators(const std::string& clipUri, const CVrkNLELocators& locators) {
  const std::string workgroup = WorkgroupOfClipUri(clipUri);
  std::list<std::string> locatorUris;  // what the records point at, until the call returns
  std::vector<interplay::types__UMIDLocator> records;
  for (const _sLocatorItem& item : *locators.GetLocatorsList()) {
    interplay::types__UMIDLocator record;
    if (!item.wsGuid.empty()) {
      std::string& uri = locatorUris.emplace_back();
      nle_interplay::ConvertHLVGUIDToInterplayURI(WideToUtf8(item.wsGuid), uri, workgroup);
      record.LocatorURI = &uri;
    }
    record.FrameNumber = static_cast<LONG64>(item.dwPosition);
    record.Username = WideToUtf8(item.wsUser);
    record.Comment = WideToUtf8(item.wsComment + item.wsDetails);
    record.Color = nle_interplay::LocatorColourName(item.dwColor);
    record.Track = "V1";
    records.push_back(std::move(record));
  }
  m_impl->SaveUMIDLocators(clipUri, std::move(records));
}

void CVrkNLEAvidChecker::DeleteLocators(const std::string& clipUri, const std::vector<std::string>& locatorUris) {
  m_impl->DeleteLocators(clipUri, locatorUris);
}

void CVrkNLEAvidChecker::TestURI(std::string uri) {
  static const std::string kScheme = "interplay://";
  if (uri.empty()) throw NLEStatus(NLEStatus::kEmptyUri);
  while (!uri.empty() && uri.back() == '/') uri.pop_back();
  if (uri.size() <= kScheme.size()) throw NLEStatus(NLEStatus::kMalformedUri, "URI length too small !");
  if (uri.compare(0, kScheme.size(), kScheme) != 0)
    throw NLEStatus(NLEStatus::kMalformedUri, "URI must start by [interplay://]!");
  const std::string rest = uri.substr(kScheme.size());
  const auto slash = rest.find('/');
  LOG4CXX_INFO(Log(), "Workgroup is " << rest.substr(0, slash));
  if (slash != std::string::npos) LOG4CXX_INFO(Log(), "Path in workgroup is [" << rest.substr(slash + 1) << "]");
}
