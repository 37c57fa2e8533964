#pragma once

// Base of every format writer: the frame split into one-video-sample frames
// with float audio, the ancillary queue and the reports to the destination.

#include "toolbox/timecode/TimeCode.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "zok/core/media/sample_container.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VrkMXFInfo;

// The start record every format writer receives in Initialize.
struct WriterInit {
  CTimeCode startTimecode;
  std::int32_t offset = 0;
  std::uint32_t length = 0;
  std::uint8_t videoSystem = 0;
  std::int32_t bitRate = 0;
  std::uint8_t aspectRatio = 2;
  std::int32_t height = -1;
  std::int32_t width = -1;
  std::int32_t videoChannels = 1;
  std::int32_t audioChannels = 0;
  bool stereo = true;
  bool progressive = true;
  bool ancillaryEnabled = false;
  // The encoders' "ClosedCaptionPolicy" keep: the captions ride in the
  // ancillary data, so a writer told to keep them keeps its ancillary path.
  bool keepClosedCaptions = false;
  std::uint32_t codecFlags = 0;
  std::uint8_t maxAudioOutputs = 16;
};

class CVrkFormatWriter {
 public:
  explicit CVrkFormatWriter(std::int32_t fileFormat);
  CVrkFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::int32_t fileFormat);
  virtual ~CVrkFormatWriter();
  CVrkFormatWriter(const CVrkFormatWriter&) = delete;
  CVrkFormatWriter& operator=(const CVrkFormatWriter&) = delete;

  virtual void SetReportHandler(VrkCommon::IReportHandler* handler) { m_pReportHandler = handler; }
  VrkCommon::IReportHandler* GetReportHandler() const { return m_pReportHandler; }
  // Either text may be null; the second is kept as the clip metadata.
  virtual void ConfigWriter(const char* writerConfig, const char* clipMetadata);
  virtual std::string GetWriterInfoXml() { return std::string(); }
  virtual int Open(const std::string& path) = 0;
  virtual int Initialize(const WriterInit& init) = 0;
  virtual int MapAudioChannelCount(int channels) { return channels; }
  virtual void CloseWriter() = 0;
  virtual void ForceCloseWriter() { CloseWriter(); }
  virtual int QueueAncillaryData(const zok::ISampleContainer::AncillarySamples& samples);
  virtual int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                              std::uint32_t samplesPerChannel, std::uint32_t channelCount) = 0;
  // Skips the maker's private data in front of a server frame.
  virtual int WriteVideoFrameEx(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                std::uint32_t samplesPerChannel, std::uint32_t channelCount);
  virtual int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame);
  virtual void SetThumbnail(const std::uint8_t*, int, int, int) {}
  // Descriptive metadata as the bytes [first, last]; writers without a place
  // for it ignore it.
  virtual void SetDescriptiveMetadata(const std::uint8_t* /*first*/, const std::uint8_t* /*last*/) {}
  virtual int SetMaxTransferRate(std::uint32_t) { return -1; }
  virtual void SetInOut(std::uint32_t in, std::uint32_t out) = 0;
  virtual void SetDuration(std::uint32_t length) = 0;
  virtual int GetFileFormat() { return m_nFileFormat; }
  virtual bool IsAncillaryEnabled() { return m_bAncillaryEnabled; }
  virtual int WriteOneFrame(const std::shared_ptr<const zok::ISampleContainer>& frame);
  // The first clip record's mark-in and mark-out, each plus the record's
  // start offset, go to SetInOut when they differ (and are not negative).
  // True when they did.
  bool HandClipMarks(const VrkMXFInfo& info);

  // Queue limit: a call finding more than this many samples queued empties it.
  static constexpr std::size_t kMaxQueuedAncillary = 1000;

  // A file written beside the master file (a WAV split into numbered mono
  // files): "Further file: " and the path, in the master file's form.
  static void ReportFurtherFile(const std::string& path, VrkCommon::IReportHandler* handler);
  // "Master file: " and the path; bare names are made absolute; "ftp:"
  // passwords never reach the handler. Encoders writing without a writer
  // report their file the same way.
  static void ReportMasterFile(const std::string& path, VrkCommon::IReportHandler* handler);
  // The stream description a writer's start step sends: start timecode (as
  // fields), channel count, FORMAT, aspect-ratio code, progressive flag.
  // Encoders writing without a writer send it the same way.
  static void ReportStreamDescription(VrkCommon::IReportHandler* handler, const WriterInit& init, std::int32_t format);

 protected:
  void Report(std::int32_t level, const std::string& text, std::int32_t code);
  int ReportWriterInit(const WriterInit& init);

  VrkCommon::IReportHandler* m_pReportHandler = nullptr;
  std::string m_sClipMetadata;
  std::int32_t m_nFileFormat;
  bool m_bAncillaryEnabled = false;
  std::vector<std::shared_ptr<zok::IAncillarySample>> m_ancillaryQueue;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriterFactory;
};
