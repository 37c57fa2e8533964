// The header records are the envelope unit's global ones, declared for units
// built without WITH_NOGLOBAL only.
#undef WITH_NOGLOBAL
#include "nle/Interplay/CredentialsHeader.h"

#include "envH.h"

namespace nle_interplay {

void SetCredentialsHeader(struct soap* soap, const std::string& userName, const std::string& password) {
  soap->header = ::soap_new_SOAP_ENV__Header(soap);
  soap->header->assets__UserCredentials = ::soap_new_assets__UserCredentials(soap);
  soap->header->assets__UserCredentials->assets__Username = soap_strdup(soap, userName.c_str());
  soap->header->assets__UserCredentials->assets__Password = soap_strdup(soap, password.c_str());
}

bool ReadCredentialsHeader(const struct soap* soap, std::string& userName, std::string& password) {
  if (soap->header == nullptr || soap->header->assets__UserCredentials == nullptr) return false;
  const assets__UserCredentials& credentials = *soap->header->assets__UserCredentials;
  userName = credentials.assets__Username ? credentials.assets__Username : "";
  password = credentials.assets__Password ? credentials.assets__Password : "";
  return true;
}

}  // namespace nle_interplay
