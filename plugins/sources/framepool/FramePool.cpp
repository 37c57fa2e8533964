/*
 * Keeps one mutex-guarded pool for video targets and one for audio targets, and the exported
 * handle classes forward to them. A target moves from idle to out in Take and back in Give, so a
 * pointer sits in at most one of the two containers. Handles are merely counted: when the last one
 * goes, idle targets are freed while those still out stay registered and can be given back later.
 */
#include "plugins/sources/framepool/FramePool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

template <class T>
class Pool {
 public:
  // Making and resetting run outside the mutex, so a slow allocation doesn't hold up other
  // threads. Until the final release the unique_ptr owns the target, so an exception on the way
  // frees it.
  T* Take(const std::function<T*()>& make, const std::function<void(T&)>& reset) {
    std::unique_ptr<T> target;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // The target returned last is reused first.
      if (!m_idle.empty()) {
        target.reset(m_idle.back());
        m_idle.pop_back();
      }
    }
    if (!target) {
      target.reset(make());
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_counters.created;
    } else {
      reset(*target);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_out.insert(target.get());
    ++m_counters.handedOut;
    return target.release();
  }

  bool Give(T* target) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The pointer is only looked up, never dereferenced, so a foreign or freed address can be
    // refused. Erasing it here makes a second return fail.
    if (target == nullptr || m_out.erase(target) == 0) {
      ++m_counters.refused;
      return false;
    }
    ++m_counters.returned;
    m_idle.push_back(target);
    return true;
  }

  FramePoolCounters Counters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    FramePoolCounters c = m_counters;
    c.outstanding = m_out.size();
    c.idle = m_idle.size();
    return c;
  }

  // The list is swapped out under the lock and deleted after it, so target destructors run without
  // blocking the pool.
  void ReleaseIdle() {
    std::vector<T*> idle;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      idle.swap(m_idle);
    }
    for (T* t : idle) delete t;
  }

  void AddHandle() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_handles;
  }
  // Idle memory goes with the last handle; a later handle starts afresh.
  void DropHandle() {
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      last = --m_handles == 0;
    }
    if (last) ReleaseIdle();
  }

 private:
  std::mutex m_mutex;
  std::vector<T*> m_idle;
  std::unordered_set<T*> m_out;
  FramePoolCounters m_counters;
  size_t m_handles = 0;
};

// Never destroyed: handles in other modules may outlive this module's statics,
// and targets still out must stay returnable.
Pool<CVideoTarget>& VideoPool() {
  static auto* pool = new Pool<CVideoTarget>();
  return *pool;
}

Pool<CAudioTarget>& AudioPool() {
  static auto* pool = new Pool<CAudioTarget>();
  return *pool;
}

// A new target's state, keeping the channel buffers.
void ResetAudioTarget(CAudioTarget& t) {
  // Built once and used as the source of default values. The target isn't assigned as a whole,
  // since that would touch its channel buffers too.
  static const CAudioTarget fresh;
  t._nSamples = 0;
  t.position = fresh.position;
  t.sourceValue = fresh.sourceValue;
  t.channelsInUse = fresh.channelsInUse;
  t.spare = fresh.spare;
  t.sourceChannelSelection = fresh.sourceChannelSelection;
  t.audio51Mode = fresh.audio51Mode;
  t.layout = fresh.layout;
  t.channelMap = fresh.channelMap;
}

}  // namespace

CGlobalVTPool::CGlobalVTPool() { VideoPool().AddHandle(); }
CGlobalVTPool::~CGlobalVTPool() { VideoPool().DropHandle(); }

CVideoTarget* CGlobalVTPool::new_object() {
  return VideoPool().Take([] { return new CVideoTarget(new CVideoFrameInfos()); },
                          [](CVideoTarget& t) { t.ResetForReuse(); });
}

bool CGlobalVTPool::delete_object(CVideoTarget* target) { return VideoPool().Give(target); }
FramePoolCounters CGlobalVTPool::Counters() { return VideoPool().Counters(); }
void CGlobalVTPool::ReleaseIdle() { VideoPool().ReleaseIdle(); }

CGlobalATPool::CGlobalATPool() { AudioPool().AddHandle(); }
CGlobalATPool::~CGlobalATPool() { AudioPool().DropHandle(); }

CAudioTarget* CGlobalATPool::new_object() {
  return AudioPool().Take([] { return new CAudioTarget(); }, ResetAudioTarget);
}

bool CGlobalATPool::delete_object(CAudioTarget* target) { return AudioPool().Give(target); }
FramePoolCounters CGlobalATPool::Counters() { return AudioPool().Counters(); }
void CGlobalATPool::ReleaseIdle() { AudioPool().ReleaseIdle(); }
