/*
 * Receives the codes that the encoders' pipes raise as callbacks, copies every finished picture or
 * audio unit out of the pipe and lets writer threads pass them on in pooled containers. Video goes
 * through a single slot governed by slotFree and frameReady, so a slow writer holds the encoder
 * back, while audio goes through one growing queue per consumer and does not wait. The writer
 * threads walk m_audio without a lock, so consumers have to be added before StartWriting. When a
 * writer loop ends it switches its consumers off, and from then on their callbacks just empty the
 * pipe and return 1.
 */
#include "vrktranscoder/encoder/muxer/VrkMuxer.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <numeric>
#include <string>
#include <system_error>
#include <utility>

#include "platform/codec/kit/KitEncoders.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace VrkEncoder {

namespace unit_aux = qvn::platform::codec::kit::unit_aux;

namespace {

constexpr const char* kInterrupted = "Interrupt requested for current thread (write finished)";
constexpr const char* kRunError = "An error occurred while running VrkMuxer thread";
constexpr const char* kStartError = "An error occurred while starting VrkMuxer thread";
constexpr uint32_t kAudioRate = 48000;

// Reads the 32-bit word at index from a code's payload, or 0 when the payload is missing or too
// short: index 1 needs at least 8 bytes. The memcpy spares the payload any alignment demand.
uint32_t Word(const void* data, uint32_t size, uint32_t index) {
  if (!data || size < (index + 1) * 4) return 0;
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + index * 4, 4);
  return v;
}

// Throws away what the pipe holds.
void Drain(bufstream* s) {
  // On the read side freeSpace is the number of bytes waiting to be read. A confirm that takes
  // nothing ends the loop, which would otherwise spin.
  while (uint32_t n = s->freeSpace(s)) {
    if (s->confirm(s, n) == 0) break;
  }
}

// The floor of 1 keeps a chunk size of 0 from turning the minimum in CopyFrame into 0, which would
// end the copy before it began.
uint32_t Chunk(bufstream* s) { return std::max<uint32_t>(s->chunkSize(s), 1); }

int32_t BytesPerSample(int32_t format) {
  switch (format) {
    case kAudioInt16: return 2;
    case kAudioInt24: return 3;
    default: return 4;
  }
}

}  // namespace

zok::TimeScale FrameDurationOfRateCode(uint32_t code) {
  // Each pair is numerator and denominator in seconds: code 3 gives 1/25, so a picture lasts 40
  // ms, and code 1 gives 1001/24000, about 41.7 ms.
  switch (code) {
    case 1: return {1001, 24000};
    case 2: return {1, 24};
    case 3: return {1, 25};
    case 4: return {100, 2997};
    case 5: return {1, 30};
    case 6: return {1, 50};
    case 7: return {100, 5994};
    case 8: return {1, 60};
    default: return {1, 1};
  }
}

bool ConvertAudio(int32_t input, int32_t output, const uint8_t* data, uint32_t bytes, std::vector<float>& out) {
  if (output != kAudioFloat32 || (input != kAudioInt16 && input != kAudioInt24)) {
    LOG4CXX_WARN(EncoderLog(), "No audio conversion matching : input=" << input << ", output=" << output);
    return false;
  }
  const uint32_t width = input == kAudioInt16 ? 2 : 3;
  // The division drops a trailing partial sample: 7 bytes of 16-bit input give 3 floats.
  const uint32_t count = bytes / width;
  out.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + size_t{i} * width;
    if (width == 2) {
      // The bytes are joined low byte first whatever the host's order, and the step through
      // int16_t restores the sign. Dividing by 32767 maps the largest value to exactly 1.0, and
      // the smallest, -32768, falls just below -1.0.
      out[i] = static_cast<float>(static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8))) / 32767.0f;
    } else {
      // The three bytes fill the top of a 32-bit word so that the shift back by 8 carries the sign
      // down: FF FF FF becomes 0xFFFFFF00 and then -1. Placed in the low bytes, negative samples
      // would come out as large positive ones.
      const int32_t v = static_cast<int32_t>(uint32_t{p[0]} << 8 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 24) >> 8;
      out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
    }
  }
  return true;
}

// ---- video consumer ----

void CMainConceptVrkMuxer::VideoAuxInfo::SetInfo(uint32_t type, uint32_t reference) {
  try {
    std::unique_lock<std::mutex> lock(slotMutex);
    // The writer reads these fields for the picture it holds, so the next picture's values have to
    // wait until that one is done. The wait fails only when a stop is requested while the slot is
    // still taken.
    if (!slotCondition.wait(lock, qvn::platform::this_thread::StopToken(), [&] { return slotFree; })) {
      LOG4CXX_INFO(EncoderLog(), kInterrupted);
      return;
    }
    pictureType = static_cast<int32_t>(type);
    temporalReference = static_cast<int32_t>(reference);
  } catch (const std::system_error& e) {
    LOG4CXX_ERROR(EncoderLog(), kRunError << " : " << e.what());
  }
}

bool CMainConceptVrkMuxer::VideoAuxInfo::CopyFrame(bufstream* stream, uint32_t size) {
  try {
    {
      std::unique_lock<std::mutex> lock(slotMutex);
      if (!slotCondition.wait(lock, qvn::platform::this_thread::StopToken(), [&] { return slotFree; })) {
        LOG4CXX_INFO(EncoderLog(), kInterrupted);
        return false;
      }
      // Taking the slot under the lock makes this thread the sole owner of frame and frameLength,
      // so the copy below needs no lock. Ownership passes to the writer with frameReady and comes
      // back through FreeSlot.
      slotFree = false;
    }
    frameLength = 0;
    const uint32_t chunk = Chunk(stream);
    while (frameLength < size) {
      // Each step is bounded by what the pipe holds, its chunk size and what is left of the
      // picture. With a chunk of 65536 and enough bytes waiting, a picture of 100000 bytes is
      // copied as 65536 and then 34464.
      const uint32_t n = std::min({stream->freeSpace(stream), chunk, size - frameLength});
      if (n == 0) break;
      const uint8_t* window = stream->request(stream, n);
      if (!window) break;
      // The vector only grows, so after a large picture it stays longer than a small one. The
      // picture's length is frameLength, never frame.size().
      if (frame.size() < size_t{frameLength} + n) frame.resize(size_t{frameLength} + n);
      std::memcpy(frame.data() + frameLength, window, n);
      frameLength += stream->confirm(stream, n);
    }
    {
      // The flag changes under the mutex the writer waits with; otherwise the notification could
      // fall between the writer's test and its sleep and be lost.
      std::lock_guard<std::mutex> lock(readyMutex);
      frameReady = true;
    }
    readyCondition.notify_all();
    return true;
  } catch (const std::system_error& e) {
    LOG4CXX_ERROR(EncoderLog(), kRunError << " : " << e.what());
    return false;
  }
}

void CMainConceptVrkMuxer::VideoAuxInfo::SetSequence(uint32_t rateCode) {
  // A later sequence must not change the limits of a frame being written.
  std::unique_lock<std::mutex> lock(slotMutex);
  if (!slotCondition.wait(lock, qvn::platform::this_thread::StopToken(), [&] { return slotFree; })) {
    LOG4CXX_INFO(EncoderLog(), kInterrupted);
    return;
  }
  unit = FrameDurationOfRateCode(rateCode);
  // A picture lasts one tick of unit, which lets start simply count pictures: with rate code 3,
  // the picture with start 50 begins at 2 seconds.
  length = 1;
}

// Gives the slot back to the encoder's thread. The writer calls it after each written picture and
// once more when its loop ends, so that a callback waiting in SetInfo, SetSequence or CopyFrame
// wakes up.
void CMainConceptVrkMuxer::VideoAuxInfo::FreeSlot() {
  {
    std::lock_guard<std::mutex> lock(slotMutex);
    slotFree = true;
  }
  slotCondition.notify_all();
}

// Runs on the thread that raises the code and can block it while the slot is taken. The
// driveContext set by WireVideo leads to the consumer; without one the code is ignored.
uint32_t CMainConceptVrkMuxer::fifor_auxinfo_video(bufstream* stream, uint32_t, uint32_t code, void* data,
                                                   uint32_t size) {
  auto* v = static_cast<VideoAuxInfo*>(stream->driveContext);
  if (!v) return 0;
  // Once the writer has gone, nothing frees the slot again, so the waiting paths below must not be
  // entered. Emptying the pipe keeps the encoder's bytes from piling up.
  if (!v->enabled) {
    Drain(stream);
    return 1;
  }
  // Payload words by code: a picture carries its type and temporal reference in words 0 and 1, a
  // sequence its rate code in word 1, and a picture end the picture's byte count in word 0. The
  // picture's bytes stay in the pipe until that last code.
  switch (code) {
    case unit_aux::kPicture: v->SetInfo(Word(data, size, 0), Word(data, size, 1)); return 0;
    case unit_aux::kSequence: v->SetSequence(Word(data, size, 1)); return 0;
    case unit_aux::kSequenceEnd: qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(10)); return 0;
    case unit_aux::kPictureEnd: return v->CopyFrame(stream, Word(data, size, 0)) ? 0 : 1;
    default: return 0;
  }
}

// ---- audio consumer ----

uint32_t CMainConceptVrkMuxer::AudioAuxInfo::fifor_auxinfo_audio(bufstream* stream, uint32_t, uint32_t code,
                                                                 void* data, uint32_t size) {
  auto* a = static_cast<AudioAuxInfo*>(stream->driveContext);
  if (!a) return 0;
  if (!a->enabled) {
    Drain(stream);
    return 1;
  }
  // Other codes leave the pipe untouched, so a unit's bytes gather there until its end is
  // announced.
  if (code != unit_aux::kAudioUnitEnd) return 0;
  // The unit is taken at its announced size; a short pipe gives a shorter one.
  const uint32_t n = std::min(Word(data, size, 0), stream->freeSpace(stream));
  // A unit is taken through one window and not in steps as a picture is, so it has to fit into one
  // chunk: 4608 bytes with a chunk size of 4096 are refused here.
  if (n > stream->chunkSize(stream)) {
    LOG4CXX_ERROR(EncoderLog(), "Unable to request audio sample in buf fifo, adjust the audio encoder chunk size");
    return 1;
  }
  const uint8_t* window = n ? stream->request(stream, n) : nullptr;
  if (n && !window) return 1;
  // Units of at most 8 bytes are discarded until the first larger one arrives, because firstUnit
  // stays true on this path. After that, small units are queued like the rest.
  if (a->firstUnit && n <= 8) {
    stream->confirm(stream, n);
    return 0;
  }
  a->firstUnit = false;
  if (a->outputFormat != a->inputFormat && a->outputFormat != kAudioNoConversion) {
    if (!ConvertAudio(a->inputFormat, a->outputFormat, window, n, a->converted)) {
      // The same pair of formats would fail for each later unit too, so the consumer is switched
      // off and later calls only drain the pipe.
      a->enabled = false;
      stream->confirm(stream, n);
      return 1;
    }
    // The queue counts bytes, not samples: 4096 bytes of 16-bit input become 2048 floats and are
    // pushed as 8192 bytes.
    const auto bytes = static_cast<uint32_t>(a->converted.size() * sizeof(float));
    a->units.Push(reinterpret_cast<const unsigned char*>(a->converted.data()), bytes, a->channels);
  } else {
    a->units.Push(window, n, a->channels);
  }
  // The window points into the pipe, so its bytes are released only after Push has copied them or
  // ConvertAudio has read them.
  stream->confirm(stream, n);
  return 0;
}

// ---- muxer ----

CMainConceptVrkMuxer::CMainConceptVrkMuxer(int mode) : m_mode(mode) {}

CMainConceptVrkMuxer::~CMainConceptVrkMuxer() {
  // The owner stops the threads first; a thread still running here is asked
  // to stop and joined, never left with freed consumers.
  StopThreads();
}

// The list owns the consumer through a unique_ptr, so the returned pointer, which WireAudio stores
// in the pipe, stays valid while others are added and until the muxer is destroyed.
CMainConceptVrkMuxer::AudioAuxInfo* CMainConceptVrkMuxer::AddAudio(int32_t codecFamily, uint32_t channels,
                                                                   int32_t inputFormat, int32_t outputFormat) {
  auto a = std::make_unique<AudioAuxInfo>();
  uint32_t first = 0;
  // With consumers of 2 and 6 channels already there, the next one starts at channel 8.
  for (const auto& other : m_audio) first += other->channels;
  a->firstChannel = first;
  a->channels = channels;
  a->codecFamily = codecFamily;
  a->inputFormat = inputFormat;
  a->outputFormat = outputFormat;
  m_audio.push_back(std::move(a));
  return m_audio.back().get();
}

bool CMainConceptVrkMuxer::WireVideo(bufstream* readSide, int32_t codecFamily) {
  // Target writers therefore have to be in FormatWriter() before this call.
  if (!readSide || m_writer.Working().empty()) return false;
  m_video.codecFamily = codecFamily;
  // The pipe keeps a plain pointer to a member of this object, so the muxer has to outlive the
  // last callback. It is set before control so that a callback finds its consumer.
  readSide->driveContext = &m_video;
  readSide->control = &fifor_auxinfo_video;
  return true;
}

void CMainConceptVrkMuxer::WireAudio(bufstream* readSide, AudioAuxInfo* consumer) {
  if (!readSide || !consumer) return;
  readSide->driveContext = consumer;
  readSide->control = &AudioAuxInfo::fifor_auxinfo_audio;
}

int CMainConceptVrkMuxer::StartWriting() {
  if (m_mode != 0 && m_mode != 1) return -1;
  try {
    const qvn::platform::Thread::Options options{"VrkMuxer", kStackSize};
    if (m_mode == 0) {
      // Apart, pictures and audio units travel in separate containers and neither waits for the
      // other to arrive.
      m_thread = qvn::platform::Thread(options, [this](std::stop_token t) { RunWriter(t, kVideoOnly); });
      if (!m_audio.empty())
        m_secondThread = qvn::platform::Thread(options, [this](std::stop_token t) { RunWriter(t, kAudioOnly); });
    } else {
      // A single thread puts one picture and one unit of every audio consumer into the same
      // container, so it advances only when all of them have delivered.
      m_thread = qvn::platform::Thread(options, [this](std::stop_token t) { RunWriter(t, kBoth); });
    }
  } catch (const std::system_error& e) {
    // If the second thread is the one that fails, the first is already running; it goes on until
    // StopThreads, which the destructor calls as well.
    LOG4CXX_ERROR(EncoderLog(), kStartError << " : " << e.what());
    m_writer.ReportErrorToAllWriters(kStartError);
    return -1;
  }
  return 0;
}

void CMainConceptVrkMuxer::StopThreads() {
  // Both threads are asked before either is joined, so they wind down side by side. A stop request
  // ends the waits for input, but a WriteFrame already under way is waited for.
  m_thread.request_stop();
  m_secondThread.request_stop();
  if (m_thread.joinable()) m_thread.join();
  if (m_secondThread.joinable()) m_secondThread.join();
}

int CMainConceptVrkMuxer::RunningThreads() const {
  return static_cast<int>(m_thread.joinable()) + static_cast<int>(m_secondThread.joinable());
}

void CMainConceptVrkMuxer::RunWriter(std::stop_token token, Part part) {
  try {
    for (;;) {
      if (part != kAudioOnly) {
        std::unique_lock<std::mutex> lock(m_video.readyMutex);
        // A picture that is already waiting is still written after a stop request; the wait fails
        // only when none is ready.
        if (!m_video.readyCondition.wait(lock, token, [&] { return m_video.frameReady; })) {
          LOG4CXX_INFO(EncoderLog(), kInterrupted);
          break;
        }
        m_video.frameReady = false;
      }
      bool interrupted = false;
      if (part != kVideoOnly) {
        for (auto& a : m_audio) {
          // One unit is taken from each consumer per round, in list order, so a consumer without a
          // unit holds up the others. The unit stays in lent until WriteSamples recycles it.
          a->lent = a->units.Pop(token);
          if (!a->lent) {
            interrupted = true;
            break;
          }
        }
      }
      if (interrupted) {
        LOG4CXX_INFO(EncoderLog(), kInterrupted);
        break;
      }
      if (!WriteSamples(token, part)) {
        // The slot is freed below, once the consumer is off.
        m_writeFailed = true;
        break;
      }
      // The slot is released only after the write has returned, so the encoder gets at most one
      // picture ahead of the writer.
      if (part != kAudioOnly) m_video.FreeSlot();
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(EncoderLog(), kRunError << " : " << e.what());
    // The other writer thread may be inside WriteFrame, and the lock keeps the report from running
    // beside it.
    std::lock_guard<std::mutex> lock(m_writerMutex);
    m_writer.ReportErrorToAllWriters(kRunError);
  }
  if (part != kAudioOnly) {
    // The order matters: if the slot were freed first, the encoder could fill it and wait again
    // before seeing enabled go false, and nobody would free it a second time.
    m_video.enabled = false;
    m_video.FreeSlot();
  }
  if (part != kVideoOnly)
    for (auto& a : m_audio) a->enabled = false;
}

struct CMainConceptVrkMuxer::PooledFrame {
  std::shared_ptr<zok::ISampleContainer> container;
  std::shared_ptr<zok::IVideoSample> video;
  std::vector<std::shared_ptr<zok::IAudioSample>> audio;
  // The channels of each audio sample, as they were made.
  std::vector<std::vector<int32_t>> layout;

  // Nobody but the pool holds the container, a sample or a buffer.
  bool Unused() const {
    if (container.use_count() != 1) return false;
    const auto held = [](const auto& sample) {
      // Held by the pool and the container; the buffer by its sample (and the
      // copy asked for here).
      return !sample || (sample.use_count() <= 2 && std::as_const(*sample).GetData().use_count() <= 2);
    };
    // A frame made for audio alone has no video sample, which held accepts because it lets null
    // pass.
    return held(video) && std::all_of(audio.begin(), audio.end(), held);
  }
};

CMainConceptVrkMuxer::PooledFrame& CMainConceptVrkMuxer::Acquire(Part part) {
  constexpr size_t kPoolSize = 4;
  // Each part has its own pool and is run by one thread at most, so the pools need no lock.
  auto& pool = m_pool[part];
  for (auto& f : pool)
    if (f->Unused()) return *f;
  // Every pooled frame is still with a writer (a retired one may keep it for
  // long): make another, dropping the oldest when the pool is full.
  auto f = std::make_unique<PooledFrame>();
  f->container = zok::CreateSampleContainer();
  if (!f->container) throw std::runtime_error("no sample container");
  // The video sample is made once with its frame and only refilled later. Audio samples are left
  // to FillAudio, since their number depends on the units' channels.
  if (part != kAudioOnly) {
    auto params = zok::CreateVideoParameters(static_cast<zok::VCodecFamily>(m_video.codecFamily));
    // The format writers take the pictures of the standard variant (2), not the servers' own.
    if (params) params->SetCodecVariant(static_cast<zok::CodecVariant>(2));
    auto track = zok::CreateTrack(kVideoTrackName, 0, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier(""));
    f->video = zok::CreateVideoSample(params, zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(), {});
    if (!f->video) throw std::runtime_error("no video sample");
    f->container->AddSample(f->video);
  }
  // Erasing gives up only the pool's references; a writer that still holds the container or a
  // sample keeps it alive.
  if (pool.size() >= kPoolSize) pool.erase(pool.begin());
  pool.push_back(std::move(f));
  return *pool.back();
}

namespace {

void Fill(zok::IBuffer& buffer, const uint8_t* data, uint32_t size) {
  // A reused buffer still has the size of its last content, so empty input has to set the size to
  // 0 explicitly.
  buffer.Reserve(size);
  if (size)
    buffer.SetData(data, size);
  else
    buffer.SetDataSize(0);
}

}  // namespace

bool CMainConceptVrkMuxer::WriteSamples(std::stop_token, Part part) {
  PooledFrame& f = Acquire(part);
  if (part != kAudioOnly) {
    // The sample owns its copy of the bytes: a writer retired on a time-out
    // may still read it while the next picture comes in.
    Fill(*f.video->GetData(), m_video.frame.data(), m_video.frameLength);
    // Types 1 to 3 pass through and anything else becomes 0, so a picture type of 4 is reported as
    // 0.
    const auto type = static_cast<zok::video_frame_type>(
        m_video.pictureType >= 1 && m_video.pictureType <= 3 ? m_video.pictureType : 0);
    auto params = f.video->GetParameters();
    // The casts pick the codec by the parameters' real type: both kinds take the picture type, but
    // only MPEG-2 has a temporal reference to set.
    if (auto h264 = std::dynamic_pointer_cast<zok::H264VideoParameters>(params)) h264->SetVideoFrameType(type);
    if (auto mpeg2 = std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(params)) {
      mpeg2->SetVideoFrameType(type);
      mpeg2->SetTemporalReference(static_cast<int16_t>(m_video.temporalReference));
    }
    f.video->GetTimeLimits() = zok::TimeLimits(m_video.start, m_video.unit, m_video.length);
    ++m_video.start;
  }
  if (part != kVideoOnly) FillAudio(f);
  int result;
  {
    // In mode 0 the video and audio threads share m_writer, so their containers go in one at a
    // time.
    std::lock_guard<std::mutex> lock(m_writerMutex);
    result = m_writer.WriteFrame(kWriteTimeoutMs, f.container);
  }
  if (part != kVideoOnly)
    for (auto& a : m_audio) a->units.Recycle(std::move(a->lent));
  return result == 0;
}

void CMainConceptVrkMuxer::FillAudio(PooledFrame& f) {
  if (m_audio.empty()) return;
  const int32_t first = m_audio.front()->outputFormat;
  // The first consumer decides for all of them, so PCM and compressed consumers cannot be mixed in
  // one muxer. An output of kAudioNoConversion counts as not PCM.
  const bool pcm = first == kAudioFloat32 || first == kAudioInt16 || first == kAudioInt24;
  // One sample a channel of a PCM unit, or one a compressed unit; channel
  // numbers run across the consumers.
  struct Piece {
    AudioAuxInfo* consumer;
    // Points into the consumer's lent unit and is valid only until WriteSamples recycles it.
    const uint8_t* data;
    uint32_t size;
    int32_t format;
  };
  // Both vectors keep their memory from call to call, so a steady layout needs no new allocation
  // here.
  thread_local std::vector<Piece> pieces;
  thread_local std::vector<std::vector<int32_t>> layout;
  pieces.clear();
  size_t n = 0;
  int32_t channel = 0;
  uint32_t total = 0;
  for (auto& a : m_audio) total += a->channels;
  for (auto& a : m_audio) {
    auto& unit = *a->lent;
    a->unit = zok::TimeScale(1, kAudioRate);
    const int32_t format = a->outputFormat == kAudioNoConversion ? a->inputFormat : a->outputFormat;
    // A PCM unit must hold its channels one after another, not interleaved: a stereo unit of 8192
    // bytes is cut into two pieces of 4096 at offsets 0 and 4096. A compressed unit stays whole.
    const uint32_t parts = pcm ? std::max<uint32_t>(unit.channels, 1) : 1;
    const uint32_t size = unit.used / parts;
    for (uint32_t c = 0; c < parts; ++c, ++n) {
      if (layout.size() <= n) layout.emplace_back();
      auto& channels = layout[n];
      channels.resize(pcm ? 1 : unit.channels);
      // Two stereo PCM consumers give {0}, {1}, {2}, {3}; compressed consumers of 2 and 6 channels
      // give {0, 1} and {2 to 7}.
      for (auto& ch : channels) ch = channel++;
      pieces.push_back({a.get(), unit.data.data() + size_t{c} * size, size, format});
    }
  }
  // Cuts off rows left from a call with more pieces, which would make the comparison below fail
  // and samples be made for nothing.
  layout.resize(n);
  if (f.layout != layout) {
    // The layout changed (or this frame is new): its audio samples are made
    // afresh.
    for (const auto& s : f.audio) f.container->RemoveSample(s);
    f.audio.clear();
    auto track =
        zok::CreateTrack(kAudioTrackName, 0, zok::kContentAudio, total, zok::CreateTrackCreatorIdentifier(""));
    for (size_t i = 0; i < n; ++i) {
      auto params = zok::CreateAudioParameters(static_cast<zok::ACodecFamily>(pieces[i].consumer->codecFamily));
      params->SetAudioSampleRate(kAudioRate);
      if (auto p = std::dynamic_pointer_cast<zok::PCMAudioParameters>(params)) {
        p->SetEndianness(zok::endianness_Little);
        p->SetPCMType(pieces[i].format == kAudioFloat32 ? zok::pcm_type_Float : zok::pcm_type_Integer);
        // Gives a depth of 16, 24 or, for floats, 32 bits.
        p->SetBitsDepth(static_cast<uint8_t>(8 * BytesPerSample(pieces[i].format)));
      }
      auto sample = zok::CreateAudioSample(params, zok::CreateChannelInfo(track, layout[i]), zok::CreateBuffer(), {});
      if (!sample) throw std::runtime_error("no audio sample");
      f.container->AddSample(sample);
      f.audio.push_back(std::move(sample));
    }
    f.layout = layout;
  }
  // The channels of a PCM unit share its start.
  AudioAuxInfo* previous = nullptr;
  for (size_t i = 0; i < n; ++i) {
    AudioAuxInfo* a = pieces[i].consumer;
    // A consumer's start moves on only when the next consumer's pieces begin, so its channels get
    // equal limits. The last consumer is advanced after the loop.
    if (previous && previous != a) previous->start += previous->length;
    // PCM length is the piece's sample count: 4096 bytes of floats are 1024 samples. A compressed
    // unit has a fixed length instead, 1152 samples for MPEG audio (24 ms at 48 kHz) and 1024
    // otherwise.
    a->length = pcm ? pieces[i].size / BytesPerSample(pieces[i].format)
                    : (a->outputFormat == kAudioMpeg || a->codecFamily == zok::ACodecFamily_Mpeg ? 1152 : 1024);
    Fill(*f.audio[i]->GetData(), pieces[i].data, pieces[i].size);
    f.audio[i]->GetTimeLimits() = zok::TimeLimits(a->start, a->unit, a->length);
    previous = a;
  }
  if (previous) previous->start += previous->length;
}

}  // namespace VrkEncoder
