#pragma once

// P2 card clips through the MXF toolkit: the toolkit's P2 shot writes the
// clip's OP-Atom video and audio files and its clip XML; the writer adds the
// thumbnail. The target path names the clip (0001AB.MXF), normally inside
// the card's CONTENTS/CLIP folder, and gives the card root.

#include "mediavocab/codec/AVCIntraHelper.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"
#include "vrktranscoder/vrkformatwriterex/target/FrameFormatWriter.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace P2Writer {
struct ClipTarget {
  std::string cardRoot;  // ends with "/" ("./" for a bare name)
  std::string clipName;  // upper case
  bool valid = false;
};
// The clip and card root of a target path (already mapped to Linux).
ClipTarget ClipTargetOf(const std::string& path);
// Samples of silence for a frame without any, by video system (FRAME counts from 1).
std::uint32_t SilenceSamples(std::uint8_t videoSystem, std::int64_t frame);
// The DVCPRO P2 format of a bit rate and video system.
std::int32_t DvcproFormat(std::int32_t bitRate, std::uint8_t videoSystem);
// The AVC-Intra helper's format index (-1: no P2 format) and its P2 format code.
std::int32_t AvcIntraHelperIndex(std::int32_t bitRate, std::uint8_t videoSystem);
std::int32_t AvcIntraP2Format(std::int32_t helperIndex);
// A 24-bit bottom-up BMP of PIXELS (rows of WIDTH x 3 bytes, each padded to 4).
std::vector<std::uint8_t> Bitmap(const std::uint8_t* pixels, int width, int height);
}  // namespace P2Writer

// One stream of a shot as the toolkit sees it.
class mxf_stream_task : public qvn::platform::mxftk::I_essence_stream_task {
 public:
  mxf_stream_task(bool video, std::int32_t essenceKind, std::uint32_t bits, CMXFTKSDKLoader* loader);
  ~mxf_stream_task() override;
  bool is_clip_wrapped() override { return false; }
  bool accepts_stream(std::int32_t) override { return true; }
  std::int32_t stream_count() override { return 1; }
  void get_stream_info(std::int32_t, std::int32_t& kind, bool& isVideo, std::int32_t& extra) override;
  qvn::platform::mxftk::IMxfAes3AudioEssenceDescriptor* get_audio_mxf_file_descriptor(std::int32_t) override;
  std::shared_ptr<qvn::platform::mxftk::IMxfAncDataEssenceDescriptor> get_data_mxf_file_descriptor(std::int32_t) override {
    return nullptr;
  }
  std::uint32_t max_packet_size(std::int32_t) override { return 0; }
  std::int32_t reserved_query(std::int32_t, std::int32_t, std::int32_t) override { return 0; }
  std::uint32_t stream_size(std::int32_t) override { return 0; }
  std::int64_t duration() override { return 0; }

 private:
  bool m_bVideo;
  std::int32_t m_nKind;
  std::uint32_t m_nBits;
  CMXFTKSDKLoader* m_pLoader;
  std::unique_ptr<qvn::platform::mxftk::IMxfAes3AudioEssenceDescriptor> m_pDescriptor;
};

class CP2WriterTrimlock : public CVrkFormatWriter {
 public:
  using Sleep = std::function<void(std::chrono::milliseconds)>;

  explicit CP2WriterTrimlock(bool audio24, std::shared_ptr<IVrkFormatDataWriterFactory> factory = nullptr);
  ~CP2WriterTrimlock() override;

  int Open(const std::string& path) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;
  void SetThumbnail(const std::uint8_t* pixels, int width, int height, int) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
  virtual void WriteDefaultThumbnail();

  const std::string& CardRoot() const { return m_sCardRoot; }
  const std::string& ClipName() const { return m_sClipName; }
  std::uint64_t OwnerId() const { return m_nOwnerId; }
  // Test seams: the toolkit loader and the wait between tries.
  void SetLoader(CMXFTKSDKLoader* loader) { m_pLoader = loader ? loader : &CMXFTKSDKLoader::Instance(); }
  void SetSleep(Sleep sleep) { m_sleep = std::move(sleep); }

  static constexpr int kTries = 100;

 protected:
  // The shared start: false after reporting.
  bool InitializeShot(const WriterInit& init, std::int32_t p2Format, std::int32_t essenceKind);
  void ReportError(const std::string& text);

 private:
  int WriteStream(qvn::platform::mxftk::I_essence_stream_task* task, const std::uint8_t* data, std::uint32_t size,
                  const char* what);
  void ReleaseTasks();

  std::string m_sPath;
  std::string m_sCardRoot = "./";
  std::string m_sClipName;
  std::unique_ptr<qvn::platform::mxftk::IP2Shot> m_pShot;
  std::uint64_t m_nOwnerId = 0;
  std::unique_ptr<mxf_stream_task> m_pVideo;
  std::array<std::unique_ptr<mxf_stream_task>, 4> m_audio;
  std::uint32_t m_nBits;
  std::array<std::vector<std::uint8_t>, 4> m_pcm;
  std::vector<std::uint8_t> m_silence;
  std::int64_t m_nFrames = 0;
  std::uint8_t m_nVideoSystem = 3;
  CMXFTKSDKLoader* m_pLoader;
  Sleep m_sleep;
};

class CP2DVCProWriterTrimlock : public CP2WriterTrimlock {
 public:
  explicit CP2DVCProWriterTrimlock(bool audio24, std::shared_ptr<IVrkFormatDataWriterFactory> factory = nullptr)
      : CP2WriterTrimlock(audio24, std::move(factory)) {}
  int Initialize(const WriterInit& init) override;
};

class CP2AVCIWriterTrimlock : public CP2WriterTrimlock {
 public:
  explicit CP2AVCIWriterTrimlock(bool audio24, std::shared_ptr<IVrkFormatDataWriterFactory> factory = nullptr)
      : CP2WriterTrimlock(audio24, std::move(factory)) {}
  int Initialize(const WriterInit& init) override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                      std::uint32_t samplesPerChannel, std::uint32_t channelCount) override;

 private:
  CVrkAVCIntraHelper m_helper;
  std::int32_t m_nFormatIndex = 22;
  std::vector<std::uint8_t> m_scratch;
  bool m_bFirst = true;
};

// Adds the P2 writers to a writer constructor table.
void AddP2WriterConstructors(CWriterConstructorTable& table);
