// A playlist event's parameter text: any bytes either parse, and the event
// written back reads again into the same type and value, or fail the stream
// and leave the event as it was.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mmemixer/MMEPlayListEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CMMEPlayListEvent e(nullptr, CMMEPlayListEvent::kNextEdit, 4);
  std::istringstream in(text);
  e.Read(in);
  if (in.fail()) {
    if (e.GetType() != CMMEPlayListEvent::kNextEdit || e.GetValue() != 4) std::abort();
    return 0;
  }
  std::ostringstream out;
  e.Write(out);
  CMMEPlayListEvent back;
  std::istringstream again(out.str());
  back.Read(again);
  if (again.fail() || back.GetType() != e.GetType() || back.GetValue() != e.GetValue()) std::abort();
  // Whatever the values, the event's queries answer without a mixer.
  if (e.Execute() != 0 || e.PrepareRepeat() != 0 || e.IsRepeatDone() != 1) std::abort();
  return 0;
}
