#pragma once

// The video source of standard-definition DV on P2 cards: a clip through its
// clip XML, a P2 video essence file, or a raw DV file. One frame at a time is
// decoded into a fixed 720-wide 'YUY2' frame, split into two field targets.

#include <cstdint>
#include <memory>
#include <string>

#include "formathandlers/decoders/DVCProDecoder.h"
#include "plugins/sources/framework/DataReaderNavigator.h"
#include "plugins/sources/framework/NavigatorSource.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CVideoP2Navigator : public CDataReaderNavigator {
 public:
  static constexpr uint32_t kDataBufferSize = 0x80000;

  explicit CVideoP2Navigator(std::string creationText);
  ~CVideoP2Navigator() override;

  int Open(const char* path, int flags) override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override;
  int GetFrameAt(CTimeCode tc, int* info) override;
  int GetPrevFrame(CTimeCode* tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  int GetFirstFieldIndex() const { return -1; }

  // False when the frame last read did not decode: its targets get no picture.
  bool FrameDecoded() const { return m_decoded; }
  uint8_t AspectCode() const { return m_aspect; }

 protected:
  virtual MediaFileType Identify(const std::string& path, qvn::media::VideoDataType* videoKind);
  virtual std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo& info);

 private:
  // The next (previous) frame read, timecoded and decoded, the decoder's
  // result in DECODED; -1 when nothing fitting is read.
  int ReadFrame(bool forward, CTimeCode* tc, int* info, int* decoded);

  std::unique_ptr<uint8_t[]> m_data;
  CVDVCProDecoder m_decoder;
  uint8_t m_aspect = 0;
  bool m_decoded = false;
};

class CVsrc_p2Parameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_p2"); }
};

class CBufferizedVideoP2Decoder : public CNavigatorSource<CVideoP2Navigator, CVsrc_p2Parameters> {
 public:
  explicit CBufferizedVideoP2Decoder(std::string creationText);

  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;

 protected:
  CBufferizedVideoP2Decoder(std::string creationText, std::unique_ptr<CVideoP2Navigator> navigator)
      : CNavigatorSource(std::move(creationText), std::move(navigator)) {}
};
