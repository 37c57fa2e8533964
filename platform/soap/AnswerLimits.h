#pragma once

#include <cstdint>

struct soap;

namespace qvn::soapenv {

// What one answer a client engine reads may hold; the engine's own default
// is 2 GiB.
inline constexpr uint64_t kDefaultAnswerLimit = 64ull << 20;

// Bounds every message this engine receives to maxBytes and refuses, with
// SOAP_LENGTH, an HTTP head whose Content-Length is not one valid length
// (not a decimal number, or two that differ) or exceeds maxBytes. The
// engine sizes a buffer by that length before it reads the body (an error
// answer's body is read whole), so it is screened as the head is parsed.
// Returns SOAP_OK or the engine's error of registering the plug-in.
int LimitAnswers(struct soap* soap, uint64_t maxBytes = kDefaultAnswerLimit);

// The value of one Content-Length field (at most 18 decimal digits) as a
// length of at most maxBytes; false for anything else. Spaces and tabs
// around it are allowed.
bool ContentLengthWithin(const char* value, uint64_t maxBytes, uint64_t* length);

}  // namespace qvn::soapenv
