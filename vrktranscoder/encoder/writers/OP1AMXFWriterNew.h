#pragma once

// The H.264 encoder's OP1a MXF writer over the MXF toolkit: stream 0 the
// H.264 access units, streams 1..A the audio units (one stream a track, A
// the channel count, halved when the channels are paired), a timecode track
// on both packages. Samples are queued per stream and handed over one edit
// unit at a time, in the order the toolkit asks for them. Every failure is
// logged, reported (level 2) and answered with -1.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vrktranscoder/encoder/writers/ContainerFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MxftkLoader.h"

class COP1AMXFWriterNew : public CContainerFormatWriter {
 public:
  static constexpr std::int32_t kWriterType = 11;
  static constexpr std::size_t kMaxPendingSamples = 100;
  static constexpr std::chrono::milliseconds kStreamWait{30000};

  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Makes the toolkit's file writer: on PATH, or over TASK when not null.
  using FileFactory = std::function<bool(std::unique_ptr<qvn::platform::mxftk::IMxfFileWriter>& out,
                                         const std::string& path,
                                         qvn::platform::mxftk::I_output_mxf_stream_task* task)>;

  // FILES makes the toolkit's file writer (empty: the toolkit's own; tests
  // give one that stalls).
  COP1AMXFWriterNew(int vrkWriter, std::shared_ptr<IVrkFormatDataWriterFactory> factory, FileFactory files = {});
  ~COP1AMXFWriterNew() override;

  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int channels) override;
  void CloseWriter() override;
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;

  // Test seams: the steady clock of the stream wait and the toolkit loader.
  void SetClock(Clock clock) { m_clock = std::move(clock); }
  void SetLoader(CMXFTKSDKLoader* loader) { m_pLoader = loader ? loader : &CMXFTKSDKLoader::Instance(); }

  // Streams of the initialised writer (video and audio tracks); 0 before.
  int StreamCount() const;
  bool IsClosed() const { return m_pState == nullptr; }

  struct State;

 private:
  void InitializeOrThrow(const WriterInit& init);
  void AddTimecodeTrack(qvn::platform::mxftk::IMxfPackage* package);
  void Flush();
  void CloseOrThrow();
  bool ToolkitError();
  void HandleException(const std::exception& e);

  std::unique_ptr<State> m_pState;
  Clock m_clock = [] { return std::chrono::steady_clock::now(); };
  CMXFTKSDKLoader* m_pLoader = &CMXFTKSDKLoader::Instance();
  FileFactory m_fileFactory;
};
