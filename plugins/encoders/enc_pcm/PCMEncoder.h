/*
 * Declares an encoder that keeps its settings, its writer and its frame count together: Config
 * fills m_tags, the setup for the first frame builds m_pWriter from them, and Close drops the
 * writer again.
 */
#pragma once

// The uncompressed-audio encoder: the audio of each frame, one channel per
// sample, written by the writer the output type names; video is ignored.

#include <functional>
#include <memory>
#include <string>

#include "plugins/encoders/enc_pcm/PCMConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

// A forward declaration is enough for the smart pointers below, but deleting the writer needs the
// full type, so the destructor is defined in the source file.
class CVrkFormatWriter;
class IVrkFormatDataWriterFactory;

namespace VrkEncoder {

class CVrkPCMEncoder : public CVrkEncoder {
 public:
  CVrkPCMEncoder();
  ~CVrkPCMEncoder() override;

  int PushFrame(std::shared_ptr<zok::ISampleContainer> frame) override;
  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  // Nothing to do at this point, as the settings are read when the writer is made.
  int ApplyConfig() override { return 0; }
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  int WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  int OutputType() const { return m_tags.outputType; }
  int AudioBits() const { return m_tags.audioBits; }
  const std::string& ChannelsMap() const { return m_tags.channelsMap; }
  // False before the first successful setup, after a failed one and after Close.
  bool HasWriter() const { return m_pWriter != nullptr; }

 private:
  int InitAudio();
  int WriteAudio(int width, int height, float** audio, int samples, int channels);
  void EndWriter(int mode);

  PCMTagValues m_tags;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  std::unique_ptr<CVrkFormatWriter> m_pWriter;
  // Restarts at 0 with each new writer.
  int m_nFramesWritten = 0;
};

}  // namespace VrkEncoder
