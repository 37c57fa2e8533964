/*
 * Picks the video and audio readers for a codec and joins them in one block reader.
 */
#include "transcoder/editblockreader/BlockReader.h"

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/block/BlockFormat.h"

namespace VrkEditBlockReader {

// Members go in reverse order: the blocks first, then the audio reader,
// then the video reader.
CBlockReader::~CBlockReader() = default;

// Reads the front block, so a block must be held before this is called.
std::uint32_t CBlockReader::GetVideoFormatWord() const { return FormatWordFromDescriptor(*m_manager.Front().descriptor); }

std::unique_ptr<CBlockReader> CreateBlockReader(qvn::media::OvxVideoCodec codec) {
  std::unique_ptr<IBlockVideoReader> video;
  // The two choices are independent: low-resolution MJPEG pairs the intra video reader with MPEG
  // audio, and long-GOP video uses PCM.
  if (codec == qvn::media::OvxVideoCodec::kXdcamHd)
    video = std::make_unique<GopBlockVideoReader>();
  else
    video = std::make_unique<IntraBlockVideoReader>();
  std::unique_ptr<IBlockAudioReader> audio;
  if (codec == qvn::media::OvxVideoCodec::kMjpegLowRes)
    audio = std::make_unique<MpegAudioBlockReader>();
  else
    audio = std::make_unique<PCMAudioBlockReader>();
  return std::make_unique<CBlockReader>(std::move(video), std::move(audio));
}

}  // namespace VrkEditBlockReader
