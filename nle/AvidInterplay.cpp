// The Avid target's Interplay calls: clip check-ins, head frames and
// locators of clips already in the workgroup. Each call has a checker of its
// own, made from the configured host and credentials.

#include <log4cxx/logger.h>

#include "jobs/model/NLEStatus.h"
#include "nle/AvidProcessor.h"
#include "nle/Interplay/AvidChecker.h"
#include "nle/Interplay/InterplayUri.h"
#include "toolbox/log/CodePage.h"

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("vrknles.avid"); }
log4cxx::LoggerPtr LibraryLog() { return log4cxx::Logger::getLogger("VrkNLEs"); }

// -100: Interplay not reached or no usable answer; -1: the request refused.
int32_t ResultOf(const NLEStatus& status) {
  const int code = status.GetStatusCode();
  return code == NLEStatus::kWebServiceError || code == NLEStatus::kWebServiceUnreachable ? -100 : -1;
}

}  // namespace

// An exception from the check-in goes on to the caller. The flag is set only after the call has
// returned, so a failed check-in leaves checkedIn as it was. The clip may be null when there is no
// record to mark.
void CVrkNLEAvidProcessor::InterplayCheckIn(const uint8_t* data, uint32_t size, AvidNLEInfos* clip) {
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() Starting Avid WS check-in process");
  MakeChecker()->CheckInAAFFromBuffer(data, size, m_uri, nullptr);
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::CheckInClip() Avid WS check-in process successful");
  if (clip != nullptr) clip->checkedIn = true;
}

// There is no clip record to mark here. A failing NLEStatus is logged and the same exception is
// thrown on, so the caller still has to handle it.
void CVrkNLEAvidProcessor::EdlCheckIn(const uint8_t* data, uint32_t size) {
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::EDLCheckIn() Starting Avid WS check-in process");
  try {
    MakeChecker()->CheckInAAFFromBuffer(data, size, m_uri, nullptr);
  } catch (const NLEStatus&) {
    LOG4CXX_ERROR(Log(), "checkin failed");
    throw;
  }
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::EDLCheckIn() Avid WS check-in process successful");
}

// Returns 0 when the head frame was set, -5 for a missing image or master id, -11 when no URI can
// be made from the id and the workgroup, and otherwise the -100 or -1 of ResultOf. The id "-1"
// counts as no id. Exceptions of types other than NLEStatus are not caught.
int32_t CVrkNLEAvidProcessor::AddThumbnailToExistingClip(const std::string& masterId, const uint8_t* image,
                                                         uint32_t size) {
  if (image == nullptr || size == 0 || masterId.empty() || masterId == "-1") return -5;
  const std::string uri = nle_interplay::MasterIDToUri(masterId, m_workgroup);
  if (uri.empty()) return -11;
  try {
    MakeChecker()->SetHeadFrameFromBuffer(image, size, uri);
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Log(), "CVrkNLEAvidProcessor::AddThumbnailToExistingClip() Failed : " << status.GetResponse());
    return ResultOf(status);
  }
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::AddThumbnailToExistingClip() success on : " << uri);
  return 0;
}

// Gives the same codes as the overload taking a buffer. The path is only tested for being empty;
// reading the image is left to the checker.
int32_t CVrkNLEAvidProcessor::AddThumbnailToExistingClip(const std::string& masterId, const std::string& imagePath) {
  if (imagePath.empty() || masterId.empty() || masterId == "-1") return -5;
  const std::string uri = nle_interplay::MasterIDToUri(masterId, m_workgroup);
  if (uri.empty()) return -11;
  try {
    MakeChecker()->SetHeadFrameFromFile(imagePath, uri);
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Log(), "CVrkNLEAvidProcessor::AddThumbnailToExistingClip() Failed : " << status.GetResponse());
    return ResultOf(status);
  }
  LOG4CXX_INFO(Log(), "CVrkNLEAvidProcessor::AddThumbnailToExistingClip() success on : " << uri);
  return 0;
}

// The common first half of adding and deleting locators: checks the arguments and the workgroup,
// makes the clip's URI and reads the locators from the XML. It makes no checker. Both callers
// return its result at once unless it is 0.
int32_t CVrkNLEAvidProcessor::ReadExistingClipLocators(const char* masterId, const char* locatorsXml,
                                                       std::string& clipUri, CVrkNLELocators& locators) const {
  if (masterId == nullptr || locatorsXml == nullptr) {
    LOG4CXX_ERROR(LibraryLog(), "Invalid arguments when calling AddLocatorsToExistingClip (Avid)");
    return -1;
  }
  if (m_workgroup.empty()) {
    LOG4CXX_ERROR(LibraryLog(), "No Avid workgroup provided !");
    return -1;
  }
  nle_interplay::ConvertMasterIDToInterplayURI(masterId, clipUri, m_workgroup);
  locators.AddLocatorsFromXML(locatorsXml);
  // Text that yields no locator ends here with -1, whether it was unreadable or merely empty. By
  // then clipUri has already been passed for filling, so it is of use only when the result is 0.
  if (locators.CountLocators() == 0) {
    LOG4CXX_ERROR(LibraryLog(), "Invalid locators data (or no locators provided)");
    return -1;
  }
  return 0;
}

// A result of -1 can mean unusable arguments as well as a refused request; -100 comes only from
// the request itself. All locators go out in one call.
int32_t CVrkNLEAvidProcessor::AddLocatorsToExistingClip(const char* masterId, const char* locatorsXml) {
  std::string uri;
  CVrkNLELocators locators;
  if (const int32_t r = ReadExistingClipLocators(masterId, locatorsXml, uri, locators); r != 0) return r;
  LOG4CXX_TRACE(Log(), "About to send " << locators.CountLocators() << " locator(s) to Avid...");
  try {
    MakeChecker()->AddLocators(uri, locators);
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Log(), "Exception occurred while adding locators to Avid! [" << status.GetStatusCode() << "]");
    return ResultOf(status);
  }
  LOG4CXX_INFO(Log(), "All locators added successfully!");
  return 0;
}

// Deletion works by URI, so each locator's GUID is turned into one in the clip's own workgroup;
// other fields of the locator are not used here.
int32_t CVrkNLEAvidProcessor::DeleteLocatorsFromExistingClip(const char* masterId, const char* locatorsXml) {
  std::string uri;
  CVrkNLELocators locators;
  if (const int32_t r = ReadExistingClipLocators(masterId, locatorsXml, uri, locators); r != 0) return r;
  std::vector<std::string> uris;
  for (const _sLocatorItem& item : *locators.GetLocatorsList()) {
    // A locator without a GUID cannot be addressed and is skipped with a warning, while the others
    // are still deleted: of three locators with one GUID empty, two URIs are sent.
    if (item.wsGuid.empty()) {
      LOG4CXX_WARN(Log(), "WARNING : Could not delete locator with invalid GUID !");
      continue;
    }
    std::string locatorUri;
    nle_interplay::ConvertHLVGUIDToInterplayURI(WideToUtf8(item.wsGuid), locatorUri, m_workgroup);
    uris.push_back(locatorUri);
  }
  LOG4CXX_TRACE(Log(), "About to delete " << uris.size() << " locator(s) to Avid...");
  try {
    MakeChecker()->DeleteLocators(uri, uris);
  } catch (const NLEStatus& status) {
    LOG4CXX_ERROR(Log(), "Exception occurred while deleted locators from Avid!");
    return ResultOf(status);
  }
  LOG4CXX_INFO(Log(), "All locators deleted successfully!");
  return 0;
}
