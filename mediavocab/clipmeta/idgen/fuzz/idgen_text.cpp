// Identifier texts come from clip records and side files: classify and
// decode any bytes, and check that every value survives its own text.
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Runs two checks on one input: its bytes as an identifier text, then its first bytes as a number
// put through both word forms. A broken rule aborts, which the fuzzer records as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t version = -1;
  const int valid = GetGeneratedIdVersion(text.c_str(), &version);
  if (valid != 0 && (version < 0 || version > 2)) std::abort();
  // The -1 set beforehand shows that a rejected text leaves version untouched.
  if (valid == 0 && version != -1) std::abort();
  const int64_t t = GetGeneratedIdTime(text.c_str());
  if (valid == 0 && t != 0) std::abort();

  VrkMXFIdWord1 w1;
  w1.Decode(text);
  VrkMXFIdWord2 w2;
  w2.Decode(text);
  if ((w1.GetValue() | w2.GetValue()) >> 48) std::abort();

  uint64_t value = 0;
  // Six bytes at most keep value within the 48 bits a word holds; on a little-endian machine,
  // bytes 01 02 give 0x0201.
  std::memcpy(&value, data, size < 6 ? size : 6);
  for (int form = 1; form <= 2; ++form) {
    std::string enc;
    uint64_t back = 0;
    if (form == 1) {
      VrkMXFIdWord1 a(value), b;
      enc = a.Encode();
      b.Decode(enc);
      back = b.GetValue();
    } else {
      VrkMXFIdWord2 a(value), b;
      enc = a.Encode();
      b.Decode(enc);
      back = b.GetValue();
    }
    if (back != value) std::abort();
    if (value == 0) {
      // Zero has an empty text, so the length and version checks below are skipped.
      if (!enc.empty()) std::abort();
      continue;
    }
    int32_t v = -1;
    if (enc.size() != 8 || GetGeneratedIdVersion(enc.c_str(), &v) != 1 || v != form) std::abort();
  }
  return 0;
}
