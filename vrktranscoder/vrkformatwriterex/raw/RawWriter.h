/*
 * Declares a writer of plain files and a second writer that runs two of the first side by side on
 * the same base name. For both, Open comes first, then Initialize, then the frames. In and out
 * marks and durations are accepted and dropped, since bare streams have no header to hold them.
 */
#pragma once

// Bare essence streams: the video of every frame back to back in one file,
// the audio as one float file per channel.

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include <memory>
#include <string>
#include <vector>

class CRawWriter : public CVrkFormatWriter {
 public:
  // Handed to the factory for each data writer, video and audio alike.
  static constexpr std::uint32_t kMinimumWrite = 0x80000;

  CRawWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::string videoExtension, std::string audioExtension);
  ~CRawWriter() override;

  int Open(const std::string& name) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  int WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels, std::uint32_t samplesPerChannel,
                      std::uint32_t channelCount) override;
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

  const std::string& BaseName() const { return m_sBaseName; }
  // Stays 0 until Initialize has run.
  std::size_t AudioWriterCount() const { return m_audioWriters.size(); }

 private:
  std::string m_sBaseName;
  std::unique_ptr<IVrkDataWriter> m_pVideoWriter;
  // The index is the channel number and also the number in the file name.
  std::vector<std::unique_ptr<IVrkDataWriter>> m_audioWriters;
  std::string m_sVideoExtension;
  std::string m_sAudioExtension;
};

// The standard layout with its audio, and beside it the server layout.
class CRawWriterVrk : public CVrkFormatWriter {
 public:
  CRawWriterVrk(std::shared_ptr<IVrkFormatDataWriterFactory> factory, const std::string& videoExtension,
                const std::string& audioExtension);
  ~CRawWriterVrk() override;

  void SetReportHandler(VrkCommon::IReportHandler* handler) override;
  int Open(const std::string& name) override;
  int Initialize(const WriterInit& init) override;
  void CloseWriter() override;
  // The server layout has to be picked out of a whole sample container, so frames must come
  // through WriteFrame; this entry always refuses.
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return -1; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  int WriteFrameVrk(const std::shared_ptr<const zok::ISampleContainer>& frame);
  void SetInOut(std::uint32_t, std::uint32_t) override {}
  void SetDuration(std::uint32_t) override {}

 private:
  // Initialized without audio channels, so it holds a video file only.
  std::unique_ptr<CRawWriter> m_pServerLayout;
  std::unique_ptr<CRawWriter> m_pStandard;
};
