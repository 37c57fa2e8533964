/*
 * Stands in for real encoder modules so that tests can check the order, arguments and failures of
 * a render. A test queues a name and a behaviour in the factory, the transcoder draws modules
 * through the function from Maker, and each module writes its calls into one shared log. Modules
 * and factory hold that log by reference, so it has to outlive them. Calls may come from worker
 * threads, which is why the log and the report handler lock and hand out copies.
 */
#pragma once

// Encoder modules without a plug-in: they record what the transcoder asks of
// them, fail or throw on request, or burn CPU for each frame.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "transcoder/module/MMETranscoderModule.h"
#include "mediavocab/vrkcommon/VrkCommon.h"

namespace qvn::transcoders::testing {

// The calls of every fake module, in the order they happened.
class CallLog {
 public:
  void Add(const std::string& entry) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back(entry);
  }
  // Returns a copy made under the lock, so a test can walk it while workers go on adding entries.
  std::vector<std::string> Entries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<std::string> m_entries;
};

struct PushArgs {
  // Only the address of the picture is kept; the pixels belong to the caller and may change or
  // vanish after the push.
  std::uint8_t* video = nullptr;
  int width = 0;
  int height = 0;
  int chroma = 0;
  std::uint32_t fourCC = 0;
  int samples = 0;
  int channels = 0;
};

// A result of 0 lets the call succeed. The setters return the object itself, so
// FakeBehaviour().Push(5).Error("encoder full") builds a failing module in one expression; copy
// the result within that expression, because the temporary ends with it.
struct FakeBehaviour {
  int loadResult = 0;
  int configResult = 0;
  int initResult = 0;
  int pushResult = 0;
  bool pushThrows = false;
  std::string lastError = "fake module error";
  // Work done inside each push (on the module's worker when asynchronous).
  std::function<void()> work;

  FakeBehaviour& Load(int r) { loadResult = r; return *this; }
  FakeBehaviour& Configure(int r) { configResult = r; return *this; }
  FakeBehaviour& Init(int r) { initResult = r; return *this; }
  FakeBehaviour& Push(int r) { pushResult = r; return *this; }
  FakeBehaviour& Throws() { pushThrows = true; return *this; }
  FakeBehaviour& Error(std::string text) { lastError = std::move(text); return *this; }
  FakeBehaviour& Work(std::function<void()> w) { work = std::move(w); return *this; }
};

class FakeModule : public CMMETranscoderModule {
 public:
  FakeModule(std::string name, CallLog& log, FakeBehaviour behaviour)
      : m_name(std::move(name)), m_log(log), m_behaviour(std::move(behaviour)) {}

  int LoadEncoder(const char* library, const char*, char* error, int errorSize) override {
    m_log.Add(m_name + " load " + (library ? library : ""));
    // A failed load leaves an empty string in the caller's buffer, provided there is one with room
    // for the terminator. The configured error text is given out only by GetLastErrorMsg.
    if (m_behaviour.loadResult != 0 && error && errorSize > 0) error[0] = '\0';
    return m_behaviour.loadResult;
  }
  int Config(const char* target, const char*) override {
    // The target goes straight into a string concatenation, so it must not be null, unlike the
    // library name above.
    m_log.Add(m_name + " config " + target);
    return m_behaviour.configResult;
  }
  int ConfigWithMetadata(const char* target, const char*, const char* metadata) override {
    m_log.Add(m_name + " config+metadata " + target + " " + metadata);
    return m_behaviour.configResult;
  }
  int Initialize(int videoSystem, int startFields, int duration, char aspect, int channels) override {
    // Tests match this text by position: system, first field, duration, aspect as a number,
    // channels. "a init 3 100 20 " is thus the start of the entry for system 3, field 100 and 20
    // fields.
    m_log.Add(m_name + " init " + std::to_string(videoSystem) + " " + std::to_string(startFields) + " " +
              std::to_string(duration) + " " + std::to_string(static_cast<int>(aspect)) + " " +
              std::to_string(channels));
    return m_behaviour.initResult;
  }
  int PushRawFrame(std::uint8_t* video, int width, int height, int chroma, std::uint32_t fourCC, float**,
                   int samples, int channels) override {
    // Arguments, count and log entry are recorded before the work and the throw, so a push that
    // fails is still seen. Unlike the counter and the log, this struct has no protection against
    // other threads: read it once no push is running.
    last = PushArgs{video, width, height, chroma, fourCC, samples, channels};
    ++pushes;
    m_log.Add(m_name + " push");
    if (m_behaviour.work) m_behaviour.work();
    if (m_behaviour.pushThrows) throw std::runtime_error("encoder blew up");
    return m_behaviour.pushResult;
  }
  int PushRawFrameAsync(std::uint8_t* video, int width, int height, int chroma, std::uint32_t fourCC,
                        float** audio, int samples, int channels) override {
    m_log.Add(m_name + " start");
    // The base class does the real asynchronous push, so its threading stays in play and only the
    // call is noted here. That makes "start" the mark of an asynchronous push, while "push" marks
    // the encoding call itself.
    return CMMETranscoderModule::PushRawFrameAsync(video, width, height, chroma, fourCC, audio, samples, channels);
  }
  int WaitPush(int milliseconds) override {
    m_log.Add(m_name + " wait");
    return CMMETranscoderModule::WaitPush(milliseconds);
  }
  int PushCompressedFrame(std::uint8_t*, int size, float**, int, int) override {
    m_log.Add(m_name + " compressed " + std::to_string(size));
    return m_behaviour.pushResult;
  }
  int GetLastErrorMsg(std::string* message) override {
    *message = m_behaviour.lastError;
    return 0;
  }
  int Close() override {
    m_log.Add(m_name + " close");
    return 0;
  }
  int SetReportHandler(VrkCommon::IReportHandler*) override { return 0; }

  PushArgs last;
  std::atomic<int> pushes{0};

 private:
  std::string m_name;
  CallLog& m_log;
  FakeBehaviour m_behaviour;
};

// Collects what reaches the transcoder's report handler.
class RecordingReportHandler : public VrkCommon::IReportHandler {
 public:
  struct Entry {
    int level;
    std::string text;
    int code;
  };
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_entries.push_back({level, text, code});
  }
  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_entries;
  }

 private:
  mutable std::mutex m_lock;
  std::vector<Entry> m_entries;
};

}  // namespace qvn::transcoders::testing

namespace qvn::transcoders::testing {

// Hands out the fakes queued with Queue, in order; nothing when the queue is empty.
class FakeModuleFactory {
 public:
  explicit FakeModuleFactory(CallLog& log) : m_log(log) {}
  void Queue(std::string name, FakeBehaviour behaviour = {}) { m_queue.emplace_back(std::move(name), behaviour); }
  // The returned function captures this factory, which must therefore stay in place and outlive
  // it. Fakes may still be queued after the call, since the queue is read when a module is asked
  // for.
  std::function<std::unique_ptr<CMMETranscoderModule>()> Maker() {
    return [this]() -> std::unique_ptr<CMMETranscoderModule> {
      if (m_next >= m_queue.size()) return nullptr;
      // Entries stay in the queue and only the index moves on. With "a" and "b" queued, the first
      // two calls give a and b, and a third gives null.
      auto& [name, behaviour] = m_queue[m_next++];
      auto module = std::make_unique<FakeModule>(name, m_log, behaviour);
      made.push_back(module.get());
      return module;
    };
  }
  // Not owned; valid while the transcoder holds the module.
  std::vector<FakeModule*> made;

 private:
  CallLog& m_log;
  std::vector<std::pair<std::string, FakeBehaviour>> m_queue;
  std::size_t m_next = 0;
};

}  // namespace qvn::transcoders::testing
