// A playlist event's parameter text: any bytes either parse, and the event
// written back reads again into the same type and value, or fail the stream
// and leave the event as it was. A parsed event then runs against a playlist
// of three edits in both directions, whatever its values.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "mmemixer/MMEPlayListEvent.h"

namespace {

class CPlaylist : public IMMEPlaylistEventTarget {
 public:
  int GetCurrentEditId() override { return edit; }
  void SetCurrentEditId(int id) override { edit = id; }
  bool IsPlayingBackward() override { return backward; }
  int GetRepeatCount() override { return count; }
  void SetRepeatCount(int n) override { count = n; }
  bool IsRepeating() override { return repeating; }
  void SetRepeating(bool b) override { repeating = b; }
  void SetRepeatOffset(double) override {}
  void SetRepeatOffsetPending(bool) override {}
  int GetNextEditId(int id) override { return id < 2 ? id + 1 : -1; }
  int GetPreviousEditId(int id) override { return id > 0 ? id - 1 : -1; }
  double GetEditStartTime(int id) override { return id * 40.0; }
  double GetEditEndTime(int id) override { return id * 40.0 + 40.0; }
  void SetNextPlayPosition(double) override {}
  void SetState(int s) override { state = s; }
  int GetState() override { return state; }

  int edit = 1;
  bool backward = false;
  int count = 0;
  bool repeating = false;
  int state = 1;
};

}  // namespace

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
  if (e.Execute() != 0 || e.PrepareRepeat() != 0 || e.IsRepeatDone() != 1) std::abort();

  for (bool backward : {false, true}) {
    CPlaylist m;
    m.backward = backward;
    m.count = backward ? 2 : 0;
    e.SetMixer(&m);
    // A repeat ends after value - 1 iterations forward, after the two left
    // backward; the others act at most once here.
    int acted = 0;
    while (e.Execute() == 1) {
      if (e.GetType() != CMMEPlayListEvent::kRepeat || ++acted > 4) break;
      e.PrepareRepeat();
    }
    if (e.GetType() == CMMEPlayListEvent::kRepeat && (backward || e.GetValue() <= 5)) {
      if (acted != (backward ? 2 : (e.GetValue() > 1 ? e.GetValue() - 1 : 0))) std::abort();
      if (m.count != 0 || m.repeating) std::abort();
      if (e.IsRepeatDone() != (backward ? 1 : (e.GetValue() <= 1 ? 1 : 0))) std::abort();
    }
    if (m.edit < 0 || m.edit > 2) std::abort();
  }
  return 0;
}
