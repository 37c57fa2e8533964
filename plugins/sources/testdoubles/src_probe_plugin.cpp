// A test double source library with a video and an audio source that record
// their calls, one line each, "<v|a><n> <operation> <args>" (n counts the
// creations of that kind from 1). Open options: "--fail_open" fails the
// open; "--no_picture" (video) hands out targets without picture data and
// "--empty_target" (audio) answers a lock without filling the target;
// "--read_failed" (video) says a read of its file failed;
// "--lower_field" (video) hands out a 16x16 'YYUV' lower field whose luma
// lines hold their own number; "--pattern=<w>x<h>" (video) hands out a
// w x h 'YYUV' 4:2:2 field (top for a first field, bottom for a second)
// whose bytes follow from their offset and the field's count, and with
// "--first_only" second fields without picture; "--fetch_off=<n>" (video)
// makes FetchTC succeed n fields after the timecode asked;
// "--range=<in>,<end>" (video) makes GetTcIn answer those PAL fields. Locks
// take the source's buffer lock until the matching unlock; ProbeLocksHeld
// counts the locks held over all sources, ProbeLockWaiters the callers
// waiting for one.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/AudioSource.h"
#include "vrkdatareader/targets/VideoSource.h"

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards g_calls alone. The counters are atomics instead, so a thread can read them while another
// one is blocked in a source's buffer lock.
std::mutex g_lock;
std::string g_calls;
std::atomic<int> g_live{0};
std::atomic<int> g_locksHeld{0};
std::atomic<int> g_lockWaiters{0};
std::atomic<int> g_throwCreations{0};
std::atomic<int> g_videoCount{0};
std::atomic<int> g_audioCount{0};

// Appends the text and its line end under one hold of g_lock, so lines from concurrent callers
// never mix. The log's order is the order in which the threads got g_lock.
void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_calls += line + "\n";
}

std::string Tc(const CTimeCode* tc) { return tc != nullptr ? std::to_string(tc->GetFieldCount()) : "null"; }
// Three decimals, rounded: 0.5 is recorded as "0.500" and -1 as "-1.000", so a test has to compare
// against that exact text.
std::string Num(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", d);
  return text;
}
std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }
// A plain substring search: the word counts wherever it stands in the options, even inside a
// longer one.
bool Has(const std::string& options, const char* word) { return options.find(word) != std::string::npos; }

// The buffer lock: held by one thread from a lock until its unlock.
class CBufferLock {
 public:
  // The waiter count goes up before the mutex is tried and down once it is held, so a blocked
  // caller shows in it for the whole wait. The mutex is not recursive: a thread has to unlock
  // before it locks the same source again.
  void Lock() {
    g_lockWaiters.fetch_add(1);
    m_mutex.lock();
    g_lockWaiters.fetch_sub(1);
    m_owner.store(std::this_thread::get_id());
    g_locksHeld.fetch_add(1);
  }
  // Only when the calling thread holds it.
  void Unlock() {
    // Only the holder can have stored its own id, so this test is reliable without the mutex. An
    // extra unlock, or one from another thread, returns here and leaves both the mutex and the
    // held count alone; unlocking a std::mutex one does not own is undefined.
    if (m_owner.load() != std::this_thread::get_id()) return;
    // The owner is cleared while the mutex is still held. After the release the next holder may
    // already have stored its id, and this store would wipe it out, making that holder's unlock do
    // nothing.
    m_owner.store(std::thread::id());
    g_locksHeld.fetch_sub(1);
    m_mutex.unlock();
  }

 private:
  std::mutex m_mutex;
  // A default id equals no running thread, so an unlock before the first lock is ignored.
  std::atomic<std::thread::id> m_owner{};
};

class CProbeVideoSource : public IVideoSource {
 public:
  // fetch_add returns the count before the addition, hence the + 1: the first source is "v1".
  // Numbers are not reused after a deletion, unlike g_live, which falls again.
  CProbeVideoSource() : m_name("v" + std::to_string(g_videoCount.fetch_add(1) + 1)) {
    g_live.fetch_add(1);
    m_picture.GetFrame()->MemAlloc(16, 16, 2, 0);
    CYUVFrame* field = m_field.GetFrame();
    field->MemAlloc(16, 16, 1, fourcc::YYUV);
    for (int line = 0; line < 16; ++line) std::memset(field->buffer + line * 16, line, 16);
    m_field.GetInfos()->pictureStructure = 2;
  }
  virtual ~CProbeVideoSource() { g_live.fetch_sub(1); }

  void Configure(int backGuard, const char* xml) override {
    Record(m_name + " Configure " + std::to_string(backGuard) + " " + Str(xml));
  }
  void SetPriority(int priority) override { Record(m_name + " SetPriority " + std::to_string(priority)); }
  bool Open(const char* path, const char* options) override {
    // Replaced at each open and searched again by the later calls, so the switches of the latest
    // Open apply, even after a failed one. Null options become "(null)", which contains no switch.
    m_options = Str(options);
    Record(m_name + " Open " + Str(path) + "|" + m_options);
    m_open = !Has(m_options, "--fail_open");
    return m_open;
  }
  void Close() override { m_open = false; }
  bool IsOpen() override { return m_open; }
  bool IsEof(const CTimeCode*) override { return false; }
  bool IsBof(const CTimeCode*) override { return false; }
  int GotoStart(CTimeCode*) override { return 0; }
  int GotoEnd(CTimeCode*) override { return 0; }
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override {
    Record(m_name + " GotoTC " + Tc(wanted));
    if (reached != nullptr && wanted != nullptr) *reached = *wanted;
    return 100;
  }
  // Without "--fetch_off=" the answer is 101, although reached already holds the wanted timecode.
  // With "--fetch_off=2" and field 10 wanted, reached becomes field 12 and the answer is 0. The 12
  // added to the position is the length of the switch's text.
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override {
    Record(m_name + " FetchTC " + Tc(wanted));
    if (reached != nullptr && wanted != nullptr) *reached = *wanted;
    const size_t at = m_options.find("--fetch_off=");
    if (at == std::string::npos) return 101;
    if (reached != nullptr) reached->AddFields(std::atoi(m_options.c_str() + at + 12));
    return 0;
  }
  int GetVideoSystem() override { return VrkTbx::VS_PAL; }
  double GetDuration() override { return 0.0; }
  // Blocks without a time limit, whatever waitMs says. The lock is taken before a target is chosen
  // because the targets are members that the next lock stamps or refills; their content holds only
  // until the unlock. The result is never null, and the empty target keeps the lock too, so each
  // call needs its unlock.
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override {
    (void)waitMs;
    m_buffer.Lock();
    CVideoTarget* target = Has(m_options, "--no_picture")    ? &m_empty
                           : Has(m_options, "--lower_field") ? &m_field
                                                             : &m_picture;
    // Comes last and so wins over the other two switches; between those, "--no_picture" goes
    // before "--lower_field".
    if (m_options.find("--pattern=") != std::string::npos) target = Pattern(tc);
    if (tc != nullptr) target->timeCode = *tc;
    return target;
  }
  // Refills the one shared m_pattern, so the caller must hold m_buffer. A null timecode counts as
  // a first field with field count 0.
  CVideoTarget* Pattern(const CTimeCode* tc) {
    const bool second = tc != nullptr && tc->IsSecondField();
    if (second && Has(m_options, "--first_only")) return &m_empty;
    int w = 0, h = 0;
    std::sscanf(m_options.c_str() + m_options.find("--pattern=") + 10, "%dx%d", &w, &h);
    CYUVFrame* f = m_pattern.GetFrame();
    if (f->MemAlloc(static_cast<uint16_t>(w), static_cast<uint16_t>(h), 2, fourcc::YYUV) != 0) return &m_empty;
    const uint32_t fields = tc != nullptr ? tc->GetFieldCount() : 0;
    // Kept modulo 256: byte 10 of field 3 is 310 + 51 = 361, stored as 105. The next field raises
    // each byte by 17, so neighbouring fields differ everywhere and a test can compute any byte by
    // itself.
    for (uint32_t i = 0; i < f->TotalSize(); ++i) f->buffer[i] = static_cast<uint8_t>(i * 31u + fields * 17u);
    m_pattern.GetInfos()->pictureStructure = second ? 2 : 1;
    return &m_pattern;
  }
  void LockBuffer() override { m_buffer.Lock(); }
  // Gives up the whole buffer lock whatever the timecode, as UnlockVideoTarget does.
  void UnlockVideoTargetsBefore(const CTimeCode* tc) override {
    (void)tc;
    m_buffer.Unlock();
  }
  void UnlockVideoTarget() override { m_buffer.Unlock(); }
  // Returns with the buffer lock held, until UnlockRange. The call is recorded after the lock is
  // taken, so one that still waits shows in the waiter count but not in the log. The range is
  // fixed at fields 10 to 20.
  bool LockRange(CTimeCode* first, CTimeCode* last, char* map, const CTimeCode* current) override {
    m_buffer.Lock();
    Record(m_name + " LockRange " + Tc(current));
    if (first != nullptr) *first = CTimeCode(10, VrkTbx::VS_PAL);
    if (last != nullptr) *last = CTimeCode(20, VrkTbx::VS_PAL);
    if (map != nullptr) std::snprintf(map, kVideoSourceMapSize, "<|>");
    return true;
  }
  void UnlockRange() override { m_buffer.Unlock(); }
  void SetDirection(AVSource::Direction direction) override {
    m_direction = direction;
    Record(m_name + " SetDirection " + std::to_string(direction));
  }
  AVSource::Direction GetDirection() override { return m_direction; }
  int Preload(int frames, int direction) override {
    Record(m_name + " Preload " + std::to_string(frames) + " " + std::to_string(direction));
    return 7;
  }
  void SetLimits(const CTimeCode* in, const CTimeCode* out) override {
    Record(m_name + " SetLimits " + Tc(in) + " " + Tc(out));
  }
  CTimeCode* GetLimitIn() override { return nullptr; }
  CTimeCode* GetLimitOut() override { return nullptr; }
  // Both numbers are needed: "--range=50,100" answers 0 with fields 50 and 100, while "--range=50"
  // answers -1 and leaves the outputs untouched.
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool*) override {
    const size_t at = m_options.find("--range=");
    unsigned first = 0, end = 0;
    if (at == std::string::npos || std::sscanf(m_options.c_str() + at + 8, "%u,%u", &first, &end) != 2) return -1;
    if (in != nullptr) *in = CTimeCode(first, VrkTbx::VS_PAL);
    if (out != nullptr) *out = CTimeCode(end, VrkTbx::VS_PAL);
    return 0;
  }
  int GetFormatValue() override { return 0; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }
  bool ReadFailed() override { return Has(m_options, "--read_failed"); }
  // Needs an object made with new, as CreateVideoSource does, and the pointer is dead afterwards.
  // The line is recorded first because m_name goes with the object.
  void SelfDelete() override {
    Record(m_name + " SelfDelete");
    delete this;
  }

 private:
  std::string m_name;
  std::string m_options;
  bool m_open = false;
  AVSource::Direction m_direction = AVSource::Forward;
  CBufferLock m_buffer;
  CVideoTarget m_picture{nullptr};
  CVideoTarget m_empty{nullptr};
  // Built with an infos object because the constructor writes pictureStructure through GetInfos;
  // m_pattern needs one for the same reason.
  CVideoTarget m_field{new CVideoFrameInfos()};
  CVideoTarget m_pattern{new CVideoFrameInfos()};
};

class CProbeAudioSource : public IAudioSource {
 public:
  CProbeAudioSource() : m_name("a" + std::to_string(g_audioCount.fetch_add(1) + 1)) { g_live.fetch_add(1); }
  virtual ~CProbeAudioSource() { g_live.fetch_sub(1); }

  bool Open(const char* path, const char* args) override {
    m_options = Str(args);
    Record(m_name + " Open " + Str(path) + "|" + m_options);
    m_open = !Has(m_options, "--fail_open");
    return m_open;
  }
  void Close() override { m_open = false; }
  bool IsOpen() override { return m_open; }
  int GotoStart(double*) override { return 0; }
  int GotoEnd(double*) override { return 0; }
  int GotoTS(double time, double* found) override {
    Record(m_name + " GotoTS " + Num(time));
    if (found != nullptr) *found = time;
    return 100;
  }
  bool IsEof(double) override { return false; }
  bool IsBof(double) override { return false; }
  void Config(bool minimalBackGuard, const char* xml) override {
    Record(m_name + " Config " + std::to_string(minimalBackGuard) + " " + Str(xml));
  }
  void SetPriority(int priority) override { Record(m_name + " SetPriority " + std::to_string(priority)); }
  // Returns true with the lock held even when "--empty_target" leaves the target untouched, so the
  // caller must unlock in either case. Otherwise the target gets two channels of count samples and
  // the asked time; no sample values are written here.
  bool LockAudio(CAudioTarget* target, double timeIn, unsigned count, bool usePreviousRef, int timeoutInMs) override {
    m_buffer.Lock();
    Record(m_name + " LockAudio " + Num(timeIn) + " " + std::to_string(count) + " " + std::to_string(usePreviousRef) +
           " " + std::to_string(timeoutInMs));
    if (target != nullptr && !Has(m_options, "--empty_target")) {
      target->Allocate(2, count);
      target->_nSamples = count;
      target->channelsInUse = 2;
      target->position = timeIn;
    }
    return true;
  }
  // The time-range form refuses without taking the lock or recording anything, so no unlock
  // belongs to it.
  bool LockAudio(CAudioTarget*, double, double, int) override { return false; }
  void LockAudio() override { m_buffer.Lock(); }
  void UnlockAudio(double releaseTime) override {
    // Recorded before the release, so this line stands in the log ahead of the line of the lock
    // that was waiting for it.
    Record(m_name + " UnlockAudio " + Num(releaseTime));
    m_buffer.Unlock();
  }
  void UnlockAudio() override { m_buffer.Unlock(); }
  bool GetBufferState(double* first, double* last, char* map, double time) override {
    m_buffer.Lock();
    Record(m_name + " GetBufferState " + Num(time));
    if (first != nullptr) *first = 1.0;
    if (last != nullptr) *last = 2.0;
    if (map != nullptr) map[0] = '\0';
    return true;
  }
  void ReleaseBufferState() override { m_buffer.Unlock(); }
  double GetDuration() override { return 0.0; }
  void SetDirection(int direction) override { Record(m_name + " SetDirection " + std::to_string(direction)); }
  int GetDirection() override { return 0; }
  // The added 0.75 makes the answer differ from the request and gives whole requests a fraction:
  // 200 gives 200.75, which a conversion to an integer on the way would lose.
  double Preload(double ms, int direction) override {
    Record(m_name + " Preload " + Num(ms) + " " + std::to_string(direction));
    return ms + 0.75;
  }
  void SetLimits(double in, double out) override { Record(m_name + " SetLimits " + Num(in) + " " + Num(out)); }
  double GetLimitOut() override { return -1; }
  double GetLimitIn() override { return -1; }
  int Wait4SourceReady(int) override { return 0; }
  int SelectAudio(const std::string&) override { return 0; }
  void SelfDelete() override {
    Record(m_name + " SelfDelete");
    delete this;
  }

 private:
  std::string m_name;
  std::string m_options;
  bool m_open = false;
  CBufferLock m_buffer;
};

// Takes one of the pending throws, if there is one. A failed exchange reloads n, so with one left
// and two threads creating, one gets true and the other sees 0 and gets false. On success n still
// holds the value before the decrement, so taking the last one also returns true.
bool TakeThrow() {
  int n = g_throwCreations.load();
  while (n > 0 && !g_throwCreations.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

}  // namespace

PROBE_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }
PROBE_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}
PROBE_EXPORT IVideoSource* CreateVideoSource(const char*, const char*) {
  // Thrown before the constructor runs, so a refused creation uses up no number and leaves the
  // live count as it was.
  if (TakeThrow()) throw std::runtime_error("video source refused");
  return new (std::nothrow) CProbeVideoSource();
}
PROBE_EXPORT IAudioSource* CreateAudioSource(const char*, const char*) {
  if (TakeThrow()) throw std::runtime_error("audio source refused");
  return new (std::nothrow) CProbeAudioSource();
}

// Every call recorded so far (a copy per calling thread).
PROBE_EXPORT const char* ProbeCalls() {
  // The returned pointer stays good until the same thread calls again or ends; calls from other
  // threads have their own copy.
  thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_lock);
  copy = g_calls;
  return copy.c_str();
}
// Video and audio sources together; back at its earlier value once the sources created since are
// deleted.
PROBE_EXPORT int ProbeLive() { return g_live.load(); }
PROBE_EXPORT int ProbeLocksHeld() { return g_locksHeld.load(); }
PROBE_EXPORT int ProbeLockWaiters() { return g_lockWaiters.load(); }
// The next count creations throw std::runtime_error.
PROBE_EXPORT void ProbeThrowCreations(int count) { g_throwCreations.store(count); }
