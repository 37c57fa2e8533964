#pragma once

#include <string>

struct soap;

namespace nle_interplay {

// Puts the "UserCredentials" header element into the context's next request.
void SetCredentialsHeader(struct soap* soap, const std::string& userName, const std::string& password);
// The credentials of a received request; false when it carried none.
bool ReadCredentialsHeader(const struct soap* soap, std::string& userName, std::string& password);

}  // namespace nle_interplay
