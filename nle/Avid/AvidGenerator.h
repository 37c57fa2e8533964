#pragma once

// The facade the Avid processor holds: it owns one generator and runs each
// of its operations under one process-wide lock, so that at most one AAF
// generator call runs at a time in the process, whichever processor and
// thread it comes from.

#include <cstdint>
#include <memory>
#include <mutex>

#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {

// Serialises every AAF generator call in the process.
std::mutex& GeneratorMutex();

class CVrkNLEAvidGenerator {
 public:
  // Constructs the generator under the lock (NLEStatus 25835 when the
  // library cannot be loaded).
  CVrkNLEAvidGenerator();
  ~CVrkNLEAvidGenerator();
  CVrkNLEAvidGenerator(const CVrkNLEAvidGenerator&) = delete;
  CVrkNLEAvidGenerator& operator=(const CVrkNLEAvidGenerator&) = delete;

  // Each forwards to the generator's operation of the same name; an
  // exception releases the lock and passes unchanged.
  void Initialize();
  int CreateClipMobs(AvidNLEInfos* clip);
  int CreateGroupMobs(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips);
  int CreateCompositionMob(std::vector<AvidNLEInfos*>* clips, std::vector<AvidGroupRecord*>* groups,
                           CVrkNLETimeLineManager* timeline, const sTimeLineInfo* info);
  void SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& size);

 private:
  std::unique_ptr<CVrkNLEAvidGeneratorImpl> m_impl;
};

}  // namespace nle::avid
