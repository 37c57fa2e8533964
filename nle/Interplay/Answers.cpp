#include "nle/Interplay/Answers.h"

#include "jobs/model/NLEStatus.h"

#include <log4cxx/logger.h>

#include <utility>

namespace nle_interplay {

namespace {
const log4cxx::LoggerPtr& Log() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrknles.avid.checkin.gsoap");
  return logger;
}

NLEStatus::_NLEStatusCode CodeOfError(const std::string& code, NLEStatus::_NLEStatusCode current) {
  static const std::pair<const char*, NLEStatus::_NLEStatusCode> kCodes[] = {
      {"INVALID_CREDENTIALS", NLEStatus::kInvalidCredentials},
      {"ACCESS_DENIED", NLEStatus::kInvalidCredentials},
      {"INVALID_PARAMETER", NLEStatus::kInvalidParameter},
      {"OBJECT_NOT_FOUND", NLEStatus::kObjectNotFound},
      {"PATH_NOT_FOUND", NLEStatus::kPathNotFound},
      {"BINARY_TRANSFER_ERROR", NLEStatus::kBinaryTransferError},
      {"MAX_RESULTS", NLEStatus::kMaxResults},
      {"OTHER_ERROR", NLEStatus::kOtherError},
  };
  for (const auto& [name, value] : kCodes)
    if (code == name) return value;
  return current;
}
}  // namespace

void CheckGSoapReturnValue(int engineError, int missingAnswerCode, const interplay::types__Errors* errors) {
  NLEStatus::_NLEStatusCode code = NLEStatus::kOK;
  std::string extra;
  switch (engineError) {
    case SOAP_OK:
      if (missingAnswerCode != 0)
        code = NLEStatus::kWebServiceError;
      else if (errors == nullptr)
        return;
      break;
    case SOAP_TCP_ERROR:
      code = NLEStatus::kWebServiceUnreachable;
      extra = "Web Service inaccessible.";
      break;
    case SOAP_SSL_ERROR:
      code = NLEStatus::kWebServiceUnreachable;
      extra = "HTTPS Web Service inaccessible.";
      break;
    case kEngineNotSoap:
      code = NLEStatus::kNotAWebService;
      extra = "The URI provided is valid, but does not represent a web service endpoint.";
      break;
    case 404:
      code = NLEStatus::kWebServiceUnreachable;
      extra = "Call to Web Service URI returned HTTP Error 404 (Not Found).";
      break;
    case SOAP_LENGTH:
      code = NLEStatus::kWebServiceError;
      extra = "The Web Service's answer is longer than the client accepts.";
      break;
    default:
      LOG4CXX_ERROR(Log(), "unknown error " << engineError);
      code = NLEStatus::kWebServiceError;
      break;
  }
  if (errors != nullptr) {
    code = NLEStatus::kErrorList;
    extra.clear();
    for (const auto& error : errors->Error) {
      code = CodeOfError(error.Code, code);
      if (!extra.empty()) extra += "\r\n";
      extra += "Message = [" + error.Message + "] - Details = [" + error.Details + "].";
    }
  }
  throw NLEStatus(code, extra);
}

void HandleGetChildren(int engineError, const interplay::_assets__GetChildrenResponse& answer,
                       std::list<std::string>* results) {
  CheckGSoapReturnValue(engineError, answer.Results == nullptr ? NLEStatus::kWebServiceError : 0,
                        answer.Errors);
  if (results == nullptr) return;
  for (const auto& child : answer.Results->AssetDescription) {
    if (child.InterplayURI == nullptr || child.InterplayURI->empty())
      throw NLEStatus(NLEStatus::kOtherError, "A folder without URI in the answer.");
    results->push_back(*child.InterplayURI);
  }
}

void HandleSearch(int engineError, const interplay::_assets__SearchResponse& answer, std::list<std::string>* results) {
  CheckGSoapReturnValue(engineError, answer.Results == nullptr ? NLEStatus::kWebServiceError : 0,
                        answer.Errors);
  for (const auto& result : answer.Results->AssetDescription) {
    if (result.Attributes == nullptr || result.Attributes->Attribute.empty())
      throw NLEStatus(NLEStatus::kEmptySearchResult, "A search result without attributes.");
    for (const auto& attribute : result.Attributes->Attribute) {
      if (attribute.Name == "MOB ID") {
        if (results != nullptr) results->push_back(attribute.__item);
        break;
      }
    }
  }
}

void HandleCheckInAAF(int engineError, const interplay::_assets__CheckInAAFResponse& answer, std::string* resultUri) {
  CheckGSoapReturnValue(engineError, answer.InterplayURI == nullptr ? NLEStatus::kWebServiceError : 0, answer.Errors);
  if (resultUri != nullptr) *resultUri = *answer.InterplayURI;
}

void HandleSaveUMIDLocators(int engineError, const interplay::_assets__SaveUMIDLocatorsResponse& answer) {
  CheckGSoapReturnValue(engineError, answer.Results == nullptr ? NLEStatus::kWebServiceError : 0,
                        answer.Errors);
}

void HandleErrorsOnly(int engineError, const interplay::types__Errors* errors) {
  CheckGSoapReturnValue(engineError, 0, errors);
}

}  // namespace nle_interplay
