#pragma once

// The video source of DNxHD (VC-3) essence: the maker's DNxHD MXF files and
// any media the readers serve as DNxHD frames. One frame at a time is read
// into a 1 MiB buffer and decoded by the DNxHD engine into one planar 4:2:2
// picture, the two fields stacked for interlaced material.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "platform/win32/Thread.h"
#include "plugins/sources/framework/DecodeAhead.h"
#include "plugins/sources/framework/DecodeWorker.h"
#include "plugins/sources/framework/IntraFrameSource.h"
#include "plugins/sources/framework/VideoBufferizedDecoder.h"
#include "plugins/sources/readers/ReaderNavigator.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CDNxHdNavigator : public CReaderNavigator {
 public:
  static constexpr uint32_t kDataBufferSize = 0x100000;
  // Engine errors of forward reading logged per navigator.
  static constexpr int kLoggedErrors = 6;

  CDNxHdNavigator();
  ~CDNxHdNavigator() override;

  QVN_VIDEO_NAVIGATOR_CALLS;
  int IsOpen() override { return m_reader ? 1 : 0; }
  int HasTwoFields() override { return !m_progressive && !m_skipField ? 1 : 0; }
  int GetFramesPerStep() override { return m_phases; }
  int GetTargetsPerStep() override { return m_progressive || m_skipField ? m_phases : 2 * m_phases; }

  // Set by the source before Open.
  void SetRequest(uint32_t readerFlags, bool skipField);
  bool SkipField() const { return m_skipField; }
  bool IsProgressive() const { return m_progressive; }
  // False when the frame last read did not decode: its targets get no picture.
  bool FrameDecoded() const { return m_decoded; }
  uint32_t CompressionId() const { return m_compressionId; }
  int DecodeErrors() const { return m_decodeErrors; }
  // Forward reading decodes the next frame while the caller takes the
  // current one (on by default); tests compare both ways.
  void SetDecodeAhead(bool on);
  bool HasFrameAhead() const { return !m_ahead.Empty(); }
  // Frames read and decoding ahead of the caller at most.
  static constexpr int kFramesAhead = 2;

 private:
  // Decodes the second field of a frame on its own engine and thread while
  // the caller decodes the first: the two fields' coding units overlap.
  class FieldWorker {
   public:
    ~FieldWorker();
    bool Start();
    void Post(const uint8_t* data, size_t size, uint8_t* picture, size_t pictureBytes, uint32_t fourCC);
    int Wait();

   private:
    void Run();
    DNxHDEngineHandle m_engine = nullptr;
    qvn::platform::Thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_posted = false, m_done = false, m_quit = false;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    uint8_t* m_picture = nullptr;
    size_t m_pictureBytes = 0;
    uint32_t m_fourCC = 0;
    int m_result = 0;
  };

  struct AlignedFree {
    void operator()(uint8_t* p) const;
  };

  // One frame read and decoded: its compressed bytes, its picture and the
  // engines that decode it. The frames after the one asked for decode on
  // their slots' workers while the caller converts the current one.
  struct Slot {
    Slot();
    ~Slot();
    DNxHDEngineHandle engine = nullptr;
    std::unique_ptr<uint8_t, AlignedFree> data;
    CYUVFrame picture;
    std::unique_ptr<FieldWorker> fieldWorker;
    std::unique_ptr<CDecodeWorker> worker;
    // The picture's compression and geometry.
    uint32_t compressionId = 0;
    uint32_t width = 0;
    uint32_t lines = 0;
    bool progressive = false;
    // The frame it holds: the reader's result (0 read), its size, time and
    // the reader's data range after it; the engine's result.
    int readResult = 0;
    uint32_t size = 0;
    double seconds = 0;
    int64_t rangeBegin = 0;
    int64_t rangeEnd = 0;
    int result = 0;
  };

  // Sizes the slot's picture for FRAME's header when it is another
  // compression ID or geometry than the picture's; false for a frame that is
  // not DNxHD.
  static bool FitPicture(Slot& slot, const uint8_t* frame, uint32_t size, DNxHDFrameInfo& header);
  // Decodes the slot's frame; the engine's result, or an error of ours for a
  // frame shorter than its header says. Touches the slot only.
  static int DecodeSlot(Slot& slot, bool oneField);
  // Reads the next frame into the slot: 0, 1 for a reader error, 2 for a
  // frame above the buffer.
  int ReadInto(Slot& slot);
  // Makes the slot's frame the navigator's current one; PublishPicture
  // hands over its picture only.
  void Publish(Slot& slot, CTimeCode* tc);
  void PublishPicture(Slot& slot);
  // Drops the frames read ahead, waiting for their decodes; with rewind the
  // reader steps back over them, so that it stands where the caller left it.
  void DropAhead(bool rewind);
  // Reads the frame after the last one read and starts its decode; false
  // when no worker could be had.
  bool StartAhead(Slot& slot);
  // Starts frames ahead until kFramesAhead are, the media ends or a read
  // fails; BUSY is the slot the caller is about to take.
  void FillAhead(const Slot* busy);
  bool AheadAllowed() const;
  // Timecode, range and frame information of the frame published.
  void Stamp(double seconds, int64_t begin, int64_t end, CTimeCode* tc);
  // Logs the first errors of forward reading.
  void CountError(int result);

  Slot m_slots[kFramesAhead + 1];
  int m_current = 0;  // the slot whose picture m_frame shows
  // The slots holding the frames read ahead, the next one first.
  CDecodeAhead<Slot, kFramesAhead> m_ahead;
  bool m_streaming = false;  // the last call read forward
  bool m_decodeAhead = true;
  bool m_skipField = false;
  // Set by the buffering thread as it decodes, read by the host's thread.
  std::atomic<bool> m_progressive{false};
  bool m_decoded = false;
  int m_phases = 1;
  int m_decodeErrors = 0;
  std::atomic<uint32_t> m_compressionId{0};
};

class CDNxHDParameters : public IVideoBufferizedDecoder_Parameters {
 public:
  void ParseOptions(int minimalBackGuard, const char* xml) override { Load(minimalBackGuard, xml, "vsrc_dnxhd"); }
};

class CBufferizedVideoDNxHDDecoder : public CIntraFrameSource<CDNxHdNavigator, CDNxHDParameters> {
 public:
  explicit CBufferizedVideoDNxHDDecoder(std::string creationText);

  // "-skipfield", "-refresh_limits", "-NoSM", "-ForceLegacy" anywhere in the text.
  bool Open(const char* path, const char* options) override;
  int GetTcIn(CTimeCode* in, CTimeCode* out, bool* flag) override;
  int DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) override;
  int GetBufferIndex(const CTimeCode* tc, bool fromFront) override;

 protected:
  CBufferizedVideoDNxHDDecoder(std::string creationText, std::unique_ptr<CDNxHdNavigator> navigator);
};
