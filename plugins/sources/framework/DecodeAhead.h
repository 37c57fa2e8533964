#pragma once

// The frames a navigator has read after the one its caller took and whose
// decodes run on their slots' workers, the next one first. A slot type has
// `std::unique_ptr<CDecodeWorker> worker` and `readResult` (0 when its
// frame was read); the navigator owns N + 1 slots, one for the caller.

#include <algorithm>
#include <memory>

#include "plugins/sources/framework/DecodeWorker.h"

template <class Slot, int N>
class CDecodeAhead {
 public:
  int Count() const { return m_count; }
  bool Empty() const { return m_count == 0; }

  // Takes the next frame off the queue; not Empty.
  Slot& Pop() {
    Slot* next = m_slots[0];
    std::copy(m_slots + 1, m_slots + m_count, m_slots);
    m_slots[--m_count] = nullptr;
    return *next;
  }

  // Queues SLOT behind the others, its worker started first; false when no
  // worker could be had.
  bool Push(Slot& slot, const char* workerName) {
    if (!slot.worker) {
      auto worker = std::make_unique<CDecodeWorker>(workerName);
      if (!worker->Start()) return false;
      slot.worker = std::move(worker);
    }
    m_slots[m_count++] = &slot;
    return true;
  }

  // Starts frames while fewer than N are ahead and ALLOWED() holds: START
  // reads and posts a free slot's frame, false when it could not. Nothing is
  // read past a failed read; BUSY is the slot the caller is about to take.
  template <class Allowed, class Start>
  void Fill(Slot (&slots)[N + 1], const Slot* busy, Allowed allowed, Start start) {
    while (m_count < N && allowed()) {
      if (m_count > 0 && m_slots[m_count - 1]->readResult != 0) return;
      Slot* free = nullptr;
      for (Slot& slot : slots) {
        const bool queued = std::find(m_slots, m_slots + m_count, &slot) != m_slots + m_count;
        if (&slot != busy && !queued) free = &slot;
      }
      if (free == nullptr || !start(*free)) return;
    }
  }

  // Empties the queue once the posted decodes have run; the number of its
  // frames that were read, for a reader to step back over.
  int Drop() {
    int read = 0;
    for (int i = 0; i < m_count; ++i) {
      Slot* ahead = m_slots[i];
      if (ahead->worker) ahead->worker->Wait();
      if (ahead->readResult == 0) ++read;
      m_slots[i] = nullptr;
    }
    m_count = 0;
    return read;
  }

 private:
  Slot* m_slots[N] = {};
  int m_count = 0;
};
