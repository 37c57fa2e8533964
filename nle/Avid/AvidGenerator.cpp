/*
 * Takes the process-wide mutex, then hands the call to the generator in m_impl, which holds the
 * AAF file and its state. The order Initialize, building operations, SaveToBuffer is checked by
 * that generator, not here.
 */
#include "nle/Avid/AvidGenerator.h"

#include <mutex>

namespace nle::avid {

// Not recursive: no facade operation calls another.
std::mutex& GeneratorMutex() {
  static std::mutex mutex;
  return mutex;
}

CVrkNLEAvidGenerator::CVrkNLEAvidGenerator() {
  std::lock_guard lock(GeneratorMutex());
  // Built in the body, not in the initializer list, because an initializer would run before the
  // lock is taken.
  m_impl = std::make_unique<CVrkNLEAvidGeneratorImpl>();
}

CVrkNLEAvidGenerator::~CVrkNLEAvidGenerator() {
  std::lock_guard lock(GeneratorMutex());
  // Reset by hand: left to the member's own destruction, the generator would be released after the
  // lock had gone.
  m_impl.reset();
}

void CVrkNLEAvidGenerator::Initialize() {
  std::lock_guard lock(GeneratorMutex());
  m_impl->Initialize();
}

int CVrkNLEAvidGenerator::CreateClipMobs(AvidNLEInfos* clip) {
  std::lock_guard lock(GeneratorMutex());
  return m_impl->CreateClipMobs(clip);
}

int CVrkNLEAvidGenerator::CreateGroupMobs(AvidGroupRecord* group, std::vector<AvidNLEInfos*>* clips) {
  std::lock_guard lock(GeneratorMutex());
  return m_impl->CreateGroupMobs(group, clips);
}

int CVrkNLEAvidGenerator::CreateCompositionMob(std::vector<AvidNLEInfos*>* clips, std::vector<AvidGroupRecord*>* groups,
                                               CVrkNLETimeLineManager* timeline, const sTimeLineInfo* info) {
  std::lock_guard lock(GeneratorMutex());
  return m_impl->CreateCompositionMob(clips, groups, timeline, info);
}

void CVrkNLEAvidGenerator::SaveToBuffer(std::unique_ptr<uint8_t[]>& buffer, uint32_t& size) {
  std::lock_guard lock(GeneratorMutex());
  m_impl->SaveToBuffer(buffer, size);
}

}  // namespace nle::avid
