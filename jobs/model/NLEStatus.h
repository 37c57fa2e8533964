/*
 * Carries a failure of the editing-system export as one value: a numeric code, extra information,
 * and the request and response texts. Only the code decides between success and failure; the texts
 * play no part in it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The status that the NLE processors throw by value: a code of the job
// status table and three texts.
class NLEStatus {
 public:
  using _NLEStatusCode = int32_t;
  // The codes the NLE export raises.
  enum : _NLEStatusCode {
    // The constructor's default code, and the one value for which IsOK is true.
    kOK = 0,
    kNoConfiguration = 21000,
    kUnknownProcessor = 21010,
    kNoCheckInTarget = 21015,
    kWebServiceError = 25000,
    kWebServiceUnreachable = 25005,
    kNotAWebService = 25010,
    kEmptySearchResult = 25015,
    kInvalidCredentials = 25500,
    kInvalidParameter = 25510,
    kObjectNotFound = 25515,
    kPathNotFound = 25520,
    kBinaryTransferError = 25525,
    kMaxResults = 25530,
    kOtherError = 25535,
    kErrorList = 25540,
    kEmptyUri = 25600,
    kMalformedUri = 25605,
    kEmptyBuffer = 25620,
    kEmptyAafPath = 25625,
    kEmptySearchText = 25630,
    kEmptySearchValue = 25635,
    kAafNoFileObject = 25802,
    kAafCreateMemoryFile = 25804,
    kAafCreateFile = 25806,
    kAafNoHeader = 25808,
    kAafNoDictionary = 25810,
    kAafSetUp = 25815,
    kAafSaveToBuffer = 25825,
    kFileWrite = 25830,
    kAafLibraryLoad = 25835,
  };

  // Explicit, so a bare number does not turn into a status unnoticed. The texts are taken by value
  // and moved in.
  explicit NLEStatus(_NLEStatusCode code = 0, std::string extraInfo = {}, std::string request = {},
                     std::string response = {})
      : _NLEStatusCode_(code),
        m_extraInfo(std::move(extraInfo)),
        m_request(std::move(request)),
        m_response(std::move(response)) {}

  _NLEStatusCode GetStatusCode() const { return _NLEStatusCode_; }
  // The reference is into this object: copy the text if it must outlive the status or a later
  // SetExtraInfo.
  const std::string& GetExtraInfo() const { return m_extraInfo; }
  void SetExtraInfo(std::string text) { m_extraInfo = std::move(text); }
  const std::string& GetRequest() const { return m_request; }
  const std::string& GetResponse() const { return m_response; }
  // Leaves the three texts as they are, so a status that is reused keeps its old ones until they
  // are set again.
  void SetStatusCode(_NLEStatusCode code) { _NLEStatusCode_ = code; }
  void SetRequest(std::string text) { m_request = std::move(text); }
  void SetResponse(std::string text) { m_response = std::move(text); }
  bool IsOK() const { return _NLEStatusCode_ == 0; }
  // A negative code counts as a failure too.
  bool IsNOK() const { return _NLEStatusCode_ != 0; }

 private:
  _NLEStatusCode _NLEStatusCode_;
  std::string m_extraInfo;
  std::string m_request;
  std::string m_response;
};
