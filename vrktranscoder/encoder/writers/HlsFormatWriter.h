#pragma once

// The H.264 encoder's HLS writer: a series of transport-stream segments
// (each written by a fresh CTSFormatWriter, cut at the first I picture once
// the target duration is reached), an event playlist listing every segment
// and a live playlist listing the newest. The host hears of one master file,
// the event playlist.

#include <cstdint>
#include <memory>
#include <string>

#include "vrktranscoder/encoder/writers/ContainerFormatWriter.h"

// Passes every report on to the next handler but the segment writers' master
// files: a level-0 report starting "Master file:" and a master-file value.
class HlsReportHandlerFilter : public VrkCommon::IReportHandler {
 public:
  void SetNext(VrkCommon::IReportHandler* next) { m_pNext = next; }
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override;
  void ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) override;
  void SetValue(std::int32_t key, std::int64_t value) override;
  void SetValue(std::int32_t key, const std::string& value) override;
  void ReportError(const VrkCommon::IErrors& error) override;
  bool HandleManageableError(const std::string& name, std::int32_t attemptsLeft) override;
  bool Query(std::int32_t first, std::int32_t second) override;

 private:
  VrkCommon::IReportHandler* m_pNext = nullptr;
};

class HlsFormatWriter : public CContainerFormatWriter {
 public:
  static constexpr std::int32_t kWriterType = 0;

  HlsFormatWriter(int variableRate, int vrkWriter, int outputBufferSize, int segmentDurationSeconds,
                  std::shared_ptr<IVrkFormatDataWriterFactory> factory);
  ~HlsFormatWriter() override;

  void SetReportHandler(VrkCommon::IReportHandler* handler) override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  void ForceCloseWriter() override { CloseWriter(); }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;

  // The file names of a base path (UTF-8).
  static std::string EventPlaylistPath(const std::string& base);
  static std::string LivePlaylistPath(const std::string& base);
  static std::string SegmentPath(const std::string& base, std::uint32_t k);
  // The audio offset of a segment after T seconds of video and A audio frames
  // of 1024 samples at 48 kHz, in 27 MHz units.
  static std::int64_t AudioOffset(double videoSeconds, std::uint32_t audioFrames);

  // What the current segment writer was given, for the owner's checks.
  std::uint32_t FinishedSegments() const;
  CTimeCode CurrentSegmentStreamStart() const;
  std::int64_t CurrentSegmentAudioOffset() const;

  class Pimpl;

 private:
  std::unique_ptr<Pimpl> m_pImpl;
};
