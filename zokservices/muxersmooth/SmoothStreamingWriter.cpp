/*
 * Turns H.264 pictures and AAC frames into Smooth Streaming fragments through ssfkit and passes
 * the kit's output to byte writers supplied by virtual methods. Initialize sets the kit's options
 * and adds the audio streams; the video stream waits for the first picture, whose parameter sets
 * it needs. WriteFrame feeds audio, then video, and a full chunk of video sends out the pending
 * fragments, audio first unless the subclass has audio written on its own schedule. CloseWriter
 * flushes the rest and appends the indexes. These three calls share m_lock, and sample times come
 * from running counters, not from the samples.
 */
#include "zokservices/muxersmooth/SmoothStreamingWriter.h"

#include "toolbox/timecode/VideoSystemTable.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/muxersmooth/MuxerLog.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// One tick is 100 ns. Initialize gives the kit the same figure as its time scale, so the two have
// to change together.
constexpr double kTicksPerSecond = 10000000.0;
// One AAC frame at 48 kHz in ticks.
constexpr double kAudioSlotTicks = 1024.0 / 48000.0 * kTicksPerSecond;
// The letters of "eng" packed in five bits each, counted from a = 1: 5, 14 and 7 give 5 * 1024 +
// 14 * 32 + 7 = 0x15C7.
constexpr std::uint16_t kLanguageEng = 0x15C7;
constexpr std::int32_t kCodeWriteFailed = 4100;

// Shifting instead of copying memory keeps the byte order little-endian on every host: 0x00FF is
// stored as FF 00.
void PutLe16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void PutLe32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutLe64(std::vector<std::uint8_t>& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A NAL unit of an Annex B buffer: its first byte and its length without the
// zero bytes that precede the next start code.
struct NalUnit {
  // Offset in the buffer just past the 00 00 01, so the byte there holds the NAL unit type in its
  // low five bits.
  std::size_t begin;
  std::size_t size;
};

// Walks from start code to start code; bytes before the first one are ignored, and a buffer
// without any yields an empty list. In 00 00 01 09 F0 00 00 00 01 65 the second code is found at
// offset 6, the extra zero at offset 5 is trimmed, and the units are {3, 2} and {9, 1}.
std::vector<NalUnit> SplitAnnexB(const std::uint8_t* d, std::size_t n) {
  std::vector<NalUnit> units;
  std::size_t i = 0;
  // The next 00 00 01 at or after FROM: found by its 01 byte, which is rare
  // in coded data, with memchr.
  auto nextStart = [&](std::size_t from) -> std::size_t {
    // The 01 byte of a code that begins at FROM lies two bytes further on. Starting there also
    // keeps d[k - 2] from reading before FROM.
    std::size_t k = from + 2;
    while (k < n) {
      const void* hit = std::memchr(d + k, 1, n - k);
      if (!hit) return n;
      k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
      if (d[k - 1] == 0 && d[k - 2] == 0) return k - 2;
      ++k;
    }
    return n;
  };
  i = nextStart(0);
  while (i < n) {
    const std::size_t begin = i + 3;
    const std::size_t next = nextStart(begin);
    std::size_t end = next;
    while (end > begin && d[end - 1] == 0) --end;
    // Two start codes with nothing but zeros between them give no unit, so callers can read the
    // first byte of every unit returned.
    if (end > begin) units.push_back({begin, end - begin});
    i = next;
  }
  return units;
}

// Matches a NAL unit of type 10 right at the start of the buffer, after a three-byte or a
// four-byte start code. The length is tested first, so a null pointer with length 0 is not read.
bool IsSequenceEnd(const std::uint8_t* d, std::size_t n) {
  if (n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0x0A) return true;
  return n >= 5 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1 && d[4] == 0x0A;
}

}  // namespace

SmoothStreamingWriter::SmoothStreamingWriter(std::int32_t chunkFrames, const SSF::WriterConfigInfo& config)
    : CVrkFormatWriter(VrkCommon::kFileFormatMp4), m_config(config), m_chunkFrames(chunkFrames) {
  const std::int32_t r = ssfkit::CreateMuxer(&m_muxer);
  if (r < 0) {
    // Initialize and the destructor test this pointer, so a failed creation must leave it null.
    // The constructor reports nothing but the log entry; the caller learns of it when Initialize
    // returns -1.
    m_muxer = nullptr;
    SSW_ERROR("SmoothStreamingWriter::CtorHelper", "Failed to create Smooth Streaming Muxer : " << r);
  }
}

SmoothStreamingWriter::~SmoothStreamingWriter() {
  // Only the kit object is released here. The last chunk and the indexes are written by
  // CloseWriter, which has to run while the subclass with its outputs still exists.
  if (m_muxer) ssfkit::DestroyMuxer(m_muxer);
}

double SmoothStreamingWriter::FrameRate(std::uint8_t videoSystem) {
  // The table is consulted only for systems 1 to 8; 0 makes Initialize refuse the others.
  if (videoSystem < 1 || videoSystem > 8) return 0;
  const auto& row = VrkTbx::GetVideoSystemInfo(static_cast<VrkTbx::VideoSystem>(videoSystem));
  // A row with 60 fields per second, two per frame and a lower real rate gives 30 * 1000 / 1001,
  // about 29.97.
  const double nominal = static_cast<double>(row.nFieldsPerSecond) / (row.nFieldsPerFrame == 2 ? 2 : 1);
  // The NTSC and 23.976 families run 1000/1001 of their nominal rate.
  return row.dRealFieldsPerSecond < row.nFieldsPerSecond ? nominal * 1000.0 / 1001.0 : nominal;
}

// Handles the 32-bit options only and needs a muxer, which Initialize checks first. The kit's
// result is appended to MESSAGE in the log.
bool SmoothStreamingWriter::SetOption(std::uint32_t option, std::uint32_t value, const char* message) {
  m_lastKitResult = ssfkit::SetOption(m_muxer, option, &value, sizeof(value));
  if (m_lastKitResult < 0) {
    SSW_ERROR("SmoothStreamingWriter::Initialize", message << m_lastKitResult);
    return false;
  }
  return true;
}

// Returns 0 or -1. The kit's options are set before any stream is added, and a rate above 0 in
// m_sampleRate is what the feed methods later take as proof of initialization.
int SmoothStreamingWriter::Initialize(const WriterInit& init) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  constexpr const char* kWhere = "SmoothStreamingWriter::Initialize";
  ReportWriterInit(init);
  if (!m_muxer) {
    SSW_ERROR(kWhere, "SSFMux pointer is null : " << m_lastKitResult);
    return -1;
  }
  // This option takes a 64-bit value, so it cannot go through SetOption, which passes four bytes.
  const std::uint64_t scale = 10000000;
  m_lastKitResult = ssfkit::SetOption(m_muxer, ssfkit::kOptionTimeScale, &scale, sizeof(scale));
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to set SSF_MUX_OPTION_TIME_SCALE : " << m_lastKitResult);
    return -1;
  }
  if (!SetOption(ssfkit::kOptionVariableRate, m_config.variableRate, " Failed to set SSF_MUX_OPTION_VARIABLE_RATE : ") ||
      !SetOption(ssfkit::kOptionLiveMode, m_config.liveMode, " Failed to set SSF_MUX_OPTION_LIVE_MODE : ") ||
      !SetOption(ssfkit::kOptionStreamManifestBoxForLiveMode, m_config.streamManifestBoxForLiveMode,
                 " Failed to set SSF_MUX_OPTION_ENABLE_STREAM_MANIFEST_BOX_FOR_LIVE_MODE : ") ||
      !SetOption(ssfkit::kOptionForceFragmentElement, m_config.forceFragmentElement,
                 " Failed to set SSF_MUX_OPTION_FORCE_FRAGMENT_ELEMENT_IN_CLIENT_MANIFEST : "))
    return -1;
  // Kept because InitVideoStream needs the picture size, bit rate and aspect ratio when the first
  // picture arrives.
  m_startRecord = init;
  const double rate = FrameRate(init.videoSystem);
  // Both values end up in divisions or chunk comparisons, so neither may be zero or negative.
  if (rate <= 0 || m_chunkFrames <= 0) {
    SSW_ERROR(kWhere, " Unsupported video system " << static_cast<int>(init.videoSystem) << " or chunk length "
                                                    << m_chunkFrames);
    return -1;
  }
  m_sampleRate = rate;
  // Computed before the rate is doubled for interlaced video, because the chunk length counts
  // whole frames. 50 frames at 25 per second are 20000000 ticks; as fields at 50 per second that
  // chunk takes 100 samples of 200000 ticks.
  m_chunkDuration = m_chunkFrames / rate * kTicksPerSecond;
  if (!init.progressive) m_sampleRate *= 2;  // every sample is one field

  const std::uint32_t channels = init.audioChannels > 0 ? static_cast<std::uint32_t>(init.audioChannels) : 0;
  // Stereo pairs the channels: 4 channels make 2 streams, and with 5 the odd one gets no stream.
  const std::uint32_t streams = init.stereo ? channels / 2 : channels;
  const std::wstring sourceName = L"Streams(audio_0)";
  for (std::uint32_t i = 0; i < streams; ++i) {
    // Format block of the stream, written field by field so that no structure padding gets in. The
    // last 16-bit field holds the count of the two codec bytes that follow it, and those differ
    // between stereo and mono.
    std::vector<std::uint8_t> wave;
    PutLe16(wave, 0x00FF);
    PutLe16(wave, init.stereo ? 2 : 1);
    PutLe32(wave, 48000);
    PutLe32(wave, 0);
    PutLe16(wave, 1);
    PutLe16(wave, 16);
    PutLe16(wave, 2);
    wave.push_back(0x11);
    wave.push_back(init.stereo ? 0x90 : 0x88);
    const std::wstring trackName = L"Audio_Channel_" + std::to_wstring(i);
    ssfkit::StreamDescription d;
    d.streamType = ssfkit::kStreamAudio;
    d.formatBlock = wave.data();
    d.formatBlockSize = static_cast<std::uint32_t>(wave.size());
    d.language = kLanguageEng;
    d.sourceName = sourceName.c_str();
    d.trackName = trackName.c_str();
    std::uint32_t index = 0;
    m_lastKitResult = ssfkit::AddStream(m_muxer, &d, &index);
    if (m_lastKitResult < 0) {
      SSW_ERROR(kWhere, " Failed to add audio stream : " << m_lastKitResult);
      return -1;
    }
    // Maps our stream number, which is the position of a sample in the container's audio list, to
    // the index the kit assigned.
    m_audioStreams[i] = index;
    ssfkit::OutputBuffer header;
    m_lastKitResult = ssfkit::GetHeader(m_muxer, &index, 1, &header);
    if (m_lastKitResult < 0) {
      SSW_ERROR(kWhere, " Failed to get audio stream header : " << m_lastKitResult);
      return -1;
    }
    if (!OpenAudioOutput(i)) {
      SSW_ERROR(kWhere, " Failed to initialize audio writer : " << m_lastKitResult);
      return -1;
    }
    // The stream header has to be the first data in each output, ahead of the fragments.
    AbstractByteWriter* out = GetAudioOutput(i);
    if (!out || !out->Write(header.data, header.size, header.word4, header.word5)) {
      SSW_ERROR(kWhere, " Failed to write audio data init header : " << m_lastKitResult);
      return -1;
    }
  }
  return 0;
}

// Audio goes first so that a video picture completing a chunk in the same call finds its audio
// already in the kit. Video is still fed when audio fails, and either failure gives one report and
// -1.
int SmoothStreamingWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (!frame) return -1;
  const bool audioOk = FeedAudioToMuxer(frame->GetAudioSampleList(nullptr, nullptr));
  const auto videos = frame->GetVideoSampleList(nullptr, nullptr);
  // Only the first video sample of a container is used. An empty list is passed on as null, which
  // FeedVideoToMuxer accepts as nothing to do.
  const bool videoOk = FeedVideoToMuxer(videos.empty() ? nullptr : videos.front());
  if (!(audioOk && videoOk)) {
    if (m_pReportHandler)
      m_pReportHandler->Report(VrkCommon::kError, "Failed to write sample to smoothstreaming writer", kCodeWriteFailed);
    return -1;
  }
  return 0;
}

// Units ahead of the first slice, such as delimiters and parameter sets, are dropped: delimiter,
// SPS, PPS, IDR slice becomes the IDR slice alone. The parameter sets reach the kit through
// InitVideoStream instead.
std::vector<std::uint8_t> SmoothStreamingWriter::LengthPrefixedPicture(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::vector<NalUnit> units = SplitAnnexB(data, size);
  if (units.empty()) {
    if (size == 0) return out;
    units.push_back({0, size});  // no start code: the buffer is one unit
  }
  // Stays 0 when no slice is found, so such a buffer is converted whole.
  std::size_t first = 0;
  for (std::size_t k = 0; k < units.size(); ++k) {
    const std::uint8_t type = data[units[k].begin] & 0x1F;
    // Types 1 and 5 are slices of a non-IDR and an IDR picture.
    if (type == 1 || type == 5) {
      first = k;
      break;
    }
  }
  std::size_t total = 0;
  for (std::size_t k = first; k < units.size(); ++k) total += 4 + units[k].size;
  out.reserve(total);
  for (std::size_t k = first; k < units.size(); ++k) {
    const std::uint32_t len = static_cast<std::uint32_t>(units[k].size);
    // Most significant byte first: a unit of 258 bytes is preceded by 00 00 01 02.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(len >> s));
    out.insert(out.end(), data + units[k].begin, data + units[k].begin + units[k].size);
  }
  return out;
}

bool SmoothStreamingWriter::AppendNalUnit(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& sequence,
                                          std::uint8_t nalUnitType) {
  for (const NalUnit& u : SplitAnnexB(data, size)) {
    // A unit above 65535 bytes does not fit the 16-bit length, so it is passed over and the search
    // goes on.
    if ((data[u.begin] & 0x1F) != nalUnitType || u.size > 0xFFFF) continue;
    sequence.push_back(static_cast<std::uint8_t>(u.size >> 8));
    sequence.push_back(static_cast<std::uint8_t>(u.size));
    sequence.insert(sequence.end(), data + u.begin, data + u.begin + u.size);
    return true;
  }
  return false;
}

// Returns true for a missing sample and for an end-of-sequence code, neither of which advances the
// video clock. Every other sample takes one slot of 1 / m_sampleRate seconds, whatever time the
// sample itself carries.
bool SmoothStreamingWriter::FeedVideoToMuxer(const std::shared_ptr<const zok::IVideoSample>& sample) {
  constexpr const char* kWhere = "SmoothStreamingWriter::FeedVideoToMuxer";
  if (!sample) return true;
  const auto buffer = sample->GetData();
  const std::uint8_t* bytes = buffer ? buffer->GetInnerBuffer() : nullptr;
  const std::size_t size = bytes ? buffer->GetDataSize() : 0;
  if (IsSequenceEnd(bytes, size)) {
    SSW_INFO(kWhere, " Skip sequence end code  0x0000010A");
    return true;
  }
  if (!m_muxer || m_sampleRate <= 0) {
    SSW_ERROR(kWhere, " Writer is not initialized");
    return false;
  }
  // The stream is created from the first picture, which must contain the parameter sets. While
  // set-up fails the flag stays false, and the next picture tries again.
  if (!m_videoStreamReady) {
    if (!InitVideoStream(bytes, size)) return false;
    m_videoStreamReady = true;
  }
  const auto params = std::dynamic_pointer_cast<const zok::H264VideoParameters>(sample->GetParameters());
  if (!params) {
    SSW_INFO(kWhere, " Failed to get H264 specialized parameters");
    return false;
  }
  // A frame type other than I, P or B leaves the flags at 0.
  std::uint32_t flags = 0;
  switch (params->GetVideoFrameType()) {
    case zok::video_frame_type_I: flags = ssfkit::kFlagIPicture; break;
    case zok::video_frame_type_P: flags = ssfkit::kFlagPPicture; break;
    case zok::video_frame_type_B: flags = ssfkit::kFlagBPicture; break;
    default: break;
  }
  // This local buffer backs in.data, so it has to outlive the ProcessInput call below.
  const std::vector<std::uint8_t> picture = LengthPrefixedPicture(bytes, size);
  const double n = m_videoSampleCount;
  ssfkit::InputSample in;
  in.data = picture.data();
  in.size = static_cast<std::uint32_t>(picture.size());
  in.kind = ssfkit::kSampleVideo;
  // Derived from the sample count rather than by adding rounded durations, so rounding does not
  // build up. At 29.97 pictures per second the starts are 0, 333667 and 667333.
  in.start = static_cast<std::int64_t>(n * kTicksPerSecond / m_sampleRate + 0.5);
  in.duration = static_cast<std::int64_t>(kTicksPerSecond / m_sampleRate + 0.5);
  in.flags = flags;
  // Counted before the kit is called, so a picture the kit rejects still uses up its slot.
  ++m_videoSampleCount;
  m_pendingVideoDuration += kTicksPerSecond / m_sampleRate;
  m_lastKitResult = ssfkit::ProcessInput(m_muxer, m_videoStreamIndex, &in);
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to process video input : " << m_lastKitResult);
    return false;
  }
  // The tolerance of one tick absorbs the floating-point error of the repeated additions; without
  // it a chunk could close one picture late.
  if (m_pendingVideoDuration >= m_chunkDuration - 1.0) {
    // Audio goes out before the video of the same chunk. WriteAudioFromMuxerToOutput fails when no
    // audio was ever fed, so a writer with audio streams needs audio before its first video chunk
    // ends.
    if (!m_audioStreams.empty() && !WritesAudioOnItsOwn() && !WriteAudioFromMuxerToOutput()) return false;
    const bool ok = WriteVideoFromMuxerToOutput();
    // Reset only after the write, because WriteVideoFromMuxerToOutput takes 0 as nothing pending
    // and returns early.
    m_pendingVideoDuration = 0;
    return ok;
  }
  return true;
}

// One call is one AAC slot: the samples share a start time and go to the streams by their position
// in the list. An empty list leaves the audio clock alone.
bool SmoothStreamingWriter::FeedAudioToMuxer(const std::vector<std::shared_ptr<const zok::IAudioSample>>& samples) {
  constexpr const char* kWhere = "SmoothStreamingWriter::FeedAudioToMuxer";
  if (samples.empty()) return true;
  if (!m_muxer || m_sampleRate <= 0) {
    SSW_ERROR(kWhere, " Writer is not initialized");
    return false;
  }
  const double m = m_audioSlotCount;
  const std::int64_t start = static_cast<std::int64_t>(m * kAudioSlotTicks + 0.5);
  // The difference of two rounded starts, so that each slot ends exactly where the next begins.
  // The starts 0, 213333, 426667 and 640000 give durations of 213333, 213334 and 213333.
  const std::int64_t duration = static_cast<std::int64_t>((m + 1) * kAudioSlotTicks + 0.5) - start;
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const auto it = m_audioStreams.find(static_cast<std::uint32_t>(k));
    if (it == m_audioStreams.end()) {
      if (!m_extraAudioLogged)
        SSW_WARN(kWhere, " Audio samples beyond the " << m_audioStreams.size() << " audio streams are ignored");
      m_extraAudioLogged = true;
      // Stream numbers run from 0 without gaps, so no later sample can have a stream either.
      break;
    }
    const auto buffer = samples[k] ? samples[k]->GetData() : nullptr;
    const std::uint8_t* bytes = buffer ? buffer->GetInnerBuffer() : nullptr;
    std::size_t size = bytes ? buffer->GetDataSize() : 0;
    // An ADTS header is 7 bytes, 9 with its CRC (protection_absent clear).
    std::size_t header = 0;
    if (size >= 7 && bytes[0] == 0xFF && (bytes[1] & 0xF0) == 0xF0) header = (bytes[1] & 0x01) ? 7 : 9;
    // Also catches a null sample or buffer, whose size is 0, and a frame that consists of its
    // header only.
    if (size <= header) {
      SSW_ERROR(kWhere, " Failed to process audio stream input : empty AAC frame for audio stream " << k);
      return false;
    }
    ssfkit::InputSample in;
    in.data = bytes + header;
    in.size = static_cast<std::uint32_t>(size - header);
    in.kind = ssfkit::kSampleAudio;
    in.start = start;
    in.duration = duration;
    in.flags = 1;
    m_lastKitResult = ssfkit::ProcessInput(m_muxer, it->second, &in);
    if (m_lastKitResult < 0) {
      SSW_ERROR(kWhere, " Failed to process audio stream input : " << m_lastKitResult);
      return false;
    }
  }
  ++m_audioSlotCount;
  if (WritesAudioOnItsOwn()) {
    // Compares the chunk number before and after this slot. With chunks of 20000000 ticks, 93
    // slots end at 19840000 and 94 at 20053333, so the 94th slot triggers the write.
    const double before = std::floor((m_audioSlotCount - 1) * kAudioSlotTicks / m_chunkDuration);
    const double after = std::floor(m_audioSlotCount * kAudioSlotTicks / m_chunkDuration);
    if (before != after) return WriteAudioFromMuxerToOutput();
  }
  return true;
}

// Sends the pictures gathered since the last chunk. It runs when a chunk is full and once more
// from CloseWriter, where nothing may be pending.
bool SmoothStreamingWriter::WriteVideoFromMuxerToOutput() {
  constexpr const char* kWhere = "SmoothStreamingWriter::WriteVideoFromMuxerToOutput";
  if (m_videoSampleCount == 0) {
    SSW_ERROR(kWhere, " No frames to process, current framCount = 0 ");
    return false;
  }
  if (m_pendingVideoDuration == 0) return true;
  // The length of all video so far, not of this chunk: 100 samples at 50 per second give 20000000
  // ticks. The adjustment is made before ProcessOutput builds the fragment.
  const auto duration = static_cast<std::int64_t>(m_videoSampleCount * kTicksPerSecond / m_sampleRate);
  m_lastKitResult = ssfkit::AdjustDuration(m_muxer, m_videoStreamIndex, duration);
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to adjust video stream duration : " << m_lastKitResult);
    return false;
  }
  ssfkit::OutputBuffer out;
  m_lastKitResult = ssfkit::ProcessOutput(m_muxer, m_videoStreamIndex, &out);
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to process output video stream : " << m_lastKitResult);
    return false;
  }
  AbstractByteWriter* w = GetVideoOutput();
  if (!w || !w->Write(out.data, out.size, out.word4, out.word5)) {
    SSW_ERROR(kWhere, " Failed to write video stream : " << m_lastKitResult);
    return false;
  }
  return true;
}

bool SmoothStreamingWriter::WriteAudioFromMuxerToOutput() {
  constexpr const char* kWhere = "SmoothStreamingWriter::WriteAudioFromMuxerToOutput";
  if (m_audioSlotCount == 0) {
    SSW_ERROR(kWhere, " Failed to process audio samples, no audio block to write ");
    return false;
  }
  // Writes one fragment per stream in stream order and stops at the first failure, so the streams
  // after it get none in this call.
  for (const auto& [stream, index] : m_audioStreams) {
    ssfkit::OutputBuffer out;
    m_lastKitResult = ssfkit::ProcessOutput(m_muxer, index, &out);
    if (m_lastKitResult < 0) {
      SSW_ERROR(kWhere, " Failed to process output audio stream : " << m_lastKitResult);
      return false;
    }
    AbstractByteWriter* w = GetAudioOutput(stream);
    if (!w || !w->Write(out.data, out.size, out.word4, out.word5)) {
      SSW_ERROR(kWhere, " Failed to write audio stream : " << m_lastKitResult);
      return false;
    }
  }
  return true;
}

bool SmoothStreamingWriter::InitVideoStream(const std::uint8_t* data, std::size_t size) {
  constexpr const char* kWhere = "SmoothStreamingWriter::InitVideoStream";
  const std::int32_t width = m_startRecord.width;
  const std::int32_t height = m_startRecord.height;
  std::vector<std::uint8_t> sequence;
  // SPS (type 7) first, then PPS (type 8), each behind a two-byte length. If neither is in the
  // buffer the sequence stays empty and the size test below rejects it.
  AppendNalUnit(data, size, sequence, 7);
  AppendNalUnit(data, size, sequence, 8);
  if (sequence.size() <= 4) {
    SSW_ERROR(kWhere, " Failed to extract CodecPrivateData from H264 header");
    return false;
  }
  std::vector<std::uint8_t> block;
  try {
    // The fixed part is 72 bytes of VIDEOINFOHEADER2, 40 of BITMAPINFOHEADER and 20 for the fields
    // up to the sequence header, 132 in all. A field added or removed below shifts everything
    // after it.
    block.reserve(132 + sequence.size());
  } catch (const std::bad_alloc&) {
    SSW_ERROR(kWhere, " Failed to allocate memory.");
    return false;
  }
  // VIDEOINFOHEADER2
  for (std::int32_t v : {0, 0, width, height, 0, 0, width, height}) PutLe32(block, static_cast<std::uint32_t>(v));
  PutLe32(block, static_cast<std::uint32_t>(m_startRecord.bitRate));
  PutLe32(block, 0);
  // Time per sample in ticks, so for interlaced video it is the length of a field: 200000 at 50
  // fields per second.
  PutLe64(block, static_cast<std::uint64_t>(static_cast<std::int64_t>(kTicksPerSecond / m_sampleRate)));
  PutLe32(block, 0);  // interlace flags
  PutLe32(block, 0);  // copy protection
  // Aspect ratio code 3 is written as 16:9 and every other code as 4:3.
  PutLe32(block, m_startRecord.aspectRatio == 3 ? 16 : 4);
  PutLe32(block, m_startRecord.aspectRatio == 3 ? 9 : 3);
  PutLe32(block, 0);
  PutLe32(block, 0);
  // BITMAPINFOHEADER
  PutLe32(block, 40);
  PutLe32(block, static_cast<std::uint32_t>(width));
  PutLe32(block, static_cast<std::uint32_t>(height));
  PutLe16(block, 1);
  PutLe16(block, 24);
  PutLe32(block, 0x31637661u);  // avc1
  for (int i = 0; i < 5; ++i) PutLe32(block, 0);
  // MPEG2VIDEOINFO
  PutLe32(block, 0);
  // Has to equal the number of bytes appended after the fixed fields, since the reader finds the
  // parameter sets by it.
  PutLe32(block, static_cast<std::uint32_t>(sequence.size()));
  PutLe32(block, 0);
  PutLe32(block, 0);
  // Must agree with the prefixes LengthPrefixedPicture writes. The two-byte lengths inside the
  // sequence header are separate from this.
  PutLe32(block, 4);  // four-byte NAL unit lengths
  block.insert(block.end(), sequence.begin(), sequence.end());

  const std::wstring sourceName = L"Streams(video_0)";
  ssfkit::StreamDescription d;
  d.streamType = ssfkit::kStreamVideo;
  d.bitRate = static_cast<std::uint32_t>(m_startRecord.bitRate);
  d.formatBlock = block.data();
  d.formatBlockSize = static_cast<std::uint32_t>(block.size());
  d.language = kLanguageEng;
  d.sourceName = sourceName.c_str();
  m_lastKitResult = ssfkit::AddStream(m_muxer, &d, &m_videoStreamIndex);
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to add video stream : " << m_lastKitResult);
    return false;
  }
  ssfkit::OutputBuffer header;
  m_lastKitResult = ssfkit::GetHeader(m_muxer, &m_videoStreamIndex, 1, &header);
  if (m_lastKitResult < 0) {
    SSW_ERROR(kWhere, " Failed to get video stream header : " << m_lastKitResult);
    return false;
  }
  // The output is opened only now, so a session without pictures never opens a video output.
  if (!OpenVideoOutput()) {
    SSW_ERROR(kWhere, " Failed init video stream : " << m_lastKitResult);
    return false;
  }
  AbstractByteWriter* w = GetVideoOutput();
  if (!w || !w->Write(header.data, header.size, header.word4, header.word5)) {
    SSW_ERROR(kWhere, " Failed to write video stream header : " << m_lastKitResult);
    return false;
  }
  return true;
}

// Ends the streams in a fixed order: last fragments, then for each stream its index, then the
// close. A failed step does not stop the later ones, so the remaining outputs still get their
// close call.
void SmoothStreamingWriter::CloseWriter() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  constexpr const char* kWhere = "SmoothStreamingWriter::CloseWriter";
  if (m_closed) return;
  // Set before any work, so a second call does nothing even if this one meets errors.
  m_closed = true;
  if (!m_muxer) return;
  // Without a video sample there is no video stream to finish.
  if (m_videoStreamReady && !WriteVideoFromMuxerToOutput()) SSW_WARN(kWhere, "Failed to process last video chunk");
  if (!m_audioStreams.empty() && !WriteAudioFromMuxerToOutput()) SSW_WARN(kWhere, "Failed to process last audio chunk");
  bool reported = false;
  auto fail = [&](const char* text) {
    SSW_ERROR(kWhere, text);
    // Every failure is logged, but the report handler hears only of the first.
    if (m_pReportHandler && !reported) m_pReportHandler->Report(VrkCommon::kError, text, -1);
    reported = true;
  };
  if (m_videoStreamReady) {
    ssfkit::OutputBuffer index;
    ssfkit::GetIndex(m_muxer, &m_videoStreamIndex, 1, &index);
    AbstractByteWriter* w = GetVideoOutput();
    if (!w || !w->Write(index.data, index.size, index.word4, index.word5)) fail("Fail to write IIS end video index");
    // Close is attempted even when writing the index failed, so that the receiver can still finish
    // the stream.
    if (!w || !w->Close()) fail("Failed to close IIS video stream");
  }
  for (const auto& [stream, kitIndex] : m_audioStreams) {
    ssfkit::OutputBuffer index;
    // The map entry is const in this loop, so the kit gets the address of a copy.
    std::uint32_t i = kitIndex;
    ssfkit::GetIndex(m_muxer, &i, 1, &index);
    AbstractByteWriter* w = GetAudioOutput(stream);
    if (!w || !w->Write(index.data, index.size, index.word4, index.word5)) fail("Fail to write IIS end audio index");
    if (!w || !w->Close()) fail("Fail to close IIS audio index");
  }
}
