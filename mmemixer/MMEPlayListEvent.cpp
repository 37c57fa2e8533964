/*
 * Implements the playlist events that steer a mixer at the end of an edit, and the factory that
 * makes events by class name. An event holds a borrowed mixer pointer, a type and a value; the
 * repeat counter lives in the mixer, so PrepareRepeat, IsRepeatDone and Execute judge the same
 * count. Only Execute changes that count. The factory clones stored prototypes, and a mutex guards
 * its map.
 */
#include "mmemixer/MMEPlayListEvent.h"

#include <cstdint>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include <cxxabi.h>

namespace {

// Forward play: another iteration follows while the counter is below value - 1
// (in 64 bits: a value read from a playlist may be any int).
bool IterationsLeft(int nCount, int nValue) {
  // With value 3, counts 0 and 1 give true and 2 gives false: two jumps back, three plays in all.
  // Values of 1 or less never repeat from count 0.
  return static_cast<int64_t>(nCount) < static_cast<int64_t>(nValue) - 1;
}

}  // namespace

// The copy points to the same mixer, which the event does not own; the caller owns the copy.
IMMEMixerEvent* CMMEPlayListEvent::Clone() const { return new CMMEPlayListEvent(m_pMixer, m_nType, m_nValue); }

std::istream& CMMEPlayListEvent::Read(std::istream& is) {
  int nType = 0;
  if (!(is >> nType)) return is;
  int nValue = m_nValue;
  is >> std::ws;
  // For the text "2", reading the type already reaches the end, and skipping spaces there can set
  // the fail bit. Clearing to the end bit alone lets the caller see success.
  if (is.eof()) {
    if (is.bad()) return is;
    is.clear(std::ios::eofbit);
  } else if (!(is >> nValue)) {
    return is;
  }
  // Both members change only here, so "2 x" fails without leaving a new type beside an old value.
  m_nType = nType;
  m_nValue = nValue;
  return is;
}

std::ostream& CMMEPlayListEvent::Write(std::ostream& os) const { return os << m_nType << ' ' << m_nValue; }

int CMMEPlayListEvent::Execute() {
  IMMEPlaylistEventTarget* m = m_pMixer;
  if (m == nullptr) return 0;
  switch (m_nType) {
    case kRepeat: {
      const int nEdit = m->GetCurrentEditId();
      // Backward play uses up the iterations counted forward: a count of 2 gives two jumps to the
      // edit's end, then the event lets go.
      if (m->IsPlayingBackward()) {
        if (m->GetRepeatCount() > 0) {
          m->SetRepeatCount(m->GetRepeatCount() - 1);
          m->SetNextPlayPosition(m->GetEditEndTime(nEdit));
          return 1;
        }
      } else if (IterationsLeft(m->GetRepeatCount(), m_nValue)) {
        if (!m->IsRepeating()) {
          m->SetRepeatCount(0);
          m->SetRepeating(true);
        }
        m->SetRepeatCount(m->GetRepeatCount() + 1);
        m->SetNextPlayPosition(m->GetEditStartTime(nEdit));
        return 1;
      }
      // Iterations used up: the counter starts afresh for the next repeat, and 0 tells the caller
      // that no jump was made.
      m->SetRepeatCount(0);
      m->SetRepeating(false);
      return 0;
    }
    case kPause:
      m->SetState(kStatePause);
      return 1;
    case kNextEdit: {
      const bool bBackward = m->IsPlayingBackward();
      const int nCurrent = m->GetCurrentEditId();
      const int nEdit = bBackward ? m->GetPreviousEditId(nCurrent) : m->GetNextEditId(nCurrent);
      if (nEdit == -1) return 0;
      m->SetCurrentEditId(nEdit);
      // The state is read before the position is set and put back after it, so the jump itself
      // leaves the mixer's state as it was.
      const int nState = m->GetState();
      m->SetNextPlayPosition(bBackward ? m->GetEditEndTime(nEdit) : m->GetEditStartTime(nEdit));
      m->SetState(nState);
      return 1;
    }
    default:
      return 0;
  }
}

int CMMEPlayListEvent::PrepareRepeat() {
  IMMEPlaylistEventTarget* m = m_pMixer;
  if (m_nType != kRepeat || m == nullptr) return 0;
  if (m->IsPlayingBackward()) {
    if (m->GetRepeatCount() <= 0) return 0;
    m->SetRepeatOffset(m->GetEditEndTime(m->GetCurrentEditId()));
  } else {
    // The count stays untouched here; Execute counts the iteration when it makes the jump.
    if (!IterationsLeft(m->GetRepeatCount(), m_nValue)) return 0;
    m->SetRepeatOffset(0.0);
  }
  m->SetRepeatOffsetPending(true);
  return 1;
}

int CMMEPlayListEvent::IsRepeatDone() {
  if (m_nType != kRepeat) return 1;
  IMMEPlaylistEventTarget* m = m_pMixer;
  if (m == nullptr) return 1;
  if (m->IsPlayingBackward()) return m->GetRepeatCount() <= 0 ? 1 : 0;
  return IterationsLeft(m->GetRepeatCount(), m_nValue) ? 0 : 1;
}

int CMMEMixerEventFactory::Register(const std::string& sClassName, IMMEMixerEvent* pPrototype) {
  if (pPrototype == nullptr) return 0;
  std::shared_ptr<IMMEMixerEvent> p(pPrototype);
  std::shared_ptr<IMMEMixerEvent> previous;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // The replaced prototype is moved out and dies after the lock is released, so its destructor
    // never runs under the mutex.
    previous = std::exchange(m_prototypes[sClassName], std::move(p));
  }
  return 0;
}

IMMEMixerEvent* CMMEMixerEventFactory::Create(const std::string& sClassName) {
  std::shared_ptr<IMMEMixerEvent> p;
  {
    std::lock_guard<std::mutex> g(m_lock);
    const auto it = m_prototypes.find(sClassName);
    if (it == m_prototypes.end()) return nullptr;
    // The shared pointer keeps the prototype alive while it is cloned outside the lock, even if
    // Register replaces it meanwhile.
    p = it->second;
  }
  return p->Clone();
}

void CMMEMixerEventFactory::Dump(std::ostream& os) {
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto& entry : m_prototypes) os << entry.first << '\n';
}

Interface::IMMEMixerEventFactory& MixerEventFactory() {
  struct Holder {
    // The factory member is constructed before this body runs, and the static Holder is
    // initialised once even with several threads calling.
    Holder() { factory.Register("CMMEPlayListEvent", new CMMEPlayListEvent(nullptr, CMMEPlayListEvent::kPause, 1)); }
    CMMEMixerEventFactory factory;
  };
  static Holder holder;
  return holder.factory;
}

std::string MixerEventClassName(const IMMEMixerEvent& event) {
  const char* mangled = typeid(event).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled != nullptr ? demangled : mangled;
  // The demangler allocates its result with malloc, so it is freed here after the copy; freeing
  // null does nothing.
  std::free(demangled);
  return name;
}
