/*
 * Joins block storage with codec-specific reading behind one interface. Blocks enter through
 * ProcessBlock and stay in the manager until FlushBlock; sample and layout calls pass that same
 * manager to the video or audio reader, which finds the bytes or descriptor it needs. The readers
 * are chosen at construction and stay fixed, so one object serves one codec. Layout answers depend
 * on held blocks, so a block has to be accepted before they are asked for.
 */
#pragma once

// The reader of one server clip: a block manager, the video reader and the
// audio reader its codec needs.

#include "transcoder/editblockreader/AudioBlockReader.h"
#include "transcoder/editblockreader/BlockManager.h"
#include "transcoder/editblockreader/VideoBlockReader.h"
#include "mediavocab/vrkcommon/EditBlockReader.h"

#include <memory>

namespace VrkEditBlockReader {

class CBlockReader : public IBlockReader {
 public:
  // Takes sole ownership of both readers. Neither may be null, as the calls below use them
  // unchecked.
  CBlockReader(std::unique_ptr<IBlockVideoReader> video, std::unique_ptr<IBlockAudioReader> audio)
      : m_video(std::move(video)), m_audio(std::move(audio)) {}
  ~CBlockReader() override;

  std::int32_t ProcessBlock(IBlock* block) override { return m_manager.ProcessBlock(block); }
  std::int32_t GetVideoSample(std::uint32_t field, zok::IBuffer& picture, zok::IBuffer& privateData,
                              std::int32_t channel, std::uint8_t record) override {
    // The manager is passed on each call, so the video reader always works on the blocks held at
    // that moment.
    return m_video->GetVideoSample(m_manager, field, picture, privateData, channel, record);
  }
  std::int32_t GetAudioSample(std::uint32_t field, zok::IBuffer& audio) override {
    return m_audio->GetAudioSample(m_manager, field, audio);
  }
  std::int32_t FlushBlock(std::uint32_t minField) override { return m_manager.FlushBlock(minField); }
  std::uint32_t GetFirstField() const override { return m_manager.GetFirstField(); }
  std::uint32_t GetEndField() const override { return m_manager.GetEndField(); }
  // An intra reader returns the field itself; the GOP reader returns the first field of the GOP
  // that holds it.
  std::uint32_t GetReferenceField(std::uint32_t field) const override { return m_video->GetReferenceField(m_manager, field); }
  // 0 means the block has no field element for this field.
  std::uint64_t GetTodTimecode(std::uint32_t field) const override { return m_video->GetTodTimecode(m_manager, field); }
  std::uint64_t GetUserTimecode(std::uint32_t field) const override { return m_video->GetUserTimecode(m_manager, field); }
  std::int32_t GetAspectRatio() const override { return m_video->GetAspectRatio(m_manager); }
  qvn::media::OvxVideoCodec GetEssenceType() const override { return m_video->GetEssenceType(m_manager); }
  std::int32_t GetAudioChannelCodec(std::uint32_t channel) const override {
    return m_audio->GetAudioChannelCodec(m_manager, channel);
  }
  bool IsMultiChannel() const override { return m_video->IsMultiChannel(m_manager); }
  bool IsDualLink() const override { return m_video->IsDualLink(m_manager); }
  bool IsFrameAccessible() const override { return m_video->IsFrameAccessible(m_manager); }
  std::uint8_t GetRecordCount() const override { return m_video->GetRecordCount(m_manager); }
  std::uint8_t GetChannelCount() const override { return m_video->GetChannelCount(m_manager); }
  // Blocks without channels are refused, so the divisor is never 0.
  std::uint8_t GetRecordsPerField() const override {
    const std::uint8_t channels = GetChannelCount();
    // The record count covers all channels: 4 records over 2 channels give 2 per field.
    return channels == 0 ? 0 : static_cast<std::uint8_t>(GetRecordCount() / channels);
  }
  std::uint8_t GetFieldsPerRecord() const override { return m_video->GetFieldsPerRecord(m_manager); }
  std::int32_t GetVideoSystem() const override { return m_video->GetVideoSystem(m_manager); }
  std::int32_t GetPictureFormat() const override { return m_video->GetPictureFormat(m_manager); }
  std::uint8_t GetAudioChannelCount() const override { return m_audio->GetAudioChannelCount(m_manager); }
  std::uint32_t GetFieldsPerPicture() const override { return m_video->GetFieldsPerPicture(m_manager); }
  // Gives 1 or 0 as a number, and the navigator compares it with 1.
  std::int32_t IsFrameCoded() const override { return m_video->IsFrameCoded(m_manager); }
  std::pair<std::uint32_t, std::uint32_t> GetPictureSize() const override { return m_video->GetPictureSize(m_manager); }
  std::uint8_t GetCodecVariant() const override { return m_video->GetCodecVariant(m_manager); }
  std::uint32_t GetVideoFormatWord() const override;

  // Lets the navigator see that every block has been flushed before it asks for the layout.
  const CBlockManager& GetManager() const { return m_manager; }

 private:
  std::unique_ptr<IBlockVideoReader> m_video;
  std::unique_ptr<IBlockAudioReader> m_audio;
  CBlockManager m_manager;
};

// The GOP reader for 31 (long-GOP MPEG-2), else the intra reader; MPEG audio
// for 14, else PCM.
std::unique_ptr<CBlockReader> CreateBlockReader(qvn::media::OvxVideoCodec codec);

}  // namespace VrkEditBlockReader
