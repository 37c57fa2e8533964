// The readers of the eight job kinds on arbitrary XML in the services' mode,
// and the writers on whatever was read. The first byte chooses: bit 0 strict
// mode, bits 1-3 the kind whose reader reads the element as the services
// read a request's job, bit 4 reading through the job base instead (the
// element's xsi:type then picks the kind).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "JobUnit.h"

namespace {

template <class Kind>
void ReadAndWrite(struct soap* ctx) {
  Kind kind;
  kind.soap_default(ctx);
  if (soap_begin_recv(ctx) || !kind.soap_in(ctx, nullptr, nullptr) || soap_end_recv(ctx)) return;
  std::ostringstream out;
  ctx->os = &out;
  soap_begin_send(ctx);
  kind.soap_serialize(ctx);
  kind.soap_put(ctx, "job", nullptr);
  soap_end_send(ctx);
  ctx->os = nullptr;
}

void ReadThroughTheBase(struct soap* ctx) {
  if (soap_begin_recv(ctx) || soap_element_begin_in(ctx, nullptr, 1, nullptr)) return;
  soap_revert(ctx);
  job::entities__Job* j = job::soap_instantiate_entities__Job(ctx, -1, ctx->type, ctx->arrayType, nullptr);
  if (!j) return;
  j->soap_default(ctx);
  if (!j->soap_in(ctx, nullptr, nullptr) || soap_end_recv(ctx)) return;
  std::ostringstream out;
  ctx->os = &out;
  soap_begin_send(ctx);
  j->soap_serialize(ctx);
  j->soap_put(ctx, "job", nullptr);
  soap_end_send(ctx);
  ctx->os = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t select = data[0];
  struct soap ctx(SOAP_C_UTFSTRING | SOAP_XML_TREE | ((select & 1) ? SOAP_XML_STRICT : 0));
  soap_set_namespaces(&ctx, job::kJobNamespaces);
  ctx.maxlevel = 128;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  ctx.is = &in;
  if (select & 0x10) {
    ReadThroughTheBase(&ctx);
  } else {
    switch ((select >> 1) & 7) {
      case 0:
        ReadAndWrite<job::qvn__TransferJob>(&ctx);
        break;
      case 1:
        ReadAndWrite<job::qvn__GrabJob>(&ctx);
        break;
      case 2:
        ReadAndWrite<job::qvn__UpdateJob>(&ctx);
        break;
      case 3:
        ReadAndWrite<job::qvn__CancelJob>(&ctx);
        break;
      case 4:
        ReadAndWrite<job::qvn__DeleteMediaJob>(&ctx);
        break;
      case 5:
        ReadAndWrite<job::qvn__MoveFileJob>(&ctx);
        break;
      case 6:
        ReadAndWrite<job::qvn__CreateMetadataJob>(&ctx);
        break;
      default:
        ReadAndWrite<job::qvn__ReferenceJob>(&ctx);
        break;
    }
  }
  ctx.is = nullptr;
  soap_destroy(&ctx);
  soap_end(&ctx);
  return 0;
}
