// A program that links the toolbox itself and zokCore. zokCore keeps its
// toolbox private, so every toolbox call of the program reaches the program's
// own copy, whatever the link order: one day-wrapping state as the program
// sees it.

#include "toolbox/timecode/TimeCode.h"
#include "zok/core/media/buffer.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

int g_failures = 0;

void Expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAILED: %s\n", what);
    ++g_failures;
  }
}

// The file that holds the code at ADDRESS.
const char* ObjectOf(void* address) {
  Dl_info info{};
  return ::dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

}  // namespace

int main() {
  // Really use zokCore, so the library is loaded and searched.
  const auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>("abc"), 3);
  Expect(buffer && buffer->GetDataSize() == 3, "zokCore buffer");

  for (const bool on : {true, false, true, false}) {
    CTimeCode::SetDayWrapping(on);
    Expect(CTimeCode::GetDayWrapping() == on, "GetDayWrapping returns what SetDayWrapping set");
    // 25:00:00:00 wraps to 01:00:00:00 only while day wrapping is on.
    const CTimeCode tc(25, 0, 0, 0, false, VrkTbx::VS_PAL);
    int h = 0, m = 0, s = 0, f = 0;
    Expect(tc.GetHMSF(h, m, s, f), "timecode has a system");
    Expect(h == (on ? 1 : 25), "the timecode's own wrap follows the same flag");
  }

  const char* self = ObjectOf(reinterpret_cast<void*>(&CTimeCode::SetDayWrapping));
  std::shared_ptr<zok::IBuffer> (*create)() = &zok::CreateBuffer;
  const char* core = ObjectOf(reinterpret_cast<void*>(create));
  Expect(std::strstr(core, "libzokCore") != nullptr, "zok::CreateBuffer comes from libzokCore");
  Expect(std::strstr(self, "libzokCore") == nullptr, "the program's toolbox is its own, not zokCore's");
  std::printf("day wrapping: toolbox in %s, zokCore in %s, %d failures\n", self, core, g_failures);
  return g_failures == 0 ? 0 : 1;
}
