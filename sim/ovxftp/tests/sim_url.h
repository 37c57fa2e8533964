#pragma once
// The simulator's FTP address for curl, with its test login.

#include <cstdint>
#include <string>

namespace ovxftpsimtest {

inline std::string Url(uint16_t port, const std::string& path) {
  return "ftp://ovx:ovx@127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace ovxftpsimtest
