#pragma once

// The video source of the DV family: DV, DVCPRO, DVCPRO 50, DVCPRO HD and
// AVC-Intra essence in raw DV files, AVI, QuickTime, MXF and P2 clips. One
// compressed frame at a time is read through the media data readers and
// decoded into a 'YUY2' frame, which the output helper turns into the
// buffered field (or frame) targets.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/DVCProDecoder.h"
#include "formathandlers/decoders/VideoDecoder.h"
#include "plugins/sources/framework/DecodeAhead.h"
#include "plugins/sources/framework/DecodeWorker.h"
#include "plugins/sources/framework/IntraFrameSource.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/readers/ReaderNavigator.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CVideoDvNavigator : public CReaderNavigator {
 public:
  static constexpr uint32_t kReadBufferSize = 0x50000;
  static constexpr uint32_t kHdReadBufferSize = 0x90000;
  // Forward reads double the buffer for a larger frame up to this size.
  static constexpr uint32_t kMaxReadBufferSize = 0x1000000;
  static constexpr int kMaxDoublings = 3;

  explicit CVideoDvNavigator(std::string creationText);
  ~CVideoDvNavigator() override;

  int Open(const char* path, int flags) override;
  int IsOpen() override;
  void Close() override;
  int GetNextFrame(CTimeCode* tc, int* info) override;
  int GetFrameAt(CTimeCode tc, int* info) override;
  int GetPrevFrame(CTimeCode* tc, int* info) override;
  int Goto(CTimeCode tc, CTimeCode* reached) override;
  int GotoFirstTc(CTimeCode* tc) override;
  int GotoLastTc(CTimeCode* tc) override;
  int HasTwoFields() override { return m_progressive || m_skipField ? 0 : 1; }
  int GetFramesPerStep() override { return m_superMotion; }
  bool IsSkipField() override { return m_skipField; }

  // What the source sets before Open: the readers' flags of this source,
  // one frame of each pair, zero-based timecodes, a file still written.
  void SetRequest(uint32_t readerFlags, bool skipField, bool zeroBased, bool growing = false);
  bool IsProgressive() const { return m_progressive; }
  uint32_t ReadBufferSize() const { return m_readBufferSize; }
  qvn::media::VideoDataType VideoKind() const { return m_videoKind; }
  uint8_t AspectCode() const { return m_aspect; }
  // Forward reading of DV decodes the next frame while the caller takes the
  // current one (on by default); a source that follows a growing file turns
  // it off, and tests compare both ways.
  void SetDecodeAhead(bool on);
  bool HasFrameAhead() const { return !m_ahead.Empty(); }
  // Frames read and decoding ahead of the caller at most.
  static constexpr int kFramesAhead = 2;

 private:
  bool AllocateReadBuffer(uint32_t size);
  // The next frame into the read buffer (or the reader's own), the buffer
  // doubled for a larger frame up to kMaxReadBufferSize.
  int32_t ReadNext(uint8_t** data, uint32_t* size, double* seconds);
  // Steps after a frame is in the read buffer: timecode, repair, decode.
  int TakeFrame(const uint8_t* data, uint32_t size, double seconds, CTimeCode* tc, int* info, const char* repairMessage);
  void ForgetLimits();
  // One frame over, forward or back, without decoding it.
  void SkipFrame(bool forward);

  // One frame read, and decoded on its own decoder: the frames after the
  // one asked for decode on their slots' workers while the caller converts
  // the current one.
  struct Slot {
    std::unique_ptr<CVDVCProDecoder> decoder;
    CVideoTarget target{new CVideoFrameInfos()};
    std::unique_ptr<CDecodeWorker> worker;
    std::vector<uint8_t> data;
    int32_t readResult = 0;
    double seconds = 0;
    CTimeCode at;
    int topFieldFirst = 0;
  };
  bool AheadAllowed() const;
  // Reads the next frame into the slot; the reader's code.
  int32_t ReadInto(Slot& slot);
  // Sizes the slot's decoder and picture like the navigator's own.
  bool PrepareSlot(Slot& slot);
  static int DecodeSlot(Slot& slot);
  // Reads the frame after the last one read and starts its decode; false
  // when the slot could not be made ready.
  bool StartAhead(Slot& slot);
  // Starts frames ahead until kFramesAhead are, or a read fails; BUSY is the
  // slot the caller is about to take.
  void FillAhead(const Slot* busy);
  // Drops the frames read ahead, waiting for their decodes; with rewind the
  // reader steps back over them, so that it stands where the caller left it.
  void DropAhead(bool rewind);
  // The slot's decode, its result R, as the navigator's current frame.
  int TakeSlot(Slot& slot, int r, CTimeCode* tc, int* info);

  Slot m_slots[kFramesAhead + 1];
  // The slots holding the frames read ahead, the next one first.
  CDecodeAhead<Slot, kFramesAhead> m_ahead;
  int m_last = 0;            // the slot taken last
  bool m_streaming = false;  // the last call read forward
  bool m_decodeAhead = true;
  // A growing file's end moves: a read is made when it is asked for.
  bool m_growing = false;

  std::unique_ptr<uint8_t[]> m_readBuffer;
  uint32_t m_readBufferSize = kReadBufferSize;
  std::unique_ptr<IVideoDecoder> m_decoder;
  bool m_progressive = false;
  bool m_skipField = false;
  bool m_zeroBased = false;
  uint8_t m_aspect = 0;
  int m_superMotion = 1;
  // AVC-Intra frames without their parameter sets get them rebuilt.
  bool m_repairArmed = false;
  int m_repairVariant = 22;
};

class CVDVParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_dv"); }
};

class CBufferizedVideoDvDecoder : public CIntraFrameSource<CVideoDvNavigator, CVDVParameters> {
 public:
  explicit CBufferizedVideoDvDecoder(std::string creationText);

  // Options are words anywhere in the text: "-skipfield", "-refresh_limits",
  // "-NoSM" (super motion off), "-ForceLegacy", "-0BasedTC".
  bool Open(const char* path, const char* options) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  // With "-refresh_limits" the range is read again at every call.
  double GetDuration() override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;
  int GetBufferIndex(const CTimeCode* tc, bool fromFront) override;

 protected:
  // Tests give a navigator of their own.
  CBufferizedVideoDvDecoder(std::string creationText, std::unique_ptr<CVideoDvNavigator> navigator);
};
