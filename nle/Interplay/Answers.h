#pragma once

// Judging the answers of the Assets web service: the engine's error, the
// missing-answer code and the answer's error list give the NLEStatus thrown;
// the answer handlers copy what the caller wants from an answer that passed.

#include "interplayH.h"

#include <list>
#include <string>

namespace nle_interplay {

// Engine errors beyond gSOAP's own that the transport reports: an answer of
// HTTP 200 that is not a SOAP message.
constexpr int kEngineNotSoap = 200;

// Throws NLEStatus unless the call succeeded (engine error 0, no missing
// answer element, no error list).
void CheckGSoapReturnValue(int engineError, int missingAnswerCode, const interplay::types__Errors* errors);

void HandleGetChildren(int engineError, const interplay::_assets__GetChildrenResponse& answer,
                       std::list<std::string>* results);
void HandleSearch(int engineError, const interplay::_assets__SearchResponse& answer, std::list<std::string>* results);
void HandleCheckInAAF(int engineError, const interplay::_assets__CheckInAAFResponse& answer, std::string* resultUri);
void HandleSaveUMIDLocators(int engineError, const interplay::_assets__SaveUMIDLocatorsResponse& answer);
// CreateFolder, SetHeadframe and RemoveUMIDLocators: nothing to copy.
void HandleErrorsOnly(int engineError, const interplay::types__Errors* errors);

}  // namespace nle_interplay
