#pragma once

// OpenDML AVI files: a first RIFF "AVI " segment and, past its limit or its
// index room, RIFF "AVIX" segments; one video stream of fixed-size frames
// with its two-level index and 16-bit PCM streams beside it. Mixed into the
// IMX and the DV AVI writers.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/files/DVWriter.h"

class CAVIFileWriter {
 public:
  static constexpr std::uint64_t kFirstSegmentLimit = 0x3FC00000;
  static constexpr std::uint64_t kSegmentLimit = 0x7FC00000;
  static constexpr std::uint32_t kMaxIndexEntries = 2044;
  static constexpr std::uint32_t kSuperEntries = 1022;

  virtual ~CAVIFileWriter();

  int Open(const std::string& path, VrkCommon::IReportHandler* handler,
           const std::shared_ptr<IVrkFormatDataWriterFactory>& factory, const std::function<void(const std::string&)>& report);
  int WriteHeaders(const char* fourcc, std::uint8_t videoSystem, std::int32_t bitRate, std::int32_t width, std::int32_t height,
                   std::uint32_t frameSize, std::uint32_t channels, bool stereo);
  int WriteFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                 std::uint32_t channelCount);
  // 0, or the failure of the header rewrite (the file then keeps the
  // header it was started with).
  int Close();

  // A test hook: smaller segment limits so that "AVIX" segments come soon.
  void SetSegmentLimitsForTests(std::uint64_t first, std::uint64_t next) {
    m_nFirstLimit = first;
    m_nNextLimit = next;
  }
  std::uint32_t SegmentsClosed() const { return m_nSegments; }

 protected:
  // The "strf" of the video stream; a BITMAPINFOHEADER by default.
  virtual std::vector<std::uint8_t> AddVideoFormat(const char* fourcc, std::int32_t width, std::int32_t height,
                                                   std::uint32_t frameSize);
  std::uint32_t MicrosecondsPerFrame() const;

 private:
  struct Index {
    std::array<char, 4> chunkId{};
    std::array<char, 4> indexId{};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // offset from the base, size
    struct Super {
      std::uint64_t position;
      std::uint32_t size;
      std::uint32_t duration;
    };
    std::vector<Super> super;
    std::uint32_t segmentDuration = 0;
  };
  struct AudioStream {
    Index index;
    std::vector<std::int16_t> waiting;
    std::uint32_t channels = 1;
  };

  std::vector<std::uint8_t> FirstHeader() const;
  std::vector<std::uint8_t> AvixHeader(std::uint64_t segmentEnd) const;
  int Write(const void* data, std::uint32_t size);
  int Junk();
  int WriteAudioChunks();
  void EndSegment(bool next);

  std::unique_ptr<IVrkDataWriter> m_pWriter;
  std::uint64_t m_nSegmentStart = 0;
  std::uint64_t m_nPosition = 0;
  std::uint64_t m_nLimit = kFirstSegmentLimit;
  std::uint64_t m_nFirstLimit = kFirstSegmentLimit;
  std::uint64_t m_nNextLimit = kSegmentLimit;
  std::uint64_t m_nFirstEnd = 0;
  std::uint64_t m_nMoviList = 0;  // position of the current "movi" LIST header
  std::uint32_t m_nFirstHeaderSize = 0;
  bool m_bInAvix = false;
  std::uint32_t m_nSegments = 0;
  std::uint32_t m_nFrames = 0;
  std::uint64_t m_nAudioTotal = 0;
  std::uint32_t m_nWaiting = 0;
  Index m_video;
  std::vector<AudioStream> m_audio;
  bool m_bStereo = false;
  std::string m_sFourcc = "dvsd";
  std::uint8_t m_nVideoSystem = 3;
  std::int32_t m_nBitRate = 0;
  std::int32_t m_nWidth = 0;
  std::int32_t m_nHeight = 0;
  std::uint32_t m_nFrameSize = 0;
  std::vector<std::uint8_t> m_strf;
};

class CIMXWriter : public CVrkFormatWriter {
 public:
  using CVrkFormatWriter::CVrkFormatWriter;
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return -1; }
};

// A format writer whose file is the mixed-in AVI file: it opens, takes the
// frames and closes there.
template <class Writer>
class CAviWriterOf : public Writer, public CAVIFileWriter {
 public:
  CAviWriterOf() : Writer(10) {}
  ~CAviWriterOf() override { CAVIFileWriter::Close(); }
  int Open(const std::string& path) override {
    return CAVIFileWriter::Open(path, this->m_pReportHandler, this->m_pDataWriterFactory,
                                [this](const std::string& name) { Writer::ReportMasterFile(name, this->m_pReportHandler); });
  }
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                      std::uint32_t channelCount) override {
    return CAVIFileWriter::WriteFrame(picture, size, channels, samplesPerChannel, channelCount);
  }
  void CloseWriter() override {
    const int r = CAVIFileWriter::Close();
    if (r != 0) this->Report(VrkCommon::kError, "AVI header could not be rewritten at close", r);
  }
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}
};

class CIMXAviWriter : public CAviWriterOf<CIMXWriter> {
 public:
  int Initialize(const WriterInit& init) override;

 protected:
  std::vector<std::uint8_t> AddVideoFormat(const char* fourcc, std::int32_t width, std::int32_t height,
                                           std::uint32_t frameSize) override;
};

class CAVIDVWriter : public CAviWriterOf<CDVWriter> {
 public:
  // 1 "dv25", 2 "dv50", 3 "dvh1", any other "dvsd".
  explicit CAVIDVWriter(int type) : m_nType(type) {}
  int Initialize(const WriterInit& init) override;

 private:
  int m_nType;
};
