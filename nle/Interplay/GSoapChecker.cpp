/*
 * Carries out the checker's operations as SOAP calls to the Assets web service over libcurl. Each
 * operation checks its arguments, builds a local Call that owns one libcurl handle and one proxy,
 * fills a request and sends it. The engine's result code then goes through Call::EngineError, and
 * the matching handler in nle_interplay judges the answer and fills the caller's results. Failures
 * leave as NLEStatus exceptions, so code after a handler runs only on success. Nothing but the
 * credentials, endpoint and settings is kept between calls.
 */
#include "nle/Interplay/GSoapChecker.h"

#include "interplayAssetsProxy.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/Answers.h"
#include "nle/Interplay/CredentialsHeader.h"
#include "plugin/curlapi.h"
#include "platform/soap/AnswerLimits.h"
#include "toolbox/file/TBXPerfCounter.h"

#include <curl/curl.h>
#include <log4cxx/logger.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The function-local static is set up on first use, so the logger does not depend on the order in
// which other static objects are made.
const log4cxx::LoggerPtr& Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrknles.avid.checkin.gsoap");
  return logger;
}

// Tests for emptiness only; the form of a check-in folder's URI is left to TestURI.
void RequireUri(const std::string& uri) {
  if (uri.empty()) throw NLEStatus(NLEStatus::kEmptyUri);
}

// Must run before Attach, which narrows the size to int. A null pointer and a zero size are
// refused alike.
void RequireBuffer(const unsigned char* data, unsigned long size) {
  if (data == nullptr || size == 0) throw NLEStatus(NLEStatus::kEmptyBuffer);
  // INT_MAX is 2147483647: a buffer of exactly that many bytes passes, one byte more is refused
  // instead of turning negative in the cast.
  if (size > static_cast<unsigned long>(INT_MAX))
    throw NLEStatus(NLEStatus::kEmptyBuffer, "The attachment is larger than 2 GB.");
}

// Whether a transport failure of libcurl happened in the TLS layer.
bool IsTlsFailure(const char* text) {
  // The engine hands on a libcurl failure as text, not as a CURLcode, so the codes of interest are
  // turned into their texts and compared. A TLS code left out of this list would be reported as a
  // plain TCP error.
  static const CURLcode kTls[] = {CURLE_SSL_CONNECT_ERROR,     CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_CERTPROBLEM,
                                  CURLE_SSL_CIPHER,            CURLE_SSL_CACERT_BADFILE,       CURLE_SSL_ENGINE_NOTFOUND,
                                  CURLE_SSL_ENGINE_SETFAILED,  CURLE_SSL_SHUTDOWN_FAILED,      CURLE_SSL_CRL_BADFILE,
                                  CURLE_SSL_ISSUER_ERROR,      CURLE_SSL_PINNEDPUBKEYNOTMATCH, CURLE_SSL_INVALIDCERTSTATUS,
                                  CURLE_USE_SSL_FAILED,        CURLE_SSL_CLIENTCERT};
  if (text == nullptr) return false;
  for (CURLcode code : kTls)
    if (std::strcmp(text, curl_easy_strerror(code)) == 0) return true;
  return false;
}

// Binary content as an MTOM attachment of type application/octet-stream.
void Attach(interplay::types__Binary& binary, const unsigned char* data, unsigned long size) {
  // Static because the message keeps only pointers to it, and not const because the fields are
  // plain char pointers.
  static char kType[] = "application/octet-stream";
  // The bytes are not copied: the caller's buffer has to stay alive and unchanged until the proxy
  // call has returned.
  binary.xop__Include.__ptr = const_cast<unsigned char*>(data);
  binary.xop__Include.__size = static_cast<int>(size);
  binary.xop__Include.type = kType;
  binary.xmime5__contentType = kType;
}

// Runs ahead of the first curl_easy_init. That function would otherwise do the global set-up
// itself, which is not thread-safe in all libcurl builds; call_once makes concurrent first calls
// wait for a single set-up.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

}  // namespace

// One SOAP engine and proxy, addressed and credentialled, for one call.
class CVrkNLEAvidCheckerGSoap::Call {
 public:
  // The owner must outlive the Call, since the proxy is given a pointer into the owner's endpoint
  // string. The operations meet this by holding the Call as a local variable of a member function.
  Call(const CVrkNLEAvidCheckerGSoap& owner, soap_mode attachments) {
    InitCurlOnce();
    m_curl = curl_easy_init();
    if (m_curl == nullptr) throw NLEStatus(NLEStatus::kWebServiceError, "No transport handle.");
    // With no file configured the option is left alone and libcurl uses its default authorities.
    if (!owner.m_settings.caFile.empty()) curl_easy_setopt(m_curl, CURLOPT_CAINFO, owner.m_settings.caFile.c_str());
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl match the host name against the certificate; VERIFYPEER alone
    // would accept a valid certificate issued for another host.
    curl_easy_setopt(m_curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // SOAP_C_UTFSTRING keeps std::string content as UTF-8 in both directions. The attachments mode
    // is MTOM or MIME, as the operation asks.
    m_proxy = std::make_unique<interplay::AssetsProxy>(SOAP_C_UTFSTRING | attachments);
    struct soap* soap = m_proxy->soap;
    // Answers are read as plain trees: their id and href attributes are not
    // resolved, as the SOAP services read their requests.
    soap_set_imode(soap, SOAP_XML_TREE);
    // Passing our own handle makes the plugin use the options set on it here, and lets EngineError
    // ask the same handle for the HTTP status afterwards.
    soap_register_plugin_arg(soap, soap_curl, m_curl);
    m_proxy->soap_endpoint = owner.m_endpoint.c_str();
    nle_interplay::SetCredentialsHeader(soap, owner.m_userName, owner.m_password);
    // Whole seconds as positive values, anything finer as negative microseconds.
    const long long ms = owner.m_settings.timeout.count();
    // 2000 ms becomes 2 (seconds) and 1500 ms becomes -1500000 (microseconds). The sign selects
    // the unit, so a fraction of a second is not rounded away.
    const int timeout = ms % 1000 == 0 ? static_cast<int>(ms / 1000) : static_cast<int>(-ms * 1000);
    // Endpoint and timeout are kept for the text of the timeout message in EngineError.
    m_endpoint = owner.m_endpoint;
    m_timeout = owner.m_settings.timeout;
    soap->recv_timeout = soap->send_timeout = soap->connect_timeout = soap->accept_timeout = timeout;
    // libcurl reads the whole answer before the engine sees it: bounded there
    // (a known length up front, any other as it arrives) and in the engine.
    m_answerLimit = owner.m_settings.answerLimitBytes;
    // Stops an answer whose announced length exceeds the limit. An answer without a known length
    // is caught by Progress instead.
    curl_easy_setopt(m_curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_answerLimit));
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &Call::Progress);
    // libcurl keeps this address for the transfer, so a Call must stay where it was built; copying
    // is deleted below.
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
    // The progress callback is off by default; without this line Progress would never run.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    qvn::soapenv::LimitAnswers(soap, m_answerLimit);
  }
  ~Call() {
    // destroy frees the objects the engine allocated while reading the answer. The proxy goes
    // before the libcurl handle because its plugin still refers to that handle.
    m_proxy->destroy();
    m_proxy.reset();
    curl_easy_cleanup(m_curl);
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  interplay::AssetsProxy& Proxy() { return *m_proxy; }

  // The engine's error of the finished call in the check's terms: libcurl's
  // transport failures as TCP or TLS errors, an HTTP 200 that did not carry
  // a SOAP answer as kEngineNotSoap.
  int EngineError(int rc) const {
    // The order of the checks matters. The length and timeout cases come first because a 200
    // status may already have arrived when the transfer was cut off, and the status checks would
    // then report kEngineNotSoap. The timeout case throws; the others return a code for the
    // handler. Call it once the proxy call has finished and before the Call is destroyed.
    if (rc == SOAP_OK) return SOAP_OK;
    struct soap* soap = m_proxy->soap;
    // libcurl's refusal of a known length reaches the engine as its text only.
    const char* fault = ::soap_fault_string(soap);
    // When Progress aborts, libcurl reports a cancelled callback and not a length error, so
    // m_tooLong is what preserves the reason.
    if (m_tooLong || soap->error == SOAP_LENGTH ||
        (fault != nullptr && std::strcmp(fault, curl_easy_strerror(CURLE_FILESIZE_EXCEEDED)) == 0))
      return SOAP_LENGTH;
    // A web service that took the call and never answered.
    if (fault != nullptr && std::strcmp(fault, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) == 0)
      throw NLEStatus(NLEStatus::kWebServiceUnreachable, "Web Service inaccessible: " + m_endpoint +
                                                             " did not answer within " +
                                                             std::to_string(m_timeout.count()) + " ms.");
    long status = 0;
    curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
    // A status of 0 means that no HTTP response was received, so the failure lies in connecting or
    // in TLS.
    if (status == 0) {
      const char* text = ::soap_fault_string(soap);
      return IsTlsFailure(text) ? SOAP_SSL_ERROR : SOAP_TCP_ERROR;
    }
    // A SOAP fault is a proper SOAP answer even with status 200, so its code is kept.
    if (status == 200 && rc != SOAP_FAULT) return nle_interplay::kEngineNotSoap;
    // Statuses 400 and 500 may carry a SOAP fault, so they keep the engine's code. Any other, such
    // as 404, is returned as the code itself.
    if (status != 200 && status != 400 && status != 500) return static_cast<int>(status);
    return rc;
  }

 private:
  // Static because libcurl calls a plain function; the Call comes back through the first argument.
  // A non-zero return aborts the transfer. With a limit of 1048576, that many received bytes still
  // pass and 1048577 stop it.
  static int Progress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
    auto* call = static_cast<Call*>(self);
    if (received < 0 || static_cast<uint64_t>(received) <= call->m_answerLimit) return 0;
    call->m_tooLong = true;
    return 1;
  }

  CURL* m_curl = nullptr;
  std::string m_endpoint;
  std::chrono::milliseconds m_timeout{0};
  uint64_t m_answerLimit = 0;
  // Set by Progress during the transfer and read by EngineError after it. It is not reset, which
  // suits a Call used for one operation.
  bool m_tooLong = false;
  std::unique_ptr<interplay::AssetsProxy> m_proxy;
};

CVrkNLEAvidCheckerImpl::~CVrkNLEAvidCheckerImpl() = default;

// The base version does nothing and leaves the results untouched; the SOAP checker overrides it.
void CVrkNLEAvidCheckerImpl::Search(const std::string&, const std::string&, const std::string&,
                                    std::list<std::string>*) {}

void CVrkNLEAvidCheckerImpl::TestURI(std::string uri) { CVrkNLEAvidChecker::TestURI(std::move(uri)); }

// Only stores its arguments; the service is first contacted when an operation builds its Call.
CVrkNLEAvidCheckerGSoap::CVrkNLEAvidCheckerGSoap(std::string userName, std::string password, std::string endpoint,
                                                 CVrkNLEAvidCheckerSettings settings)
    : m_userName(std::move(userName)),
      m_password(std::move(password)),
      m_endpoint(std::move(endpoint)),
      m_settings(std::move(settings)) {}

CVrkNLEAvidCheckerGSoap::~CVrkNLEAvidCheckerGSoap() {
  // The password leaves no copy in freed memory.
  std::fill(m_password.begin(), m_password.end(), '\0');
}

// Asks for folders and leaves out files and MOBs, so the answer lists only child folders.
void CVrkNLEAvidCheckerGSoap::GetSubFolders(const std::string& folderUri, std::list<std::string>* results) {
  RequireUri(folderUri);
  Call call(*this, SOAP_ENC_MIME);
  interplay::_assets__GetChildren request;
  request.InterplayURI = folderUri;
  request.IncludeFolders = true;
  request.IncludeFiles = false;
  request.IncludeMOBs = false;
  interplay::_assets__GetChildrenResponse answer;
  const int rc = call.Proxy().GetChildren(&request, answer);
  // EngineError is an argument, so it runs before the handler. If it throws on a timeout, the
  // results stay as they were.
  nle_interplay::HandleGetChildren(call.EngineError(rc), answer, results);
}

void CVrkNLEAvidCheckerGSoap::CreateNewFolder(const std::string& folderUri) {
  Call call(*this, SOAP_ENC_MIME);
  interplay::_assets__CreateFolder request;
  request.InterplayURI = folderUri;
  interplay::_assets__CreateFolderResponse answer;
  const int rc = call.Proxy().CreateFolder(&request, answer);
  nle_interplay::HandleErrorsOnly(call.EngineError(rc), answer.Errors);
}

void CVrkNLEAvidCheckerGSoap::SetHeadFrameFromBuffer(const unsigned char* data, unsigned long size,
                                                     const std::string& clipUri) {
  LOG4CXX_INFO(Log(), "Adding frame to AVID");
  // The buffer is checked before the URI, so with both wrong the caller gets kEmptyBuffer. Neither
  // failure reaches the service.
  RequireBuffer(data, size);
  RequireUri(clipUri);
  Call call(*this, SOAP_ENC_MTOM);
  interplay::_assets__SetHeadframe request;
  request.InterplayURI = clipUri;
  Attach(request.Headframe, data, size);
  interplay::_assets__SetHeadframeResponse answer;
  const int rc = call.Proxy().SetHeadframe(&request, answer);
  nle_interplay::HandleErrorsOnly(call.EngineError(rc), answer.Errors);
  // Reached only when neither EngineError nor the handler threw.
  LOG4CXX_INFO(Log(), "Frame successfully  added to AVID");
}

void CVrkNLEAvidCheckerGSoap::CheckInAAFFromBuffer(const unsigned char* data, unsigned long size,
                                                   const std::string& folderUri, std::string* resultUri) {
  RequireBuffer(data, size);
  RequireUri(folderUri);
  // TestURI comes before CreateNewFolder so that a URI it rejects causes no request.
  // CreateNewFolder then uses a Call of its own, and if it throws, the AAF is not sent.
  TestURI(folderUri);
  CreateNewFolder(folderUri);
  Call call(*this, SOAP_ENC_MTOM);
  interplay::_assets__CheckInAAF request;
  request.InterplayURI = folderUri;
  Attach(request.AAF, data, size);
  interplay::_assets__CheckInAAFResponse answer;
  CTBXPerfCounter timer;
  // The two stamps enclose the check-in alone, without the folder creation. The duration is logged
  // before the answer is judged, so failed check-ins are logged too.
  timer.Stamp(0);
  const int rc = call.Proxy().CheckInAAF(&request, answer);
  timer.Stamp(1);
  LOG4CXX_INFO(Log(), "Checkin duration : " << timer.GetElapsed(0, 1));
  nle_interplay::HandleCheckInAAF(call.EngineError(rc), answer, resultUri);
}

void CVrkNLEAvidCheckerGSoap::Search(const std::string& folderUri, const std::string& attributeName,
                                     const std::string& attributeValue, std::list<std::string>* results) {
  RequireUri(folderUri);
  // The name is checked before the value, and each has its own status so that the caller can tell
  // which one is missing.
  if (attributeName.empty()) throw NLEStatus(NLEStatus::kEmptySearchText);
  if (attributeValue.empty()) throw NLEStatus(NLEStatus::kEmptySearchValue);
  Call call(*this, SOAP_ENC_MIME);
  interplay::_assets__Search request;
  request.InterplayPathURI = folderUri;
  // The group holds a single condition, so AND has nothing to combine: assets match when the USER
  // attribute equals the given value.
  request.SearchGroup.Operator = "AND";
  interplay::types__AttributeCondition condition;
  condition.Condition = "EQUALS";
  condition.Attribute.Group = "USER";
  condition.Attribute.Name = attributeName;
  condition.Attribute.__item = attributeValue;
  // push_back copies the condition, so it must be filled completely before this line.
  request.SearchGroup.AttributeCondition.push_back(condition);
  interplay::types__Attribute mobId;
  mobId.Group = "SYSTEM";
  mobId.Name = "MOB ID";
  interplay::types__Attribute clipName;
  clipName.Group = "USER";
  clipName.Name = "Vrk_ClipName";
  // These two carry a group and a name but no value, since they say which attributes to return
  // with each match.
  request.ReturnAttributes.Attribute = {mobId, clipName};
  interplay::_assets__SearchResponse answer;
  const int rc = call.Proxy().Search(&request, answer);
  nle_interplay::HandleSearch(call.EngineError(rc), answer, results);
}

void CVrkNLEAvidCheckerGSoap::SaveUMIDLocators(const std::string& clipUri,
                                               std::vector<interplay::types__UMIDLocator> locators) {
  RequireUri(clipUri);
  Call call(*this, SOAP_ENC_MTOM);
  interplay::_assets__SaveUMIDLocators request;
  request.InterplayURI = clipUri;
  // The vector was taken by value, so it can be moved into the request without touching the
  // caller's copy.
  request.Locators.Locator = std::move(locators);
  interplay::_assets__SaveUMIDLocatorsResponse answer;
  const int rc = call.Proxy().SaveUMIDLocators(&request, answer);
  nle_interplay::HandleSaveUMIDLocators(call.EngineError(rc), answer);
}

void CVrkNLEAvidCheckerGSoap::DeleteLocators(const std::string& clipUri, const std::vector<std::string>& locatorUris) {
  RequireUri(clipUri);
  Call call(*this, SOAP_ENC_MTOM);
  interplay::_assets__RemoveUMIDLocators request;
  request.InterplayURI = clipUri;
  request.LocatorURIs.LocatorURI = locatorUris;
  interplay::_assets__RemoveUMIDLocatorsResponse answer;
  const int rc = call.Proxy().RemoveUMIDLocators(&request, answer);
  nle_interplay::HandleErrorsOnly(call.EngineError(rc), answer.Errors);
}
