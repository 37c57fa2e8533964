#pragma once

// The generated IMX templates and a reader of the header metadata's sets.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MXFMetaDataUpdater.h"

namespace imxtest {

inline std::string TemplateFolder() { return QVN_IMX_TEMPLATES_BUILD_DIR; }

inline std::vector<std::uint8_t> Template(const std::string& name) {
  const std::string s = qvn::testsupport::ReadFile(TemplateFolder() + name);
  return {s.begin(), s.end()};
}

inline std::uint64_t Be(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
  return v;
}

// One structural set as the walk met it: its kind (key byte 14) and items.
struct Set {
  std::uint8_t kind;
  std::map<std::uint16_t, std::vector<std::uint8_t>> items;
  const std::vector<std::uint8_t>& Item(std::uint16_t tag) const {
    static const std::vector<std::uint8_t> none;
    const auto it = items.find(tag);
    return it == items.end() ? none : it->second;
  }
};

class SetReader : public CMXFMetaDataUpdater {
 public:
  std::vector<Set> sets;

 protected:
  void OnSet(const std::uint8_t* key, std::uint8_t* value, std::size_t length) override {
    Set s{key[14], {}};
    std::size_t pos = 0;
    while (pos + 4 <= length) {
      const std::uint16_t tag = static_cast<std::uint16_t>(value[pos] << 8 | value[pos + 1]);
      const std::size_t n = static_cast<std::size_t>(value[pos + 2] << 8 | value[pos + 3]);
      if (pos + 4 + n > length) break;
      s.items[tag].assign(value + pos + 4, value + pos + 4 + n);
      pos += 4 + n;
    }
    sets.push_back(std::move(s));
  }
};

// The sets of a header partition at the start of BYTES (copied, not changed).
inline std::vector<Set> ReadSets(std::vector<std::uint8_t> bytes, std::size_t* walked = nullptr) {
  SetReader r;
  std::uint8_t* cursor = bytes.data();
  const std::size_t n = r.Update(cursor, bytes.size());
  if (walked) *walked = n;
  return r.sets;
}

}  // namespace imxtest
