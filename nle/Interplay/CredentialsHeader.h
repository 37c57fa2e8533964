#pragma once

#include <string>

struct soap;

namespace nle_interplay {

// Puts the "UserCredentials" header element into the context's next request.
void SetCredentialsHeader(struct soap* soap, const std::string& userName, const std::string& password);

}  // namespace nle_interplay
