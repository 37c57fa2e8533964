// Answer bytes of the Assets web service, read as the answer of one of the
// seven operations (the first byte picks it) and judged and copied as the
// checker does.
#include "interplayAssetsProxy.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/Answers.h"
#include "platform/soap/AnswerLimits.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <sstream>
#include <string>

namespace {

// Receives one answer and passes the engine's code straight to the handler, without the checker's
// EngineError step. An NLEStatus is an ordinary verdict on bad bytes and is swallowed; any other
// exception escapes and ends the run as a finding.
template <typename Answer, typename Receive, typename Handle>
void Judge(interplay::AssetsProxy& proxy, Receive receive, Handle handle) {
  Answer answer;
  const int rc = (proxy.*receive)(answer);
  try {
    handle(rc, answer);
  } catch (const NLEStatus&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input has no byte to pick the operation with.
  if (size == 0) return 0;
  // The remaining bytes are copied into the stream, zero bytes included, because the length is
  // passed explicitly.
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  interplay::AssetsProxy proxy(SOAP_C_UTFSTRING | SOAP_ENC_MTOM);
  // The same tree mode as the checker's, so answers are parsed under the same rules.
  soap_set_imode(proxy.soap, SOAP_XML_TREE);
  // The checker's engine bound (its libcurl transport bounds the rest).
  qvn::soapenv::LimitAnswers(proxy.soap);
  // Makes the engine read from memory, so no connection is needed.
  proxy.soap->is = &in;
  // These only give the handlers somewhere to write; their content is not examined.
  std::list<std::string> list;
  std::string uri;
  using namespace interplay;
  // The remainder is 0 to 6, so the default case stands for 6. A first byte of 9 gives 2,
  // SetHeadframe.
  switch (data[0] % 7) {
    case 0:
      Judge<_assets__GetChildrenResponse>(proxy, &AssetsProxy::recv_GetChildren, [&](int rc, const auto& a) {
        nle_interplay::HandleGetChildren(rc, a, &list);
      });
      break;
    case 1:
      Judge<_assets__CreateFolderResponse>(proxy, &AssetsProxy::recv_CreateFolder, [](int rc, const auto& a) {
        nle_interplay::HandleErrorsOnly(rc, a.Errors);
      });
      break;
    case 2:
      Judge<_assets__SetHeadframeResponse>(proxy, &AssetsProxy::recv_SetHeadframe, [](int rc, const auto& a) {
        nle_interplay::HandleErrorsOnly(rc, a.Errors);
      });
      break;
    case 3:
      Judge<_assets__CheckInAAFResponse>(proxy, &AssetsProxy::recv_CheckInAAF, [&](int rc, const auto& a) {
        nle_interplay::HandleCheckInAAF(rc, a, &uri);
      });
      break;
    case 4:
      Judge<_assets__SearchResponse>(proxy, &AssetsProxy::recv_Search, [&](int rc, const auto& a) {
        nle_interplay::HandleSearch(rc, a, &list);
      });
      break;
    case 5:
      Judge<_assets__SaveUMIDLocatorsResponse>(proxy, &AssetsProxy::recv_SaveUMIDLocators, [](int rc, const auto& a) {
        nle_interplay::HandleSaveUMIDLocators(rc, a);
      });
      break;
    default:
      Judge<_assets__RemoveUMIDLocatorsResponse>(proxy, &AssetsProxy::recv_RemoveUMIDLocators,
                                                 [](int rc, const auto& a) {
                                                   nle_interplay::HandleErrorsOnly(rc, a.Errors);
                                                 });
      break;
  }
  // The stream is detached before the engine is torn down. The answer objects already ended inside
  // Judge, so none of them still points into the memory that destroy frees.
  proxy.soap->is = nullptr;
  proxy.destroy();
  return 0;
}
