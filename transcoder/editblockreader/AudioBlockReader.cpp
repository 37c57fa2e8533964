/*
 * Finds the audio that belongs to a field in the blocks held by a CBlockManager. Both readers look
 * up the block containing the field, pick audio elements from its descriptor and follow each
 * element's block delta to the block that holds the bytes. The PCM reader points the caller's
 * buffer at those bytes, while the MPEG reader appends whole frames to it. The outcome is reported
 * through status codes that tell a missing later block from a failure.
 */
#include "transcoder/editblockreader/AudioBlockReader.h"

#include "transcoder/editblockreader/BlockBytes.h"
#include "transcoder/editblockreader/EditBlockLog.h"
#include "mediavocab/vrkcommon/EditBlockReader.h"
#include "zok/core/media/buffer.h"

#include <algorithm>

namespace VrkEditBlockReader {

namespace {

constexpr std::uint32_t kSamplesPerMpegFrame = 1152;

}  // namespace

// Front throws empty_block_list_exception when no block is held, so at least one must have been
// accepted first.
std::uint8_t IBlockAudioReader::GetAudioChannelCount(const CBlockManager& m) const {
  return static_cast<std::uint8_t>(m.Front().descriptor->GetAudioGroupCount() * 4);
}

std::int32_t IBlockAudioReader::GetAudioChannelCodec(const CBlockManager& m, std::uint32_t channel) const {
  const Bavd& d = *m.Front().descriptor;
  return channel > 31 ? 0 : d.GetAudioFormat(static_cast<int>(channel));
}

std::uint32_t MpegLayer2BitRate(const std::uint8_t* p, std::uint32_t size) {
  static constexpr std::uint16_t kRates[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
  if (p == nullptr || size < 4) return 0;
  // Sync, MPEG-1, Layer II.
  if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFC) return 0;
  if (((p[2] >> 2) & 3) == 3) return 0;
  // The upper four bits select the rate. For the bytes FF FD A4 the index is 10, giving 192. Index
  // 0 (free format) and index 15 (not allowed) both give 0, which callers take as no usable
  // header.
  return kRates[p[2] >> 4];
}

std::int32_t PCMAudioBlockReader::GetAudioSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& audio) {
  try {
    const auto B = m.FindBlock(field);
    const Bavd& D = *B->descriptor;
    // PCM has one audio element per field, indexed from the block's first field: field 103 in a
    // block starting at 100 uses element 3. The count check also covers empty blocks, which
    // FindBlock returns for any later field.
    const std::uint32_t r = field - D.GetFirstField();
    const BavdAudioElement* a = r < D.GetAudioCount() ? D.GetAudioElement(static_cast<int>(r)) : nullptr;
    if (a == nullptr) {
      LOG4CXX_ERROR(EditBlockLogger(), "Failed to get Bavd Audio Elem [field=" << field << ", record=" << r << "]");
      return kFailure;
    }
    try {
      const auto holder = m.ResolveDelta(B, a->m_byBlockIndex);
      std::uint8_t* bytes = ElementBytes(*holder, holder->descriptor->GetDataStart(), a->m_dwOffset, a->m_dwSize);
      if (bytes == nullptr) return kFailure;
      // No bytes are copied, so the buffer must not be used once FlushBlock or the manager's
      // destructor has released the holding block.
      audio.Attach(bytes, a->m_dwSize, a->m_dwSize);
      return kSuccess;
    } catch (const block_not_found_exception& e) {
      LOG4CXX_INFO(EditBlockLogger(), e.what());
      return kBlockMissing;
    }
  } catch (const block_not_found_exception& e) {
    LOG4CXX_INFO(EditBlockLogger(), e.what());
    return kNothingHere;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EditBlockLogger(), e.what());
    return kFailure;
  }
}

std::int32_t MpegAudioBlockReader::GetAudioSample(const CBlockManager& m, std::uint32_t field, zok::IBuffer& audio) {
  // Frames are appended below, so data left from an earlier call has to be dropped first.
  audio.SetDataSize(0);
  const auto B = m.FindBlock(field);
  const Bavd& D = *B->descriptor;
  const Bavd& first = *m.Front().descriptor;
  const std::uint32_t k = field - D.GetFirstField();
  if (k % 2 == 1) return kSuccess;
  // Index of the frame's first picture record. With 2 simultaneous channels, 1 picture per field
  // and k = 4 it is 2 * 1 * 4 / 2 = 4. The 64-bit product cannot wrap before the range check.
  const std::uint64_t v = std::uint64_t{first.GetSimultaneousCount()} * first.GetPicturesPerField() * k / 2;
  if (v >= D.GetRecordCount()) return kFailure;
  const BavdPictureRecord* picture = D.GetPictureRecord(static_cast<int>(v));
  if (picture == nullptr || picture->m_dwAudioFrameCounter < D.GetAudioFrameBase()) return kFailure;
  // The record's counter runs on across blocks, so the base turns it into an index: counter 1005
  // with base 1000 means element 5.
  const std::uint64_t a0 = picture->m_dwAudioFrameCounter - D.GetAudioFrameBase();
  const std::uint32_t count = D.GetAudioCount();
  if (count < a0) return kFailure;
  // Counts the MPEG frames completed by this picture. A remainder of 768 plus 1920 samples is
  // 2688, which gives 2 frames; with a remainder of 0 it would be 1.
  const std::uint32_t n = (std::uint32_t{picture->m_wAudioSampleRemainder} + picture->m_wAudioSamples) / kSamplesPerMpegFrame;
  if (count < a0 + n) return kFailure;
  if (n == 0) return kSuccess;
  for (std::uint32_t i = 0; i < n; ++i) {
    const BavdAudioElement* a = D.GetAudioElement(static_cast<int>(a0 + i));
    if (a == nullptr) return kFailure;
    CBlockManager::Entry holder;
    try {
      holder = m.ResolveDelta(B, a->m_byBlockIndex);
    } catch (const block_not_found_exception&) {
      // Frames already appended are discarded, so the caller does not get part of a picture's
      // audio.
      audio.SetDataSize(0);
      return kBlockMissing;
    }
    const std::uint8_t* bytes = ElementBytes(*holder, D.GetDataStart(), a->m_dwOffset, a->m_dwSize);
    const std::uint32_t rate = MpegLayer2BitRate(bytes, bytes != nullptr ? a->m_dwSize : 0);
    if (rate == 0) {
      audio.SetDataSize(0);
      return kFailure;
    }
    const std::uint32_t frameBytes = rate * 144000 / 48000;
    // Cuts the element down to whole frames. At 192 kbit/s a frame has 576 bytes, so 1200 bytes
    // become 1152.
    const std::uint32_t t = a->m_dwSize - a->m_dwSize % frameBytes;
    if (t == 0) continue;
    const std::uint64_t need = std::uint64_t{audio.GetDataSize()} + t;
    if (need > 0xFFFFFFFFu) return kFailure;
    // The first growth reserves room for n elements of this size, so equal-sized ones that follow
    // need no further growth.
    if (audio.GetCapacity() < need)
      audio.Reserve(static_cast<std::uint32_t>(std::max<std::uint64_t>(need, std::uint64_t{t} * n)));
    audio.Append(bytes, t);
  }
  return kSuccess;
}

}  // namespace VrkEditBlockReader
