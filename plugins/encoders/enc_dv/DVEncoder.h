#pragma once

// The DV, DVCPRO 25, DVCPRO 50 and DVCPRO HD encoder: pictures encoded by the
// codec kit's DV encoder, on the calling thread or on "DVHDThreads" workers,
// written with their audio through one writer chosen by the file type.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "platform/win32/Thread.h"
#include "plugins/encoders/enc_dv/DVConfigTags.h"
#include "vrktranscoder/encoder/VrkEncoder.h"

class CVrkFormatWriter;
class IVrkFormatDataWriterFactory;

namespace qvn::platform::codec::kit {
struct DvEncoder;
}

namespace VrkEncoder {


class CDVEncoder : public CVrkEncoder {
 public:
  CDVEncoder();
  ~CDVEncoder() override;

  void ParseConfigTag(const CXMLEncoderConfig::XmlTag& tag) override;
  void ResetConfig() override;
  int InitFrameFormat(int channels, int width, int height, int scanMode) override;
  int GetSrcWidth(const void* data, int size) override;
  int GetSrcHeight(const void* data, int size) override;
  int SetAncillaryData(const zok::ISampleContainer::AncillarySamples& samples) override;
  int SetupTargetFormat(int srcWidth, int srcHeight, int channels) override;
  int AddFrame(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
               int samples, int channels) override;
  // AddFrame under the encoder lock, for the plug-in's own entry.
  int AddFrameLocked(std::uint8_t* data, int width, int height, int chroma, std::uint32_t fourCC, float** audio,
                     int samples, int channels);
  int WriteFrame(const std::uint8_t* data, int size, float** audio, int samples, int channels) override;
  int Config(const char* target, const char* xml) override;
  int Close(int mode) override;

  int DVKind() const { return m_nDVKind; }
  int FileType() const { return m_nFileType; }
  std::uint32_t Flags() const { return m_nFlags; }
  int WorkerCount() const { return m_nWorkers; }

 private:
  struct Worker;
  int InitializeWriter();
  int EncodeAndWrite(std::uint8_t* picture, const AudioChunk& audio);
  int WriteEncoded(const std::uint8_t* bytes, std::uint32_t size, float** audio, int samples, int channels);
  int DrainWorkers(bool all);
  std::uint32_t FrameFlags() const;
  void ReleaseCodec();

  DVTagValues m_tags;
  int& m_nDVKind = m_tags.kind;
  int& m_nFileType = m_tags.fileType;
  std::uint32_t m_nFlags = 8;
  int& m_nGrabOffset = m_tags.grabOffset;
  std::string& m_sMxfSamplesPath = m_tags.mxfSamplesPath;
  bool& m_bExternalRef = m_tags.externalRef;
  std::string& m_sExternalPath = m_tags.externalPath;
  int& m_nAudioBits = m_tags.audioBits;
  bool& m_bAsyncWriter = m_tags.asyncWriter;
  bool m_bVRateSet = false;

  std::shared_ptr<IVrkFormatDataWriterFactory> m_pDataWriters;
  // The target's clip information: read from the clip metadata, completed by
  // the encoder; declared before the writer, which may point at it.
  VrkMXFInfoEx m_clipInfo;
  std::unique_ptr<CVrkFormatWriter> m_pWriter;
  int m_nWriterChannels = 0;
  qvn::platform::codec::kit::DvEncoder* m_pCodec = nullptr;
  std::vector<std::uint8_t> m_output;
  int m_nWorkers = 0;
  std::vector<std::unique_ptr<Worker>> m_workers;
  std::deque<Worker*> m_free, m_busy;
  std::vector<std::uint8_t> m_sdPicture;
  int m_nFramesPushed = 0;
  int m_nFramesEncoded = 0;
  bool m_bInitialized = false;
};

}  // namespace VrkEncoder
