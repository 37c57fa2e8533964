// A test double effect library: each of the four creators makes an object
// that records its calls, one line each, "<kind>#<n> <operation> <args>"
// (n counts creations of that kind from 1). FxProbeFailCreations makes the
// next creations answer null, FxProbeThrowCreations makes them throw
// std::runtime_error("<kind> creation refused"); FxProbeOnSelfDelete installs a hook called
// with the object's name at the start of every SelfDelete.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "vrkdatareader/targets/EffectInterfaces.h"

// C linkage keeps the names unmangled, and default visibility exports them even in a build with
// hidden symbols, so they can be looked up by name.
#define FX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Guards g_log; the counters and the hook are atomics and are used without it.
std::mutex g_lock;
std::string g_log;
std::atomic<int> g_live{0};
// Creations still to be refused, one budget shared by the four kinds; TakeOne counts it down to 0.
std::atomic<int> g_failCreations{0};
std::atomic<int> g_throwCreations{0};
std::atomic<void (*)(const char*)> g_onSelfDelete{nullptr};

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_log += line + "\n";
}

std::string Ptr(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

std::string Num(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", d);
  return text;
}

// A std::string must not be built from a null pointer, so null gets a visible text.
std::string Str(const char* s) { return s != nullptr ? s : "(null)"; }

// The name and the creation and release records shared by the four kinds.
class CProbeObject {
 public:
  // The counters are static, so a number is not reused after a release. fetch_add gives the old
  // value, hence the + 1: the first Transition is Transition#1 whatever the other kinds have
  // reached.
  explicit CProbeObject(const char* kind) {
    static std::atomic<int> counters[4];
    const std::string k(kind);
    const int slot = k == "VideoFx" ? 0 : k == "Transition" ? 1 : k == "AudioFx" ? 2 : 3;
    m_name = k + "#" + std::to_string(counters[slot].fetch_add(1) + 1);
    g_live.fetch_add(1);
    Record(m_name + " create");
  }
  // The hook runs first and outside g_lock, so it may call FxProbeLog; it still finds the object
  // counted in FxProbeLive and its SelfDelete line absent. Loading the pointer once keeps the
  // tested and the called hook the same.
  void Released() {
    if (auto hook = g_onSelfDelete.load()) hook(m_name.c_str());
    Record(m_name + " SelfDelete");
    g_live.fetch_sub(1);
  }
  const std::string& Name() const { return m_name; }

 private:
  std::string m_name;
};

class CProbeVideoFx : public IMMEVideoFx, public CProbeObject {
 public:
  CProbeVideoFx() : CProbeObject("VideoFx") {}
  virtual ~CProbeVideoFx() = default;
  void SelfDelete() override {
    // Released needs m_name, so it has to come before the delete.
    Released();
    delete this;
  }
  void Config(double ms, const char* xml, int w, int h, VrkTbx::VideoSystem vs) override {
    Record(Name() + " Config " + Num(ms) + " " + Str(xml) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
           std::to_string(vs));
  }
  // The target is recorded as an address and not dereferenced, so null will do.
  void Process(CVideoTarget* target, double pos) override { Record(Name() + " Process " + Ptr(target) + " " + Num(pos)); }
};

class CProbeTransition : public IMMEVideoTransitionFx, public CProbeObject {
 public:
  CProbeTransition() : CProbeObject("Transition") {}
  virtual ~CProbeTransition() = default;
  void SelfDelete() override {
    Released();
    delete this;
  }
  void Config(double ms, const char* xml, int w, int h, VrkTbx::VideoSystem vs) override {
    Record(Name() + " Config " + Num(ms) + " " + Str(xml) + " " + std::to_string(w) + " " + std::to_string(h) + " " +
           std::to_string(vs));
  }
  void Process(CVideoTarget* a, CVideoTarget* b, double pos) override {
    Record(Name() + " Process " + Ptr(a) + " " + Ptr(b) + " " + Num(pos));
  }
};

class CProbeAudioFx : public IMMEAudioFx, public CProbeObject {
 public:
  CProbeAudioFx() : CProbeObject("AudioFx") {}
  virtual ~CProbeAudioFx() = default;
  void SelfDelete() override {
    Released();
    delete this;
  }
  void Config(double ms, const char* xml) override { Record(Name() + " Config " + Num(ms) + " " + Str(xml)); }
  void Process(CAudioTarget* target, double pos) override { Record(Name() + " Process " + Ptr(target) + " " + Num(pos)); }
};

class CProbeInterpolator : public IMMEVideoInterpolator, public CProbeObject {
 public:
  CProbeInterpolator() : CProbeObject("Interpolator") {}
  virtual ~CProbeInterpolator() = default;
  void SelfDelete() override {
    Released();
    delete this;
  }
  void Process(CVideoTarget* target, int structure, int field) override {
    Record(Name() + " Process " + Ptr(target) + " " + std::to_string(structure) + " " + std::to_string(field));
  }
};

// Takes one unit if there is one and says whether it did. A failed exchange reloads n, so threads
// racing for a count of 1 get a single true. n keeps the value from before the decrement: the
// counter goes from 1 to 0, but n > 0 still holds. Zero and negative counts are left alone.
bool TakeOne(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0 && !counter.compare_exchange_weak(n, n - 1)) {
  }
  return n > 0;
}

template <typename T>
T* Create(const char* kind) {
  // The throw budget is asked first, and a throw leaves the null budget untouched. With 1 and 1
  // the first call throws, the second answers null and the third creates. Neither refusal uses up
  // an object number, as the constructor has not run.
  if (TakeOne(g_throwCreations)) throw std::runtime_error(std::string(kind) + " creation refused");
  if (TakeOne(g_failCreations)) {
    Record(std::string(kind) + " null");
    return nullptr;
  }
  return new (std::nothrow) T();
}

}  // namespace

FX_EXPORT IMMEVideoFx* CreateVideoFx(void*) { return Create<CProbeVideoFx>("VideoFx"); }
FX_EXPORT IMMEVideoTransitionFx* CreateVideoTransitionFx(void*) { return Create<CProbeTransition>("Transition"); }
FX_EXPORT IMMEAudioFx* CreateAudioFx(void*) { return Create<CProbeAudioFx>("AudioFx"); }
FX_EXPORT IMMEVideoInterpolator* CreateVideoInterpolator(void*) { return Create<CProbeInterpolator>("Interpolator"); }

// Every line recorded so far (a copy per calling thread).
FX_EXPORT const char* FxProbeLog() {
  // The pointer handed out stays valid until the same thread asks again, whatever other threads
  // record meanwhile.
  thread_local std::string copy;
  std::lock_guard<std::mutex> lock(g_lock);
  copy = g_log;
  return copy.c_str();
}
FX_EXPORT int FxProbeLive() { return g_live.load(); }
// Replaces whatever count is left over; 0 ends the refusals.
FX_EXPORT void FxProbeFailCreations(int count) { g_failCreations.store(count); }
FX_EXPORT void FxProbeThrowCreations(int count) { g_throwCreations.store(count); }
FX_EXPORT void FxProbeOnSelfDelete(void (*hook)(const char*)) { g_onSelfDelete.store(hook); }
