#pragma once

// The video source of recorded uncompressed SDI stream files (media file type
// 17): one stored frame of both fields at a time, read through the SDI data
// reader and unpacked into two planar 720 x 288 field targets.

#include <cstdint>
#include <memory>
#include <string>

#include "formathandlers/decoders/VideoDecoder.h"
#include "plugins/sources/framework/DataReaderNavigator.h"
#include "plugins/sources/framework/NavigatorSource.h"
#include "vrkdatareader/base/VrkDataReader.h"

// The stored frame layout the source reads.
namespace sdi {
inline constexpr uint32_t kFrameMemory = 876032;  // 0xD5E00, the largest stored frame
inline constexpr uint32_t kFirstFieldOffset = 23296;
inline constexpr uint32_t kSecondFieldOffset = 461312;
inline constexpr uint16_t kWidth = 720;
inline constexpr uint16_t kFieldLines = 288;
// Packed Cb, Y, Cr, Y groups of one field into a planar 'YYUV' picture of
// kWidth x kFieldLines (allocated or reused).
void UnpackField(const uint8_t* packed, CYUVFrame& picture);
}  // namespace sdi

// Decodes nothing: the frame is unpacked by the source.
class CSdiDecoder : public IVideoDecoder {
 public:
  int Decode(const uint8_t*, uint32_t, CTimeCode) override { return 0; }
};

class CVideoSdiNavigator : public CDataReaderNavigator {
 public:
  explicit CVideoSdiNavigator(std::string creationText);
  ~CVideoSdiNavigator() override;

  int Open(const char* path, int flags) override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override;
  int GetFrameAt(CTimeCode tc, int* info) override;
  int GetPrevFrame(CTimeCode* tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;

  // The frame last read (null before a read) and its timecode.
  const uint8_t* FrameData() const { return m_frameData; }
  const CTimeCode& FrameTimeCode() const { return m_frameTc; }

 protected:
  // The reader of PATH (type 17); empty when none can be made or opened.
  virtual std::shared_ptr<CVrkDataReader> CreateReader(const char* path);

 private:
  // The next (previous) stored frame; -1 unless one of the full size is read.
  int ReadFrame(bool forward, CTimeCode* tc, int* info);
  void AllocateFrameMemory();

  CSdiDecoder m_decoder;
  std::unique_ptr<uint8_t[]> m_memory;
  const uint8_t* m_frameData = nullptr;
  CTimeCode m_frameTc;
};

class CSdiParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_sdi"); }
};

class CBufferizedVideoSdiDecoder : public CNavigatorSource<CVideoSdiNavigator, CSdiParameters> {
 public:
  explicit CBufferizedVideoSdiDecoder(std::string creationText);

  // The navigator's first and end positions, which the file gives.
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;

 protected:
  // Tests give a navigator of their own.
  CBufferizedVideoSdiDecoder(std::string creationText, std::unique_ptr<CVideoSdiNavigator> navigator)
      : CNavigatorSource(std::move(creationText), std::move(navigator)) {}
};
