#pragma once

// Target addresses of the Smooth Streaming writers and the publishing point's
// state document: the parsers of outside text, kept apart from the transport.

#include "zokMuxerMicrosoft_export.h"

#include "zok/core/capi/byte_writer_callbacks.h"

#include <cstdint>
#include <optional>
#include <string>

// The parts of a publishing-point target address.
struct PublishingTarget {
  std::string scheme;  // "http" or "https"
  std::string login;
  std::string password;  // as written (a protected one still sealed)
  std::string host;
  bool hasPort = false;
  std::uint16_t port = 0;
  std::string outputAddress;  // the address without credentials and port
};
// The parts of a valid target; nothing for an address that is not one (a
// port that is no number from 1 to 65535 included). Throws only what the
// regular-expression machinery throws.
ZOKMUXERMICROSOFT_API std::optional<PublishingTarget> ParsePublishingTarget(const std::string& address);

// The address names a publishing point's stream with credentials.
ZOKMUXERMICROSOFT_API bool IsValidTarget(const std::string& address);
// The stream address with its "/Streams(...)" part replaced by "/State".
ZOKMUXERMICROSOFT_API std::wstring GetStateUrl(const std::wstring& streamAddress);
// The state value of a publishing point's state document; "Error" when the
// document cannot be read or holds none.
ZOKMUXERMICROSOFT_API std::string GetState(const std::string& document);
// The address with everything between the scheme and the last at sign left out.
ZOKMUXERMICROSOFT_API std::string WithoutCredentials(const std::string& address);

// The registration a memory writer's address "ByteWriterCallback1://0x<number>,0x<context>"
// names: its number registered and its context the registered one.
ZOKMUXERMICROSOFT_API std::optional<zok::ByteWriterRegistration> ResolveByteWriterAddress(const std::string& address);
