#pragma once

// Common base of the writers of the maker's block format: clip information
// filled before the first block, writer settings, audio into 24-bit field
// blocks, ancillary packets and server-native frames split per sample.

#include "formathandlers/audio/AudioHelpers.h"
#include "formathandlers/handlers/BlockInfo.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkWriterSettings.h"
#include "zok/core/media/buffer.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

class CVrkDataHandler : public CVrkFormatWriter {
 public:
  // Local date of the short-IN timecodes of a fresh clip.
  using LocalDate = std::function<std::tm()>;

  CVrkDataHandler(const VrkWriterSettings* settings, VrkMXFInfoEx* info, std::int32_t fileFormat);
  ~CVrkDataHandler() override;

  int Open(const std::string&) override { return 0; }
  int MapAudioChannelCount(int channels) override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override { SetInOut(m_nIn, m_nIn + length); }
  int WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  virtual bool InitVrkMetadata(const WriterInit& init);

  VrkMXFInfoEx& Info() { return *m_pInfo; }
  const VrkWriterSettings& Settings() const { return m_settings; }
  VrkWriterSettings& Settings() { return m_settings; }
  std::uint32_t GetIn() const { return m_nIn; }
  std::uint32_t GetOut() const { return m_nOut; }
  void SetLocalDate(LocalDate date) { m_localDate = std::move(date); }

 protected:
  void SetupAudio(int channels, int videoSystem);
  // Slots the information leaves without a format carry PCM.
  void DefaultAudioFormats();
  int AddAudioSamples(float** channels, std::uint32_t channelCount, std::uint32_t samples);
  int BuildAudioFields(std::uint32_t fields);
  void ReleaseAudioConverter() { m_pAudio.reset(); }
  void PrepareClipInfo();
  void MuxAncillary(const zok::ISampleContainer::AncillarySamples& samples,
                    const std::shared_ptr<const zok::IVideoSample>& video);
  void UpdateClipPositions(std::uint32_t duration);
  std::uint32_t AudioSlots() const { return m_pAudio ? m_pAudio->slots : 0; }
  // The audio of the next position: server field blocks copied by
  // WriteOneFrame stand as they are; otherwise fields are built from the
  // float samples. 0, or -1 when the converter fails.
  int PrepareAudioFields(std::uint32_t fields);

  BlockAudioInfo m_audio1;
  BlockAudioInfo m_audio2;
  std::shared_ptr<AudioPCMConverter> m_pAudio;
  std::uint32_t m_nFieldsWritten = 0;
  std::uint8_t m_nVideoSystem = 0;
  VrkMXFInfoEx m_ownInfo;
  VrkMXFInfoEx* m_pInfo;
  CTimeCode m_startTimecode;
  std::uint32_t m_nIn = 0;
  std::uint32_t m_nOut = 0;
  VrkWriterSettings m_settings;
  std::shared_ptr<zok::IBuffer> m_pAncillary;
  LocalDate m_localDate;
  bool m_bServerAudioCopied = false;
};

// Sets a clip's UmID and VarID and their texts as the block writers store
// them (cut or padded to 8, ASCII or UTF-16 in the ANSI page).
void SetClipIds(VrkMXFClipInfo& clip, const std::string& umId, const std::string& varId);
