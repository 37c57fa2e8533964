#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "formathandlers/decoders/VideoDecoder.h"
#include "platform/jpeg/Jpeg.h"
#include "platform/win32/Thread.h"
#include "vrkdatareader/targets/AVSourceHelper.h"

// The 454-byte tables-only stream of the standard Huffman tables (ITU-T T.81
// Annex K.3): SOI, JFIF APP0, DC/AC luminance and chrominance, EOI.
const std::vector<uint8_t>& MjpegStandardTables();

// Positions data on the next baseline start-of-frame marker (FF C0), skipping
// marker segments; remaining counts what is left from there.
bool FindJpegMarker(const uint8_t*& data, uint32_t& remaining);

// Vertical and horizontal crop of an M-JPEG picture of W x H in rate code R.
std::pair<int, int> ComputeMjpegCrop(int width, int height, int rateCode, bool interlacedFrame);

// One decoding worker's state, shared with its thread (which may outlive a
// decoder that gave up waiting for it).
struct MjpegWorkerState {
  std::mutex mutex;
  std::condition_variable wake;
  bool go = false;
  bool done = false;
  bool stop = false;
  bool finished = false;
  bool useStandardTables = true;
  const uint8_t* source = nullptr;
  uint32_t sourceSize = 0;
  uint8_t* output = nullptr;
  int width = -1;
  int height = -1;
  int result = 0;
};

struct MjpegWorker {
  qvn::platform::Thread thread;
  std::shared_ptr<MjpegWorkerState> state;
};

// The M-JPEG decoders' base: the JPEG record with its saved tables, the
// worker pool and field unpacking.
class CMJPEGDecoder : public IVideoDecoder {
 public:
  ~CMJPEGDecoder() override;

  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;

  // 0, or 1 when the JPEG layer refused the image.
  int DecodeJpeg(const uint8_t* data, uint32_t size, uint8_t* output);
  int StartWorkers(int count, bool useStandardTables);
  int DispatchJob(const uint8_t* data, uint32_t size, uint8_t* output);
  // Jobs whose decode failed.
  int WaitForWorkers();

  int PictureWidth() const { return m_width; }
  int PictureHeight() const { return m_height; }
  int WorkerCount() const { return static_cast<int>(m_idle.size() + m_busy.size()); }

  // How long the destructor waits for each worker to end.
  static constexpr int kWorkerJoinMs = 500;

 protected:
  explicit CMJPEGDecoder(bool useStandardTables);
  // Allocation of the decoder's picture; logs the failure. 0 or MemAlloc's result.
  int AllocatePicture(uint16_t width, uint16_t height, uint32_t fourCC, const char* source);
  bool IsTopFromTimeCode(const CTimeCode& tc, bool topFieldFirst) const;
  // Writes the size word and the compressed bytes into the picture buffer.
  bool StoreBytes(const uint8_t* data, uint32_t size);

  int m_pictureBytes = 0;
  int m_height = -1;
  int m_width = -1;
  qvn::platform::jpeg::JpegProperties m_jpeg;
  qvn::platform::jpeg::JpegTables m_savedTables;
  std::vector<MjpegWorker*> m_idle;
  std::vector<MjpegWorker*> m_busy;
  bool m_bStopCreated = false;
  CAVSourceHelper m_sourceHelper;
};

// One JPEG image per call into a 'YUY2' picture.
class CMJPEGFrameDecoder : public CMJPEGDecoder {
 public:
  explicit CMJPEGFrameDecoder(bool useStandardTables);
  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return 1; }
};

// One JPEG-coded field per call; with field pairing both fields of a frame
// one above the other in a 'YU2F' picture.
class CMJPEGSingleFieldDecoder : public CMJPEGDecoder {
 public:
  CMJPEGSingleFieldDecoder(bool topFieldFirst, bool fieldPairing);
  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return m_bTopFieldFirst ? 1 : 0; }
  int StoreCompressedFrame(const uint8_t* data, uint32_t size, const CTimeCode* timeCode) override;

 private:
  bool LearnSize(const uint8_t* data, uint32_t size);

  bool m_bTopFieldFirst;
  bool m_bFieldPairing;
};

// The servers' high-definition M-JPEG: each field as four JPEG streams
// interleaved in 64-byte blocks, each covering every fourth group of 16
// columns, decoded side by side and woven into one picture.
class CMJPEGMultiDecoder : public CMJPEGDecoder {
 public:
  CMJPEGMultiDecoder(bool topFieldFirst, bool progressive, bool fieldPairing);
  ~CMJPEGMultiDecoder() override;
  int Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) override;
  int IsTopFieldFirst() override { return m_bTopFieldFirst ? 1 : 0; }
  int StoreCompressedFrame(const uint8_t* data, uint32_t size, const CTimeCode* timeCode) override;

  // Splits a frame into its four streams, each quarter = size / 4 bytes, at
  // out + k * quarter. swapWords reverses the bytes of each 32-bit word.
  static void SplitStreams(const uint8_t* frame, uint32_t size, uint8_t* out, bool swapWords);
  // Weaves four stream pictures of width x height (packed 4:2:2) into one of
  // 4 x width.
  static void WeaveStreams(const uint8_t* const streams[4], int width, int height, uint8_t* out);

 private:
  int m_copyMode = 0;  // 0 not chosen, 1 plain, 2 words swapped
  uint32_t m_workCapacity = 0;
  std::vector<uint8_t> m_work;
  std::vector<uint8_t> m_outputs[4];
  bool m_bTopFieldFirst;
  bool m_bProgressive;
  bool m_bFieldPairing;
};
