#pragma once

// The video source of recorded uncompressed SDI stream files (media file type
// 17): one stored frame of both fields at a time, read through the SDI data
// reader and unpacked into two planar 720 x 288 field targets.

#include <cstdint>
#include <memory>
#include <string>

#include "formathandlers/decoders/VideoDecoder.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/framework/VideoNavigator.h"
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

class CVideoSdiNavigator : public IVideoNavigator {
 public:
  explicit CVideoSdiNavigator(std::string creationText);
  ~CVideoSdiNavigator() override;

  int Open(const char* path, int flags) override;
  int IsOpen() override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override;
  int GetFrameAt(CTimeCode tc, int* info) override;
  int GetPrevFrame(CTimeCode* tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  bool RefreshInOutSys() override;

  // The frame last read (null before a read) and its timecode.
  const uint8_t* FrameData() const { return m_frameData; }
  const CTimeCode& FrameTimeCode() const { return m_frameTc; }

 protected:
  // The reader of PATH (type 17); empty when none can be made or opened.
  virtual std::shared_ptr<CVrkDataReader> CreateReader(const char* path);

 private:
  // The reader at the data's start or end (LAST), the edge's timecode in TC.
  int GotoEdge(bool last, CTimeCode* tc);
  // After a read of the reader's result R and SIZE bytes at SECONDS.
  int TakeFrame(int32_t r, uint32_t size, double seconds, CTimeCode* tc, int* info);
  void AllocateFrameMemory();

  CSdiDecoder m_decoder;
  std::shared_ptr<CVrkDataReader> m_reader;
  std::unique_ptr<uint8_t[]> m_memory;
  const uint8_t* m_frameData = nullptr;
  CTimeCode m_frameTc;
};

class CSdiParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_sdi"); }
};

class CBufferizedVideoSdiDecoder : public IVideoBufferizedDecoder {
 public:
  explicit CBufferizedVideoSdiDecoder(std::string creationText);
  ~CBufferizedVideoSdiDecoder() override;

  // The navigator's first and end positions, which the file gives.
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;

  CVideoSdiNavigator& Navigator() { return *m_navigator; }

 protected:
  // Tests give a navigator of their own.
  CBufferizedVideoSdiDecoder(std::string creationText, std::unique_ptr<CVideoSdiNavigator> navigator);

 private:
  std::unique_ptr<CVideoSdiNavigator> m_navigator;
  CSdiParameters m_parameters;
};
