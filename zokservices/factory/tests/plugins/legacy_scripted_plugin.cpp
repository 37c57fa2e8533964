// A source library whose audio and video sources answer what their Open
// options script ("key=value" words) and record their calls, one line each,
// for ScriptedCalls. Audio keys: goto (seconds GotoTS reports), duration_ms,
// samples (per channel LockAudio delivers, two channels, sample k of channel c
// = c * 1000000 + k), direction (GetDirection's answer). Video keys: system
// (the video system), out_system (the system of LockRange's out point),
// preload (Preload's code), no_target (LockVideoTarget gives none); audio end_code
// (GotoEnd's code).
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"

// Builds a plug-in whose exported C functions create an audio or a video source for the caller,
// who ends its life with SelfDelete. Open stores the option text, and later calls look their
// answers up in it, so before Open they give the fallbacks. Both kinds of source append to one
// record shared by the whole library, where "a" or "v" starts each line. This macro gives the
// functions unmangled names and default visibility, which lets a loader find them by name.
#define SCRIPTED_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards g_calls, so that a line cannot be added while the record is being copied out and cleared.
// It is not recursive: Record must not be called with it held.
std::mutex g_lock;
std::string g_calls;
// Null until a video target is first handed out. The memory belongs to that source, so once the
// source is gone the address is good for comparison only.
const void* g_picture = nullptr;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += line + "\n";
}

std::string Num(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", d);
  return text;
}

// Number after "key=", or fallback when the key is absent. A match counts only at the start of the
// text or after a space. For "out_system=2 system=1" and key system, the match at 4 follows an
// underscore and is skipped, the one at 13 follows a space, and the result is 1. The first valid
// match wins.
double Value(const std::string& options, const std::string& key, double fallback) {
  const std::string word = key + "=";
  size_t at = options.find(word);
  while (at != std::string::npos && at != 0 && options[at - 1] != ' ') at = options.find(word, at + 1);
  // atof stops at the space before the next word. A key present without a number gives 0, not the
  // fallback.
  return at == std::string::npos ? fallback : std::atof(options.c_str() + at + word.size());
}

class CScriptedAudioSource : public IAudioSource {
 public:
  virtual ~CScriptedAudioSource() = default;
  bool Open(const char* path, const char* args) override {
    // Null options become an empty text, so each key then takes its fallback. A second Open
    // replaces the earlier script entirely.
    m_options = args != nullptr ? args : "";
    Record(std::string("a Open ") + (path != nullptr ? path : "") + "|" + m_options);
    m_open = true;
    return true;
  }
  void Close() override { m_open = false; }
  bool IsOpen() override { return m_open; }
  int GotoStart(double* first) override {
    if (first != nullptr) *first = 0.0;
    return 0;
  }
  int GotoEnd(double* last) override {
    if (last != nullptr) *last = 1.0;
    // The code is independent of the position: *last is set to 1.0 even when end_code scripts
    // another result.
    return static_cast<int>(Value(m_options, "end_code", 0));
  }
  int GotoTS(double time, double* found) override {
    Record("a GotoTS " + Num(time));
    // The record holds the time asked for, the caller gets the scripted one. With goto=2, a call
    // for 1.5 records "a GotoTS 1.500" and finds 2.0; without goto the time asked for is echoed.
    if (found != nullptr) *found = Value(m_options, "goto", time);
    return -7;  // never consulted
  }
  bool IsEof(double) override { return false; }
  bool IsBof(double) override { return false; }
  void Config(bool, const char*) override {}
  void SetPriority(int) override {}
  bool LockAudio(CAudioTarget* target, double timeIn, unsigned count, bool, int) override {
    Record("a LockAudio " + Num(timeIn) + " " + std::to_string(count));
    // Lets a test deliver a different amount than requested: with samples=100 a request for 480 is
    // recorded as 480, yet 100 are allocated per channel and the call still succeeds.
    const auto samples = static_cast<uint32_t>(Value(m_options, "samples", count));
    target->layout.AddGroup(CAudioLayout::kStereo);
    target->ResetChannelMap();
    target->Allocate(2, samples);
    target->AppendSilence(2, samples);
    // Each value tells its channel and index: sample 5 of channel 1 is 1000005. Channels stay
    // distinct below 1000000 samples, and a float holds whole numbers of this size exactly.
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t k = 0; k < target->_nSamples; ++k) target->Channel(c)[k] = static_cast<float>(c * 1000000 + k);
    target->position = timeIn;
    return true;
  }
  bool LockAudio(CAudioTarget*, double, double, int) override { return false; }
  void LockAudio() override {}
  void UnlockAudio(double releaseTime) override { Record("a UnlockAudio " + Num(releaseTime)); }
  void UnlockAudio() override {}
  // A fixed range, whatever was locked before. Both position pointers must be valid; map may be
  // null, otherwise it needs room for kVideoSourceMapSize characters.
  bool GetBufferState(double* first, double* last, char* map, double) override {
    *first = 0.5;
    *last = 1.0;
    if (map != nullptr) std::snprintf(map, kVideoSourceMapSize, "<<|>>");
    return true;
  }
  void ReleaseBufferState() override {}
  double GetDuration() override { return Value(m_options, "duration_ms", 0.0); }
  // Only recorded; GetDirection goes on answering from the script, so the two can be made to
  // disagree.
  void SetDirection(int direction) override { Record("a SetDirection " + std::to_string(direction)); }
  int GetDirection() override { return static_cast<int>(Value(m_options, "direction", 0)); }
  double Preload(double ms, int direction) override {
    Record("a Preload " + Num(ms) + " " + std::to_string(direction));
    return ms;
  }
  void SetLimits(double, double) override {}
  double GetLimitOut() override { return -1.0; }
  double GetLimitIn() override { return -1.0; }
  int Wait4SourceReady(int) override { return 0; }
  int SelectAudio(const std::string&) override { return 0; }
  // Deletes the object inside the library that allocated it. It must have come from new, and must
  // not be touched afterwards.
  void SelfDelete() override { delete this; }

 private:
  std::string m_options;
  bool m_open = false;
};

class CScriptedVideoSource : public IVideoSource {
 public:
  // The picture is allocated once per source, before Open, so successive locks hand out the same
  // target.
  CScriptedVideoSource() {
    CYUVFrame* picture = m_target.GetFrame();
    picture->MemAlloc(64, 32, 2, fourcc::YYUV);
    picture->aspectCode = 3;
  }
  virtual ~CScriptedVideoSource() = default;
  void Configure(int, const char*) override {}
  void SetPriority(int) override {}
  bool Open(const char*, const char* options) override {
    m_options = options != nullptr ? options : "";
    m_open = true;
    return true;
  }
  void Close() override { m_open = false; }
  bool IsOpen() override { return m_open; }
  bool IsEof(const CTimeCode*) override { return false; }
  bool IsBof(const CTimeCode*) override { return false; }
  int GotoStart(CTimeCode* reached) override {
    *reached = CTimeCode(10, System());
    return 0;
  }
  int GotoEnd(CTimeCode* reached) override {
    *reached = CTimeCode(20, System());
    return 0;
  }
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override {
    Record("v GotoTC " + std::to_string(wanted->GetFieldCount()));
    *reached = CTimeCode(wanted->GetFieldCount() + 5, System());  // never used
    return 0;
  }
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override {
    *reached = *wanted;
    return 3;
  }
  int GetVideoSystem() override { return System(); }
  double GetDuration() override { return 0.0; }
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override {
    // Recorded before no_target is looked at, so a lock that gives nothing still shows up in the
    // record.
    Record("v LockVideoTarget " + std::to_string(tc->GetFieldCount()) + " " + std::to_string(waitMs));
    if (Value(m_options, "no_target", 0) != 0) return nullptr;
    // The one target is reused: a later lock overwrites the time code seen through an earlier
    // pointer.
    m_target.timeCode = *tc;
    g_picture = m_target.GetFrame()->buffer;
    return &m_target;
  }
  void LockBuffer() override {}
  void UnlockVideoTargetsBefore(const CTimeCode*) override {}
  void UnlockVideoTarget() override {}
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override {
    // The field count is read only from a valid time code; an invalid one is recorded as "none".
    Record("v LockRange " + std::string(current->IsValid() ? std::to_string(current->GetFieldCount()) : "none"));
    *first = CTimeCode(4, System());
    *last = CTimeCode(8, static_cast<VrkTbx::VideoSystem>(Value(m_options, "out_system", System())));
    if (map != nullptr) std::snprintf(map, kVideoSourceMapSize, "<|>");
    return true;
  }
  void UnlockRange() override {}
  void SetDirection(AVSource::Direction) override {}
  AVSource::Direction GetDirection() override { return AVSource::Forward; }
  int Preload(int frames, int direction) override {
    Record("v Preload " + std::to_string(frames) + " " + std::to_string(direction));
    return static_cast<int>(Value(m_options, "preload", 0));
  }
  // Recorded only; m_in and m_out are left as they were constructed.
  void SetLimits(const CTimeCode* in, const CTimeCode* out) override {
    Record("v SetLimits " + std::to_string(in->GetFieldCount()) + " " + std::to_string(out->GetFieldCount()));
  }
  // Points into the source, which keeps ownership, so the pointer is valid only as long as the
  // source.
  CTimeCode* GetLimitIn() override { return &m_in; }
  CTimeCode* GetLimitOut() override { return &m_out; }
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool*) override {
    *in = CTimeCode(1, System());
    *out = CTimeCode(2, System());
    return 0;
  }
  int GetFormatValue() override { return 11; }
  bool IsProgressiveSource() override { return true; }
  int GetFramesPerStep() override { return 2; }
  int Wait4SourceReady(int) override { return 0; }
  void SelfDelete() override { delete this; }

 private:
  // Read from the script at each call, PAL by default. The number is cast unchecked, so a script
  // can also name a value outside the enum.
  VrkTbx::VideoSystem System() const {
    return static_cast<VrkTbx::VideoSystem>(Value(m_options, "system", VrkTbx::VS_PAL));
  }
  std::string m_options;
  bool m_open = false;
  CVideoTarget m_target{new CVideoFrameInfos()};
  CTimeCode m_in;
  CTimeCode m_out;
};

}  // namespace

// Both arguments are ignored here; path and options reach the source through Open.
SCRIPTED_EXPORT IAudioSource* CreateAudioSource(const char*, const char*) { return new CScriptedAudioSource(); }
SCRIPTED_EXPORT IVideoSource* CreateVideoSource(const char*, const char*) { return new CScriptedVideoSource(); }
SCRIPTED_EXPORT unsigned GetCodecVersion() { return kSourceCodecVersion; }
SCRIPTED_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}
// The calls recorded since the last call, which empties the record.
SCRIPTED_EXPORT void ScriptedCalls(char* out, unsigned size) {
  std::lock_guard<std::mutex> lock(g_lock);
  // Cuts the text to size - 1 characters plus the terminator. The record is cleared in full
  // afterwards, so the buffer has to be large enough for all the lines expected.
  std::snprintf(out, size, "%s", g_calls.c_str());
  g_calls.clear();
}
// The picture memory of the target a video source handed out last.
SCRIPTED_EXPORT const void* ScriptedPicture() { return g_picture; }
