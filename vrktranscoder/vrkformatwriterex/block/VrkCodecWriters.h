#pragma once

// Codec writers of the block format. Each template takes its base (the local
// block-file writer or the server FTP writer) and needs of it: CommitInfo,
// SetStartPosition, AddPosition and HasOpenTarget.

#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"
#include "zok/core/anc/private_anc.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace vrkblock {

inline std::int32_t RoundedMbit(std::int32_t bitsPerSecond) {
  return static_cast<std::int32_t>(std::lround(bitsPerSecond / 1000000.0));
}

// Gathers the elements of the video channels of one position; refuses what
// would not fit the buffer sized at Initialize.
class ElementGatherer {
 public:
  void Reserve(std::size_t bytes) {
    m_buffer.assign(bytes, 0);
    m_used = 0;
  }
  bool Add(const std::uint8_t* data, std::size_t size) {
    if (size > m_buffer.size() - m_used) return false;
    if (size) std::memcpy(m_buffer.data() + m_used, data, size);
    m_used += size;
    return true;
  }
  const std::uint8_t* Data() const { return m_buffer.data(); }
  std::size_t Used() const { return m_used; }
  void Reset() { m_used = 0; }
  void Release() {
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_used = 0;
  }

 private:
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_used = 0;
};

}  // namespace vrkblock

// IMX (MPEG-2 intra, D-10) pictures, one per position.
template <class Base>
class BaseIMXVrkWriter : public Base {
 public:
  template <class... Args>
  explicit BaseIMXVrkWriter(Args&&... args) : Base(std::forward<Args>(args)...) {}
  ~BaseIMXVrkWriter() override { CloseWriter(); }

  int Initialize(const WriterInit& init) override {
    this->ReportWriterInit(init);
    this->m_nVideoSystem = init.videoSystem;
    this->m_startTimecode = init.startTimecode;
    this->m_nVideoChannels = init.videoChannels < 1 ? 1 : init.videoChannels;
    m_nFieldsPerPicture = init.videoSystem < 6 ? 2 : 1;
    this->m_nAspectRatio = init.aspectRatio;
    for (BlockVideoInfo& v : this->m_video) {
      v = BlockVideoInfo{};
      v.nFormat = init.videoSystem < 6 ? 4 : 3;
      v.nWidth = init.width;
      v.nHeight = init.height;
      v.nFieldCount = static_cast<std::int32_t>(m_nFieldsPerPicture);
    }
    this->SetupAudio(init.audioChannels, init.videoSystem);
    if (!this->InitVrkMetadata(init)) return -1;
    VrkMXFInfoEx& info = this->Info();
    info.m_nVideoSystem = init.videoSystem;
    info.m_nVideoBitrate = vrkblock::RoundedMbit(init.bitRate);
    info.m_byNumberOfAudioTracks = static_cast<std::uint8_t>(this->AudioSlots() / 4);
    info.m_nAspectRatio = init.aspectRatio == 3 ? 3 : 2;
    info.m_nProgressive = (info.m_nVideoLayout == 3 || init.videoSystem > 5) ? 1 : 0;
    info.m_byNumberOfVideos = static_cast<std::uint8_t>(this->m_nVideoChannels);
    info.m_nVideoType = init.videoSystem < 6 ? 4 : 3;
    info.m_nVideoStandard = init.height < 720 ? (init.videoSystem == 3 ? 2 : 1) : init.height < 1080 ? 3 : 4;
    info.m_nVideoFlag = (init.codecFlags & 1) ? 1 : 0;
    info.m_nStoredWidth = init.width;
    info.m_nStoredHeight = init.height;
    if (this->CommitInfo(info) != 0) return -1;
    this->SetStartPosition(static_cast<std::uint32_t>(info.m_nIn));
    if (this->m_nVideoChannels > 1)
      m_gather.Reserve(static_cast<std::size_t>(this->m_nVideoChannels) *
                       ((init.height < 720 ? 250000u : 1048576u) + 16384u));
    m_nElements = 0;
    this->m_nFieldsWritten = 0;
    return 0;
  }

  // Server pictures carry zero padding behind the essence.
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                      std::uint32_t count) override {
    if (picture && size) zok::SkipVrkPrivateData(picture, size);
    while (size > 0 && picture[size - 1] == 0) --size;
    return WriteVideoFrameEx(picture, size, channels, samples, count);
  }

  int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samples,
                        std::uint32_t count) override {
    const int a = this->AddAudioSamples(channels, count, samples);
    if (a != 0) return a;
    if (this->m_pAncillary && this->m_pAncillary->GetDataSize() != 0) {
      const std::uint32_t before = this->m_pAncillary->GetDataSize();
      this->m_pAncillary->Append(picture, size);
      picture = this->m_pAncillary->GetInnerBuffer();
      size = before + size;
    }
    return WriteIMXFrame(picture, size, false);
  }

  void CloseWriter() override {
    Base::CloseWriter();
    m_gather.Release();
  }

 protected:
  int WriteIMXFrame(const std::uint8_t* picture, std::uint32_t size, bool skipAudio) {
    this->m_video[m_nElements].nSize = static_cast<std::int32_t>(size);
    if (this->m_nVideoChannels > 1 && !m_gather.Add(picture, size)) {
      LOG4CXX_ERROR(WriterLogger(), "BaseIMXVrkWriter::WriteIMXFrame: picture of " << size
                                                                                   << " bytes does not fit the buffer");
      m_nElements = 0;
      m_gather.Reset();
      return -1;
    }
    if (++m_nElements < static_cast<std::uint32_t>(this->m_nVideoChannels)) return 0;
    const std::uint8_t* data = this->m_nVideoChannels > 1 ? m_gather.Data() : picture;
    const std::size_t bytes = this->m_nVideoChannels > 1 ? m_gather.Used() : size;
    std::uint32_t audioCount = 0;
    std::size_t audioBytes = 0;
    const std::uint8_t* audio = nullptr;
    if (this->AudioSlots() != 0) {
      if (!skipAudio) this->PrepareAudioFields(m_nFieldsPerPicture);
      audioCount = m_nFieldsPerPicture;
      audioBytes = static_cast<std::size_t>(this->m_audio1.nSize) +
                   (audioCount == 2 ? static_cast<std::size_t>(this->m_audio2.nSize) : 0);
      audio = this->m_pAudio->outputBuffer.data();
    }
    const std::uint32_t r = this->AddPosition(static_cast<std::uint32_t>(this->m_nVideoChannels), data, bytes,
                                              audioCount, audio, audioBytes);
    this->m_nFieldsWritten += m_nFieldsPerPicture;
    m_nElements = 0;
    m_gather.Reset();
    if (r != 0) {
      LOG4CXX_ERROR(WriterLogger(), "BaseIMXVrkWriter::WriteIMXFrame: FAILED to Write IMX Frame ! - " << r);
      return static_cast<int>(r);
    }
    return 0;
  }

  std::uint32_t m_nElements = 0;
  vrkblock::ElementGatherer m_gather;
  std::uint32_t m_nFieldsPerPicture = 2;
};
