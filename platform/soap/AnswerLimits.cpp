#include "platform/soap/AnswerLimits.h"

#include "stdsoap2.h"

#include <cstring>
#include <new>

namespace qvn::soapenv {

namespace {

const char kPluginId[] = "QVN-ANSWER-LIMITS-1.0";

struct LimitsData {
  int (*parseHeader)(struct soap*, const char*, const char*) = nullptr;
  uint64_t maxBytes = 0;
};

int ParseHeader(struct soap* soap, const char* key, const char* value) {
  auto* data = static_cast<LimitsData*>(soap_lookup_plugin(soap, kPluginId));
  if (data == nullptr) return soap->error = SOAP_PLUGIN_ERROR;
  // Matched as the engine matches it ('-' stands for any one character).
  if (key != nullptr && value != nullptr && soap_tag_cmp(key, "Content-Length") == 0) {
    uint64_t length = 0;
    // The engine's length of this head is zero until a Content-Length sets it.
    if (!ContentLengthWithin(value, data->maxBytes, &length) ||
        (soap->length != 0 && soap->length != length)) {
      // Nor does an earlier length of this head size what the engine reads.
      soap->length = 0;
      return soap_set_receiver_error(soap, "The answer's Content-Length is not one length within the limit",
                                     value, SOAP_LENGTH);
    }
  }
  return data->parseHeader(soap, key, value);
}

int CopyPlugin(struct soap* soap, struct soap_plugin* to, struct soap_plugin* from) {
  (void)soap;
  auto* copy = new (std::nothrow) LimitsData(*static_cast<LimitsData*>(from->data));
  if (copy == nullptr) return SOAP_EOM;
  to->data = copy;
  return SOAP_OK;
}

void DeletePlugin(struct soap* soap, struct soap_plugin* plugin) {
  (void)soap;
  delete static_cast<LimitsData*>(plugin->data);
  plugin->data = nullptr;
}

int InitPlugin(struct soap* soap, struct soap_plugin* plugin, void* arg) {
  auto* data = new (std::nothrow) LimitsData;
  if (data == nullptr) return SOAP_EOM;
  data->parseHeader = soap->fparsehdr;
  data->maxBytes = *static_cast<const uint64_t*>(arg);
  plugin->id = kPluginId;
  plugin->data = data;
  plugin->fcopy = CopyPlugin;
  plugin->fdelete = DeletePlugin;
  soap->fparsehdr = ParseHeader;
  return SOAP_OK;
}

}  // namespace

bool ContentLengthWithin(const char* value, uint64_t maxBytes, uint64_t* length) {
  size_t b = 0;
  size_t e = std::strlen(value);
  while (b < e && (value[b] == ' ' || value[b] == '\t')) ++b;
  while (e > b && (value[e - 1] == ' ' || value[e - 1] == '\t')) --e;
  // Eighteen digits at most: any such number fits, and no longer one is a
  // length a peer means.
  if (b == e || e - b > 18) return false;
  uint64_t n = 0;
  for (size_t i = b; i < e; ++i) {
    if (value[i] < '0' || value[i] > '9') return false;
    n = n * 10 + static_cast<uint64_t>(value[i] - '0');
  }
  if (n > maxBytes) return false;
  *length = n;
  return true;
}

int LimitAnswers(struct soap* soap, uint64_t maxBytes) {
  soap->recv_maxlength = maxBytes;
  if (soap_lookup_plugin(soap, kPluginId) != nullptr) {
    static_cast<LimitsData*>(soap_lookup_plugin(soap, kPluginId))->maxBytes = maxBytes;
    return SOAP_OK;
  }
  return soap_register_plugin_arg(soap, InitPlugin, &maxBytes);
}

}  // namespace qvn::soapenv
