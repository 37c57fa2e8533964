#pragma once

// The video source of ProRes essence: QuickTime ProRes files, the maker's
// ProRes MXF files and whatever the readers serve as ProRes frames. One frame
// at a time is read into a 1 MiB buffer and decoded into a 'UYVY' picture,
// which the output helper splits into field targets.

#include <cstdint>
#include <memory>
#include <string>

#include "formathandlers/decoders/ProResDecoder.h"
#include "plugins/sources/framework/IntraFrameSource.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/readers/ReaderNavigator.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CProResNavigator : public CReaderNavigator {
 public:
  static constexpr uint32_t kDataBufferSize = 0x100000;

  CProResNavigator();
  ~CProResNavigator() override;

  QVN_VIDEO_NAVIGATOR_CALLS;
  int IsOpen() override { return m_reader ? 1 : 0; }
  int HasTwoFields() override { return m_setUp && m_interlaced && !m_skipField ? 1 : 0; }
  int GetFramesPerStep() override { return m_phases < 1 ? 1 : m_phases; }
  void SetSkipField(bool skip);
  // The decoder's workers (0, the default: one per processor), before its first frame.
  void SetDecoderWorkers(int workers) { m_decoder.m_nWorkers = workers; }

  bool SkipField() const { return m_skipField; }
  // The picture holds two fields (not reduced to one by skip field).
  bool TwoFieldPicture() const { return m_interlaced && !m_skipField; }
  bool FrameDecoded() const { return m_decoded; }

 private:
  // Decodes into the frame target; a frame of another geometry than the
  // picture gets a picture of its own. 0 or the decoder's error.
  int DecodeData(const uint8_t* data, uint32_t size, const CTimeCode& tc);
  bool FieldRate() const { return m_videoSystem > VrkTbx::VS_NTSC; }
  int Fail(const std::string& path, const char* reason);

  std::unique_ptr<uint8_t[]> m_data;
  CProResDecoder m_decoder;
  bool m_skipField = false;
  bool m_serverClip = false;
  bool m_setUp = false;
  bool m_interlaced = false;
  bool m_decoded = false;
  int m_phases = 0;
};

class CProResParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_prores"); }
};

class CBufferizedVideoProResDecoder : public CIntraFrameSource<CProResNavigator, CProResParameters> {
 public:
  explicit CBufferizedVideoProResDecoder(std::string creationText);

  // "-skipfield", "-refresh_limits" and "-NoSM" anywhere in the text.
  bool Open(const char* path, const char* options) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;
  int GetBufferIndex(const CTimeCode* tc, bool fromFront) override;

 protected:
  CBufferizedVideoProResDecoder(std::string creationText, std::unique_ptr<CProResNavigator> navigator);
};
