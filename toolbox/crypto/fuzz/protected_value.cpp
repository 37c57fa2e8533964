// The protected-value decoder on arbitrary stored texts, and the round trip
// of arbitrary plain texts, under a key in a temporary data root.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolbox/crypto/Protector.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-fuzz-protect").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto opened = qvn::protect::Unprotect(text, "fuzz");
  if (!qvn::protect::IsProtected(text) && opened != text) __builtin_trap();
  auto stored = qvn::protect::Protect(text);
  if (!stored || qvn::protect::Unprotect(*stored, "fuzz") != text) __builtin_trap();
  qvn::protect::ProtectedText held;
  held.Load(text, "fuzz");
  if (held.Unopened() && held.StoredForm() != text) __builtin_trap();
  return 0;
}
