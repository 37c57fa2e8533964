#pragma once

// The navigator of H.264 Annex-B elementary streams: an index of the access
// units built in memory at opening, pictures decoded from the IDR unit before
// the one asked for and handed out in display order, one per frame, each with
// the timecode of its frame (frame rate from the sequence parameter set, 25
// frames per second when it gives none).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/H264Decoder.h"
#include "plugins/sources/framework/VideoNavigator.h"
#include "plugins/sources/vsrc_h264/H264StreamIndex.h"

class CMpegFileLoader;

class CVideoH264Navigator : public IVideoNavigator {
 public:
  // Result of a read past the last picture.
  static constexpr int kEnd = 100;

  explicit CVideoH264Navigator(std::string creationText);
  ~CVideoH264Navigator() override;

  // The file type is not used: the stream is recognised by its bytes.
  int Open(const char* path, int fileType) override;
  int IsOpen() override { return m_loader ? 1 : 0; }
  void Close() override;
  // The picture after the last one handed out (or the one Goto reached).
  int GetNextFrame(CTimeCode* tc, int* token) override;
  int GetFrameAt(CTimeCode tc, int* token) override;
  // The picture before the last one handed out; after a positioning, the
  // picture before the position.
  int GetPrevFrame(CTimeCode* tc, int* token) override;
  // Positions at the IDR picture before tc; reached gets its timecode.
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  bool RefreshInOutSys() override;
  int HasTwoFields() override { return m_interlaced ? 1 : 0; }
  int GetFramesPerStep() override { return 1; }

  bool HasPicture() const { return m_hasPicture; }
  size_t FrameCount() const { return m_index.Count(); }
  // Decoders made so far (each restart from an IDR makes one): for tests.
  int DecoderStarts() const { return m_starts; }

 private:
  uint32_t FieldsPerFrame() const { return m_videoSystem > 5 && m_videoSystem < 9 ? 1u : 2u; }
  CTimeCode FrameTimeCode(size_t frame) const;
  // The frame of a navigator timecode, clamped to the stream.
  size_t FrameOf(const CTimeCode& tc) const;
  // Decodes frame FRAME into the frame target.
  int Deliver(size_t frame, CTimeCode* tc, int* token);
  // Starts a decoder at the IDR unit before FRAME.
  void Restart(size_t frame);
  // The next picture of the running decoder; kEnd when none is left.
  int Pull();
  // The decoder's picture into m_frame.
  bool Unpack();

  std::unique_ptr<CMpegFileLoader> m_loader;
  CH264StreamIndex m_index;
  std::unique_ptr<CH264Decoder> m_decoder;
  // The decoder's picture in 4:2:2 planes, which the sources take without
  // conversion; m_frame keeps the one handed out.
  CVideoTarget m_packed{new CVideoFrameInfos()};
  std::vector<uint8_t> m_unit;
  bool m_needParameterSets = false;  // the next unit fed goes after the stream's parameter sets
  size_t m_feed = 0;           // the next unit to push
  size_t m_decodedNext = 0;    // the frame of the decoder's next picture
  bool m_draining = false;
  size_t m_next = 0;           // the frame GetNextFrame hands out
  bool m_delivered = false;    // m_next - 1 was handed out last
  bool m_interlaced = false;
  bool m_hasPicture = false;
  int m_starts = 0;
};
