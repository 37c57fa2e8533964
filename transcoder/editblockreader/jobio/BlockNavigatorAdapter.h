#pragma once

// The block navigator as the backup plumbing reads it.

#include "ftp/jobio/BlockInterfaces.h"
#include "transcoder/editblockreader/BlockNavigator.h"

namespace VrkEditBlockReader {

// Does not own the navigator, which must outlive it.
class BlockNavigatorAdapter : public qvn::jobio::IBlockNavigator {
 public:
  explicit BlockNavigatorAdapter(VrkEditBlockReader::IBlockNavigator& navigator) : m_navigator(navigator) {}

  // One frame of the requested kinds (1 video, 2 audio) added to the
  // container; a navigator result code, the container untouched unless 0.
  std::int32_t ReadNextSample(zok::ISampleContainer& container, const std::vector<int>& essenceKinds,
                              std::int32_t nSelectionMode) override;
  std::uint32_t GetPictureCountPerSample() const override { return m_navigator.GetFieldsPerRecord(); }
  bool IsProgressive() const override { return m_navigator.IsFrameAccessible(); }
  std::shared_ptr<const zok::IAudioParameters> GetAudioParameters() const override {
    return m_navigator.MakeAudioParameters();
  }
  qvn::media::OvxVideoCodec GetBlockVideoCodec() const override { return m_navigator.GetEssenceType(); }

 private:
  VrkEditBlockReader::IBlockNavigator& m_navigator;
};

}  // namespace VrkEditBlockReader
