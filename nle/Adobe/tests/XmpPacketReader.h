#pragma once

// Reads a serialised XMP packet back through exempi for the Adobe target's
// tests; finds the packet files of the runtime folder.

#include <exempi/xmp.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths/paths.h"

namespace nle_test {

constexpr const char* kVrk = "http://www.vrksystems.example/XMP/";
constexpr const char* kDm = "http://ns.adobe.com/xmp/1.0/DynamicMedia/";

// A parsed packet; Get gives "<absent>" for a missing property.
class Packet {
 public:
  explicit Packet(const std::string& text) {
    xmp_init();
    m_xmp = xmp_new(text.data(), text.size());
  }
  ~Packet() {
    if (m_xmp != nullptr) xmp_free(m_xmp);
    xmp_terminate();
  }
  bool Parsed() const { return m_xmp != nullptr; }
  std::string Get(const char* ns, const std::string& name) const {
    XmpStringPtr value = xmp_string_new();
    const bool found = xmp_get_property(m_xmp, ns, name.c_str(), value, nullptr);
    std::string out = found ? xmp_string_cstr(value) : "<absent>";
    xmp_string_free(value);
    return out;
  }
  std::vector<std::string> Items(const char* ns, const std::string& array) const {
    std::vector<std::string> items;
    for (int i = 1;; ++i) {
      const std::string v = Get(ns, array + "[" + std::to_string(i) + "]");
      if (v == "<absent>") break;
      items.push_back(v);
    }
    return items;
  }

 private:
  XmpPtr m_xmp = nullptr;
};

// The packet files (".rdf") of the runtime folder.
inline std::vector<std::filesystem::path> PacketFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(qvn::platform::RuntimeDir()))
    if (e.path().extension() == ".rdf") files.push_back(e.path());
  return files;
}

}  // namespace nle_test
