/*
 * A video source without a file or decoder, driven by a probe that the test and the source share.
 * The source records calls in the probe and reads from it which fields are buffered, missing or
 * held back. Positioning empties the buffered range, Preload fills it, and LockVideoTarget then
 * answers from it. Closed gates stop a calling thread inside the source until the test opens them.
 * The probe is held by shared pointer, so its record can be read after the source has deleted
 * itself.
 */
#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "vrkdatareader/targets/VideoSource.h"

// What a scripted source did, kept beyond its deletion.
struct ScriptedProbe {
  // Guards all the fields below. Code that changes a field while the source is in use by another
  // thread has to hold it.
  std::mutex mutex;
  std::condition_variable changed;
  // One text per recorded call, in order, with the argument after a space, such as "GotoTC 20".
  std::vector<std::string> calls;
  bool deleted = false;
  // Buffered fields [first, last]; empty when last < first.
  long long first = 0;
  long long last = -1;
  // Fields that never come, whatever is buffered.
  std::set<long long> missing;
  // Overrides both the missing set and the buffered range: every LockVideoTarget then returns
  // null.
  bool allMissing = false;
  // Targets hold whole frames (picture structure 3).
  bool wholeFrames = false;
  // LockVideoTarget blocks while the gate is closed.
  bool gateClosed = false;
  // True while a thread waits at the gate, so a test can tell that the call has really arrived. It
  // is also set for a moment when the gate is open.
  bool blocked = false;
  // SetPriority blocks while this gate is closed.
  bool priorityGateClosed = false;
  bool priorityBlocked = false;

  // Takes the mutex itself, and the mutex is not recursive. Methods that already hold it therefore
  // append to calls directly.
  void Record(std::string call) {
    std::lock_guard<std::mutex> g(mutex);
    calls.push_back(std::move(call));
    changed.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(mutex);
    return calls;
  }
  // The calls whose text starts with prefix.
  std::vector<std::string> CallsOf(const std::string& prefix) {
    // Works on the copy Calls returns, so the lock is not held while comparing. The prefix must
    // match from the first character: "Preload" finds "Preload 5".
    std::vector<std::string> out;
    for (const auto& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(mutex);
    calls.clear();
  }
  // Nobody is notified, because waiting threads wait only for the gate to open.
  void CloseGate() {
    std::lock_guard<std::mutex> g(mutex);
    gateClosed = true;
  }
  void OpenGate() {
    std::lock_guard<std::mutex> g(mutex);
    gateClosed = false;
    changed.notify_all();
  }
  void SetPriorityGate(bool closed) {
    std::lock_guard<std::mutex> g(mutex);
    priorityGateClosed = closed;
    changed.notify_all();
  }
  bool IsPriorityBlocked() {
    std::lock_guard<std::mutex> g(mutex);
    return priorityBlocked;
  }
  bool IsBlocked() {
    std::lock_guard<std::mutex> g(mutex);
    return blocked;
  }
  bool IsDeleted() {
    std::lock_guard<std::mutex> g(mutex);
    return deleted;
  }
};

// A PAL video source of 100 frames (fields 0 to 199) whose buffer the test
// sets: positioning empties it at the position, Preload fills that many
// frames from there. Field targets are small planar pictures.
class CScriptedVideoSource : public IVideoSource {
 public:
  // 100 PAL frames of 2 fields. At 50 fields a second this is 4 seconds, in line with the 4000.0
  // GetDuration returns.
  static constexpr long long kFields = 200;

  explicit CScriptedVideoSource(std::shared_ptr<ScriptedProbe> probe)
      : m_probe(std::move(probe)), m_first(new CVideoFrameInfos()), m_second(new CVideoFrameInfos()) {
    // The memory is allocated once here and reused for every field handed out.
    for (CVideoTarget* t : {&m_first, &m_second}) t->GetFrame()->MemAlloc(16, 8, 2, fourcc::YYUV);
    m_first.GetInfos()->pictureStructure = 1;
    m_second.GetInfos()->pictureStructure = 2;
  }
  virtual ~CScriptedVideoSource() = default;

  void Configure(int, const char*) override {}
  // The call is recorded only after the gate lets it through, so its text is absent while the
  // caller is blocked. Waiting releases the mutex, which lets the test open the gate.
  void SetPriority(int p) override {
    std::unique_lock<std::mutex> g(m_probe->mutex);
    m_probe->priorityBlocked = true;
    m_probe->changed.notify_all();
    m_probe->changed.wait(g, [&] { return !m_probe->priorityGateClosed; });
    m_probe->priorityBlocked = false;
    m_probe->calls.push_back("SetPriority " + std::to_string(p));
  }
  bool Open(const char*, const char*) override { return m_open = true; }
  void Close() override {
    m_probe->Record("Close");
    m_open = false;
  }
  bool IsOpen() override { return m_open; }
  // Field 199 is the last one inside; 200 and up are past the end. A null or invalid time code is
  // never the end, but it does count as before the beginning in IsBof.
  bool IsEof(const CTimeCode* tc) override { return tc != nullptr && tc->IsValid() && tc->GetFieldCount() >= kFields; }
  bool IsBof(const CTimeCode* tc) override { return tc == nullptr || !tc->IsValid(); }
  int GotoStart(CTimeCode* reached) override {
    CTimeCode start(0, VrkTbx::VS_PAL);
    return GotoTC(&start, reached);
  }
  // Goes to field 198, the first field of the last frame.
  int GotoEnd(CTimeCode* reached) override {
    CTimeCode end(kFields - 2, VrkTbx::VS_PAL);
    return GotoTC(&end, reached);
  }
  int GotoTC(const CTimeCode* wanted, CTimeCode* reached) override { return Position("GotoTC", wanted, reached); }
  int FetchTC(const CTimeCode* wanted, CTimeCode* reached) override { return Position("FetchTC", wanted, reached); }
  int GetVideoSystem() override { return 3; }
  double GetDuration() override { return 4000.0; }
  // Range and missing fields are checked after the wait, so what the test sets while the gate is
  // closed decides the answer. The request is recorded first, which makes refused fields show up
  // in the calls too. The time code must not be null.
  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int) override {
    std::unique_lock<std::mutex> g(m_probe->mutex);
    m_probe->blocked = true;
    m_probe->changed.notify_all();
    m_probe->changed.wait(g, [&] { return !m_probe->gateClosed; });
    m_probe->blocked = false;
    m_probe->calls.push_back("LockVideoTarget " + std::to_string(tc->GetFieldCount()));
    const long long f = tc->GetFieldCount();
    if (m_probe->allMissing || m_probe->missing.count(f) != 0 || f < m_probe->first || f > m_probe->last)
      return nullptr;
    // Even fields share one target and odd fields the other. Locking field 6 after field 4
    // therefore changes the time code of the target already handed out for 4.
    CVideoTarget* t = (f % 2) == 0 ? &m_first : &m_second;
    t->GetInfos()->pictureStructure = m_probe->wholeFrames ? 3 : (f % 2) == 0 ? 1 : 2;
    t->timeCode = *tc;
    return t;
  }
  void LockBuffer() override {}
  void UnlockVideoTargetsBefore(const CTimeCode*) override {}
  void UnlockVideoTarget() override {}
  // Returns true for an empty buffer as well; the caller recognises that by the two invalid time
  // codes. The mutex is held only during the call, so the range can change before UnlockRange.
  bool LockRange(CTimeCode* first, CTimeCode* last, char*, const CTimeCode*) override {
    std::lock_guard<std::mutex> g(m_probe->mutex);
    if (m_probe->last < m_probe->first) {
      *first = TcInvalid;
      *last = TcInvalid;
    } else {
      *first = CTimeCode(static_cast<unsigned>(m_probe->first), VrkTbx::VS_PAL);
      *last = CTimeCode(static_cast<unsigned>(m_probe->last), VrkTbx::VS_PAL);
    }
    return true;
  }
  void UnlockRange() override {}
  void SetDirection(AVSource::Direction d) override { m_direction = d; }
  AVSource::Direction GetDirection() override { return m_direction; }
  int Preload(int frames, int) override {
    m_probe->Record("Preload " + std::to_string(frames));
    std::lock_guard<std::mutex> g(m_probe->mutex);
    // Counts from the start of the range, not from its old end, and stops at the last field. From
    // field 10, 5 frames give 10 + 10 - 1 = 19; from 198 they would give 207 and are cut to 199.
    // Zero frames leave the range empty.
    m_probe->last = std::min(kFields - 1, m_probe->first + 2LL * frames - 1);
    return 0;
  }
  // Limits are ignored, and both getters return the same default time code.
  void SetLimits(const CTimeCode*, const CTimeCode*) override {}
  CTimeCode* GetLimitIn() override { return &m_limit; }
  CTimeCode* GetLimitOut() override { return &m_limit; }
  // The out point is field 200, one past the last field, not the last field itself.
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool*) override {
    if (in != nullptr) *in = CTimeCode(0, VrkTbx::VS_PAL);
    if (out != nullptr) *out = CTimeCode(kFields, VrkTbx::VS_PAL);
    return 0;
  }
  int GetFormatValue() override { return -1; }
  bool IsProgressiveSource() override { return false; }
  int GetFramesPerStep() override { return 1; }
  int Wait4SourceReady(int) override { return 0; }
  void SelfDelete() override {
    {
      // The inner block releases the lock before the delete. Deleting the source drops its hold on
      // the probe, which may be the last one and would destroy the mutex while still locked.
      std::lock_guard<std::mutex> g(m_probe->mutex);
      m_probe->calls.push_back("SelfDelete");
      m_probe->deleted = true;
      m_probe->changed.notify_all();
    }
    delete this;
  }

 private:
  // Shared by GotoTC, FetchTC and the two jumps to start and end. The wanted field is clamped to 0
  // to 198 but not rounded to a frame, so 500 becomes 198 while 7 stays 7. The text records the
  // clamped field.
  int Position(const char* what, const CTimeCode* wanted, CTimeCode* reached) {
    long long f = std::min<long long>(std::max<long long>(wanted->GetFieldCount(), 0), kFields - 2);
    m_probe->Record(std::string(what) + " " + std::to_string(f));
    {
      std::lock_guard<std::mutex> g(m_probe->mutex);
      m_probe->first = f;
      // Setting last just below first marks the buffer empty: after going to field 20 the range is
      // 20 to 19, and every lock fails until Preload.
      m_probe->last = f - 1;
    }
    if (reached != nullptr) *reached = CTimeCode(static_cast<unsigned>(f), VrkTbx::VS_PAL);
    return 0;
  }

  std::shared_ptr<ScriptedProbe> m_probe;
  CVideoTarget m_first;
  CVideoTarget m_second;
  CTimeCode m_limit;
  bool m_open = false;
  AVSource::Direction m_direction = AVSource::Forward;
};
