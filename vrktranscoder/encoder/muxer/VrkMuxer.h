#pragma once

// Turns the elementary streams the codec kit's encoders write into pipes
// into sample containers for the program's own format writers: the pipes'
// side-channel codes mark where a picture or an audio unit ends, the unit is
// copied out on the encoder's thread, and one or two writer threads hand
// the units to the multi-format writer.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/codec/kit/ByteStream.h"
#include "platform/win32/Thread.h"
#include "vrktranscoder/encoder/muxer/MultiFormatWriter.h"
#include "zok/core/media/types.h"

namespace VrkEncoder {

using bufstream = qvn::platform::codec::kit::ByteStream;

// Audio sample formats of the consumers.
enum VrkAudioFormat : int32_t {
  kAudioNoConversion = -1,
  kAudioFloat32 = 0,
  kAudioInt16 = 1,
  kAudioInt24 = 2,
  kAudioAac = 11,
  kAudioMpeg = 12,
};

// Seconds a frame lasts for an MPEG frame-rate code (1/1 for codes outside
// 1..8).
zok::TimeScale FrameDurationOfRateCode(uint32_t code);

// Converts 16- or 24-bit little-endian PCM to floats (value / 32767 and
// value * 2^-23); false for any other pair of formats.
bool ConvertAudio(int32_t input, int32_t output, const uint8_t* data, uint32_t bytes, std::vector<float>& out);

// A queue of filled audio units with a stack of emptied ones for reuse.
template <typename T>
class CContainerFIFO {
 public:
  struct Unit {
    std::vector<T> data;
    uint32_t used = 0;
    uint32_t channels = 0;
  };
  // Copies n elements into a unit (an emptied one when there is one) and
  // wakes the reader.
  void Push(const T* p, uint32_t n, uint32_t channels) {
    std::unique_ptr<Unit> unit;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_empty.empty()) {
        unit = std::move(m_empty.back());
        m_empty.pop_back();
      }
    }
    if (!unit) unit = std::make_unique<Unit>();
    if (unit->data.size() < n) unit->data.resize(n);
    std::copy(p, p + n, unit->data.begin());
    unit->used = n;
    unit->channels = channels;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_count == m_ring.size()) Grow();
      m_ring[(m_head + m_count) % m_ring.size()] = std::move(unit);
      ++m_count;
    }
    m_ready.notify_all();
  }
  // Waits until a unit is there; null when asked to stop first.
  std::unique_ptr<Unit> Pop(std::stop_token token) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_ready.wait(lock, token, [&] { return m_count > 0; })) return nullptr;
    auto unit = std::move(m_ring[m_head]);
    m_head = (m_head + 1) % m_ring.size();
    --m_count;
    return unit;
  }
  void Recycle(std::unique_ptr<Unit> unit) {
    if (!unit) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_empty.push_back(std::move(unit));
  }
  size_t Filled() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
  }

 private:
  // The queue is a ring that only grows, so steady use allocates nothing.
  void Grow() {
    std::vector<std::unique_ptr<Unit>> ring(std::max<size_t>(16, 2 * m_ring.size()));
    for (size_t i = 0; i < m_count; ++i) ring[i] = std::move(m_ring[(m_head + i) % m_ring.size()]);
    m_ring = std::move(ring);
    m_head = 0;
  }

  mutable std::mutex m_mutex;
  std::condition_variable_any m_ready;
  std::vector<std::unique_ptr<Unit>> m_ring;  // filled units from m_head
  size_t m_head = 0;
  size_t m_count = 0;
  std::vector<std::unique_ptr<Unit>> m_empty;
};

class CMainConceptVrkMuxer {
 public:
  static constexpr size_t kStackSize = 131072;
  static constexpr int kWriteTimeoutMs = 30000;
  static constexpr const char* kVideoTrackName = "Vrk Muxer video track";
  static constexpr const char* kAudioTrackName = "Audio Track MC VrkMUxer";

  // The video consumer: a one-slot handover from the encoder's thread to
  // the writer.
  struct VideoAuxInfo {
    std::vector<uint8_t> frame;
    uint32_t frameLength = 0;
    int32_t pictureType = 0;
    int32_t temporalReference = 0;
    std::mutex slotMutex;
    std::condition_variable_any slotCondition;
    bool slotFree = true;
    std::mutex readyMutex;
    std::condition_variable_any readyCondition;
    bool frameReady = false;
    std::atomic<bool> enabled{true};
    int32_t codecFamily = 0;  // 8 MPEG-2, 10 H.264
    int64_t start = 0;
    zok::TimeScale unit;
    int64_t length = 0;

    // Waits for the slot to be free (without taking it) and keeps the
    // picture's type and temporal reference.
    void SetInfo(uint32_t type, uint32_t reference);
    // Takes the slot and copies the picture's size bytes out of the pipe.
    bool CopyFrame(bufstream* stream, uint32_t size);
    // The frame duration of a sequence's rate code, once the slot is free.
    void SetSequence(uint32_t rateCode);
    void FreeSlot();
  };

  struct AudioAuxInfo {
    int64_t start = 0;
    zok::TimeScale unit;
    int64_t length = 0;
    uint32_t firstChannel = 0;
    uint32_t channels = 0;
    CContainerFIFO<unsigned char> units;
    std::vector<float> converted;
    int32_t inputFormat = kAudioNoConversion;
    int32_t outputFormat = kAudioNoConversion;
    std::unique_ptr<CContainerFIFO<unsigned char>::Unit> lent;
    std::atomic<bool> enabled{true};
    bool firstUnit = true;
    int32_t codecFamily = 0;  // 2 PCM, 4 MPEG audio, 6 AAC

    static uint32_t fifor_auxinfo_audio(bufstream* stream, uint32_t offset, uint32_t code, void* data,
                                        uint32_t size);
  };

  // mode 0: video and audio on threads apart; 1: one thread for both.
  explicit CMainConceptVrkMuxer(int mode);
  virtual ~CMainConceptVrkMuxer();
  CMainConceptVrkMuxer(const CMainConceptVrkMuxer&) = delete;
  CMainConceptVrkMuxer& operator=(const CMainConceptVrkMuxer&) = delete;

  // The owner adds the target writers here.
  MultiFormatWriter::CMultiFormatWriter& FormatWriter() { return m_writer; }

  // A consumer for one audio encoder's pipe; its first channel follows the
  // channels of those added before.
  AudioAuxInfo* AddAudio(int32_t codecFamily, uint32_t channels, int32_t inputFormat, int32_t outputFormat);
  // Installs the consumers on the read sides of the pipes. The video one
  // only when the multi-format writer holds a writer (false otherwise).
  bool WireVideo(bufstream* readSide, int32_t codecFamily);
  void WireAudio(bufstream* readSide, AudioAuxInfo* consumer);

  static uint32_t fifor_auxinfo_video(bufstream* stream, uint32_t offset, uint32_t code, void* data, uint32_t size);

  // Starts the writer thread(s); 0, or -1 for an unknown mode or when a
  // thread cannot be made.
  int StartWriting();
  // Asks the threads to stop and joins them.
  void StopThreads();
  // Whether the multi-format writer refused a container.
  bool WriteFailed() const { return m_writeFailed; }

  VideoAuxInfo& Video() { return m_video; }
  const std::list<std::unique_ptr<AudioAuxInfo>>& Audio() const { return m_audio; }
  // Writer threads running (for tests: mode 0 without audio starts one).
  int RunningThreads() const;

 private:
  enum Part { kBoth = 0, kAudioOnly = 1, kVideoOnly = 2 };
  void RunWriter(std::stop_token token, Part part);
  // A container with its samples, reused once no writer holds any of it.
  struct PooledFrame;
  bool WriteSamples(std::stop_token token, Part part);
  PooledFrame& Acquire(Part part);
  void FillAudio(PooledFrame& frame);

  qvn::platform::Thread m_thread;
  qvn::platform::Thread m_secondThread;
  int m_mode;
  MultiFormatWriter::CMultiFormatWriter m_writer;
  std::mutex m_writerMutex;
  std::list<std::unique_ptr<AudioAuxInfo>> m_audio;
  VideoAuxInfo m_video;
  std::vector<std::unique_ptr<PooledFrame>> m_pool[3];  // by part
  std::atomic<bool> m_writeFailed{false};
};

}  // namespace VrkEncoder
