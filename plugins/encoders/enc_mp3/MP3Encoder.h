#pragma once

// The MP3 encoder: the audio of the pushed frames (at most two channels)
// compressed by LAME into a bare MPEG audio stream; video is ignored.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "plugins/encoders/enc_mp3/MP3Settings.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class IVrkDataWriter;

namespace VrkEncoder {

class CMP3Encoder : public CVrkEncoder {
 public:
  // The plug-in keeps its report handler when handed a null one.
  static constexpr bool kKeepsReportHandlerOnNull = true;

  CMP3Encoder();
  ~CMP3Encoder() override;

  void ResetConfig() override;
  int ApplyConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  const MP3Settings& Settings() const { return m_settings; }
  std::size_t SilenceSamples() const { return m_silence.size(); }
  std::size_t BufferBytes() const { return m_mp3.size(); }
  const VrkMXFInfoEx& ClipInfo() const { return m_clipInfo; }

 protected:
  // One frame of two channels into the output buffer: bytes made, or LAME's
  // negative error.
  virtual int Encode(const float* left, const float* right, int samples);

 private:
  int InitAudio();
  int CloseLocked();
  void SizeBuffers(int samples);

  void* m_pLame = nullptr;  // lame_global_flags
  MP3Settings m_settings;
  std::vector<std::uint8_t> m_mp3;
  std::vector<float> m_silence;
  std::unique_ptr<IVrkDataWriter> m_pWriter;
  VrkMXFInfoEx m_clipInfo;
  int m_nFramesWritten = 0;
};

}  // namespace VrkEncoder
