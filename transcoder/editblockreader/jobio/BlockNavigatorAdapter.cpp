/*
 * Reads one frame into a container of its own and hands its video, ancillary, metadata and audio
 * samples to the caller's container once the read has succeeded.
 */
#include "transcoder/editblockreader/jobio/BlockNavigatorAdapter.h"

namespace VrkEditBlockReader {

std::int32_t BlockNavigatorAdapter::ReadNextSample(zok::ISampleContainer& container,
                                                   const std::vector<int>& essenceKinds, std::int32_t nSelectionMode) {
  auto frame = zok::CreateSampleContainer();
  const std::int32_t code = m_navigator.GetFrame(frame, essenceKinds, nSelectionMode);
  // Nothing has been added yet, so the caller's container stays as it was.
  if (code != 0) return code;
  container.AddSampleList(frame->GetVideoSampleList(nullptr, nullptr));
  container.AddSampleList(frame->GetAncillarySampleList(nullptr, nullptr));
  container.AddSampleList(frame->GetMetadataSampleList());
  container.AddSampleList(frame->GetAllAudioSamples());
  return 0;
}

}  // namespace VrkEditBlockReader
