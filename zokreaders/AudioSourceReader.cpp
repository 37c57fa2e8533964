/*
 * Reads one audio track of a file through a media data reader and hands it out in samples that
 * carry a sample-accurate start and duration. Initialize opens the reader and describes the
 * tracks, DefineOutput then picks one track and sizes the shared buffer, and only after that can
 * Read, GotoStart, GotoEnd or Reset succeed. Read gathers reader units in that buffer until the
 * analyser counts enough samples. The running position is kept here, not asked from the reader, so
 * each seek and each read must move it together with the reader.
 */
#include "zokreaders/AudioSourceReader.h"

#include "platform/sizes/CheckedSize.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/sample_container.h"
#include "zokreaders/ReadersLog.h"

#include <array>
#include <cstring>
#include <vector>
#include <cmath>
#include <numeric>
#include <sstream>
#include <utility>

namespace zok {

namespace {

constexpr const char* kInitFailed = "SourceReader initialize failed";
constexpr const char* kSourceFailed = "audio source failed";
// Bytes for the codec families whose buffer DefineOutput does not compute from channels and sample
// size.
constexpr std::uint32_t kCodedBufferSize = 20000;

// Does nothing when there is no logger, so callers need not test for one.
void LogWarn(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_WARN(logger, text);
}
void LogInfo(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_INFO(logger, text);
}

}  // namespace

// The opener that DataReaderSource falls back on when it is constructed with an empty one.
std::shared_ptr<CVrkDataReader> OpenDataReaderFromPath(const std::string& path, qvn::media::MediaFile fileType,
                                                       qvn::media::VideoDataType videoType, std::int32_t dataKind,
                                                       const std::string& option) {
    return VrkDataReader::CreateDataReaderFromPath(path.c_str(), fileType, videoType, dataKind, option, nullptr);
}

// The base gets no buffer: its size depends on the chosen codec and channels, so DefineOutput
// allocates it.
AudioSourceReader::AudioSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                                     std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                     std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener)
    : DataReaderSource(type, videoType, std::move(path), std::move(option), std::move(parameters), std::move(opener),
                       nullptr),
      m_analysers(std::move(analysers)) {}

AudioSourceReader::~AudioSourceReader() = default;

// The order matters: the default output is built from the open reader, and GetTimeLimits may need
// both the reader and that output. Any failed check throws, so a file without audio tracks never
// becomes a usable source.
void AudioSourceReader::Initialize() {
    OpenReader(VrkDataReader::kDataKindAudio);
    // No analyser factory: nothing could count the samples of a read.
    CheckNotNull(m_analysers, kInitFailed);
    auto analyser = CreateAudioReaderAnalyser(m_fileType);
    CheckNotNull(analyser, kInitFailed);
    m_defaultOutput = BuildAudioDefaultOutput(analyser, m_reader, m_analysers, m_samplesPerPacket);
    CheckNotNull(m_defaultOutput, kInitFailed);
    const auto infos = m_defaultOutput->GetAudioInfoList();
    m_trackCount = static_cast<std::uint32_t>(infos.size());
    CheckGreater(infos.size(), 0u, kInitFailed);
    CheckNotNull(infos.front()->GetParameters(), kInitFailed);
    // One tick is one sample of the first track; GotoTimeOffset multiplies seconds by the
    // denominator to get samples.
    m_sampleScale = TimeScale(1, infos.front()->GetParameters()->GetAudioSampleRate());
    m_position = GetTimeLimits().start;
}

// Builds everything in locals and stores it at the end, so a failed check leaves the previous
// output, buffer and analyser in place. The reader itself may by then have switched stream or gone
// back to the data start.
void AudioSourceReader::DefineOutput(std::shared_ptr<const IInfoContainer> config) {
    auto output = CreateInfoContainer();
    CheckNotNull(output, kInitFailed);
    CheckNotNull(config, kInitFailed);
    const auto infos = config->GetAudioInfoList();
    // Exactly one audio info is accepted; two are refused with the same message as none.
    CheckEqual(infos.size(), std::size_t{1}, "empty audio config given to audiosourcereader");
    const auto& info = infos.front();
    auto requested = CreateAudioParameters(info->GetParameters());
    CheckNotNull(requested, kInitFailed);
    CheckNotNull(m_analysers, kInitFailed);
    auto dataAnalyser = m_analysers->CreateAnalyser(requested->GetAudioCodecFamily());
    CheckNotNull(dataAnalyser, kInitFailed);

    const auto track = info->GetChannelInfo() ? info->GetChannelInfo()->GetTrack() : nullptr;
    CheckNotNull(track, kInitFailed);
    // All channels of the track are taken, numbered from 0: two channels give {0, 1}. The channel
    // list in the config is not consulted.
    std::vector<std::int32_t> channels(track->GetNumChannels());
    std::iota(channels.begin(), channels.end(), 0);

    // A stream is selected only when there is a choice. Track ids count from 0, so with four
    // reader tracks id 3 passes and id 4 throws.
    if (m_trackCount > 1) {
        LogInfo("SourceReader::DefineOutput(" + std::to_string(track->GetTrackId()) + ")");
        std::array<std::int32_t, 16> counts{};
        const std::int32_t readerTracks = m_reader->GetAudioChannels(counts.data(), 16);
        CheckLess(track->GetTrackId(), readerTracks, "3");
        m_reader->SelectDataStream(track->GetTrackId());
    }

    auto channelInfo = CreateChannelInfo(track, channels);
    output->AddInfo(CreateAudioInfo(requested, channelInfo));
    m_reader->GoToDataStart();

    std::uint32_t capacity = kCodedBufferSize;
    const ACodecFamily family = requested->GetAudioCodecFamily();
    // For these two families the bytes of a full packet can be computed: channels x bytes per
    // sample x 128000. Two channels of 3 bytes give 768000 bytes. One byte per sample holds unless
    // the family is PCM.
    if (family == ACodecFamily_PCM || family == ACodecFamily_ALaw) {
        CheckGreaterOrEqual(kMaxSamplesPerPacket, m_samplesPerPacket, "min samples per track is too high for buffer size");
        std::uint32_t bytesPerSample = 1;
        if (family == ACodecFamily_PCM) {
            const auto pcm = std::dynamic_pointer_cast<const PCMAudioParameters>(requested);
            CheckNotNull(pcm, kInitFailed);
            bytesPerSample = pcm->GetSampleSize();
        }
        // The channel count comes from the file.
        const auto wanted = qvn::platform::ProductWithinAs<std::uint32_t>(
            qvn::platform::kMaxOutsideBufferBytes, channelInfo->GetNumberChannels(), bytesPerSample, kMaxSamplesPerPacket);
        // An empty result is refused here, before any memory is asked for.
        CheckCondition("min samples per track is too high for buffer size", wanted.has_value());
        capacity = *wanted;
        CheckNotNull(m_reader, kSourceFailed);
        // A reader unit may be larger than that: the probe asks its size.
        std::array<std::uint8_t, 32> probe{};
        std::uint8_t* at = probe.data();
        std::uint32_t size = 0;
        // With only 32 bytes of room, a larger unit makes the reader answer "too small" and report
        // its size. Adding that size leaves room for one more whole unit behind a nearly full
        // packet: 768000 plus a unit of 4000 gives 772000.
        if (m_reader->GetNextData(&at, 32, &size, nullptr) == kVrkBufferTooSmall && size >= 32) {
            // A size the file claims, not yet read: checked before it sizes the buffer.
            CheckLessOrEqual(std::uint64_t{capacity} + size, qvn::platform::kMaxOutsideBufferBytes,
                             "reader unit too large for the buffer");
            capacity += size;
        }
        // The probe may have read a unit: start over so that it is delivered.
        m_reader->GoToDataStart();
    }
    auto buffer = CreateBuffer();
    buffer->Allocate(capacity);

    // The cached container and sample refer to the old buffer, parameters and channel info, so
    // Read must not hand them out again.
    m_container.reset();
    m_sample.reset();
    m_output = std::move(output);
    m_requested = std::move(requested);
    m_dataAnalyser = std::move(dataAnalyser);
    m_channelInfo = std::move(channelInfo);
    m_buffer = std::move(buffer);
}

// Collects whole units until the packet is full, puts them in time order, moves the position and
// wraps the buffer in a sample. Returns null only at the end of the data with nothing counted;
// reader errors throw.
std::shared_ptr<const ISampleContainer> AudioSourceReader::Read(bool forwards) {
    // Goes first: it throws when there is no buffer yet, and DefineOutput sets the buffer together
    // with m_requested, which is used just below.
    Reset();
    CheckNotNull(m_reader, kSourceFailed);
    TimeLimits limits(0, 1, m_requested->GetAudioSampleRate(), 0);
    std::int32_t result = 0;
    std::vector<std::uint32_t> units;
    // Units are not split, so a sample can be longer than asked: with 1920 samples wanted and
    // units of 1024, the count goes 1024, 2048 and the loop stops.
    while (limits.duration < m_samplesPerPacket) {
        const std::uint32_t used = m_buffer->GetDataSize();
        const std::uint32_t free = m_buffer->GetCapacity() - used;
        // A full buffer with too few samples throws here; without this the reader would be asked
        // for data with no room to put it.
        CheckGreater(free, 0u, forwards ? kSourceFailed : "audio source failed, buffer too small");
        std::uint8_t* at = m_buffer->GetInnerBuffer() + used;
        std::uint32_t size = 0;
        double time = 0;
        result = forwards ? m_reader->GetNextData(&at, free, &size, &time) : m_reader->GetPrevData(&at, free, &size, &time);
        // Units gathered before the end are kept, so the last sample may be shorter than a packet.
        if (result == kVrkNoMoreData) break;
        if (result != kVrkOk) {
            LogWarn("+++ DataReader returned error " + std::to_string(result));
            ThrowRuntimeError("+++ DataReader returned error " + std::to_string(result));
        }
        if (size == 0) {
            LogWarn("+++ DataReader returned no data");
            break;
        }
        // A reader reporting more than the room it was given is not trusted.
        CheckLessOrEqual(size, free, kSourceFailed);
        if (forwards && limits.duration == 0) limits.start = m_position;
        // The sizes are needed only to reverse the units below.
        if (!forwards) units.push_back(size);
        m_buffer->SetDataSize(used + size);
        // The analyser counts the whole buffer, not just the new unit, so the duration is replaced
        // and not added to.
        limits.duration = m_dataAnalyser->GetNumberOfSamples(m_buffer, m_requested, m_channelInfo);
    }
    // Read backwards, the units came latest first: put them in time order.
    if (units.size() > 1) {
        const std::uint8_t* data = m_buffer->GetInnerBuffer();
        std::vector<std::uint8_t> ordered;
        ordered.reserve(m_buffer->GetDataSize());
        std::vector<std::size_t> starts(units.size(), 0);
        // Offsets of the units as read: sizes 10, 20 and 30 start at 0, 10 and 30. Copying from
        // the last to the first then puts the earliest unit in front, with the bytes inside each
        // unit unchanged.
        for (std::size_t k = 1; k < units.size(); ++k) starts[k] = starts[k - 1] + units[k - 1];
        // Testing before the decrement lets the unsigned index reach 0 and stop without wrapping.
        for (std::size_t k = units.size(); k-- > 0;)
            ordered.insert(ordered.end(), data + starts[k], data + starts[k] + units[k]);
        std::memcpy(m_buffer->GetInnerBuffer(), ordered.data(), ordered.size());
    }
    // The position is the boundary between the two directions. From 48000, a forward read of 1920
    // samples starts at 48000 and leaves 49920; a backward read from there returns to 48000 and
    // starts its sample at 48000.
    if (forwards) {
        m_position += limits.duration;
    } else {
        m_position -= limits.duration;
        limits.start = m_position;
    }
    if (result == kVrkNoMoreData && limits.duration == 0) {
        LogInfo("Source returns error 100, end of stream");
        return nullptr;
    }
    // Nobody else holds the last container or its sample: it is handed out
    // again with the new time limits (its parameters, channel info and buffer
    // are the same).
    if (m_container && m_container.use_count() == 1 && m_sample.use_count() == 2) {
        m_sample->GetTimeLimits() = limits;
        return m_container;
    }
    auto container = CreateSampleContainer();
    auto sample = CreateAudioSample(CreateAudioParameters(m_requested), CreateChannelInfo(m_channelInfo), m_buffer, limits);
    CheckNotNull(sample, kInitFailed);
    CheckNotNull(sample, kSourceFailed);
    container->AddSample(sample);
    m_container = container;
    m_sample = sample;
    return container;
}

// The limits are fetched before the reader moves, so if they cannot be had nothing has changed.
void AudioSourceReader::GotoStart() {
    CheckNotNull(m_reader, kSourceFailed);
    const TimeLimits limits = GetTimeLimits();
    CheckEqual(m_reader->GoToDataStart(), 0, "GotoStartTimeOffset failed");
    m_position = limits.start;
    Reset();
}

void AudioSourceReader::GotoEnd() {
    CheckNotNull(m_reader, kSourceFailed);
    const TimeLimits limits = GetTimeLimits();
    CheckEqual(m_reader->GoToDataEnd(), 0, "GotoLastTs failed");
    Reset();
    // One past the last sample, so that a backward read subtracts its duration and lands on the
    // true start.
    m_position = limits.start + limits.duration;
}

MediaTime AudioSourceReader::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }

// Offset goes in as the wanted time and comes out as the time the reader reports. On failure it
// throws and the caller's value is left as it was.
void AudioSourceReader::SeekReader(double& offset) {
    double r = offset;
    const std::int32_t answer = m_reader->GoToTimeOffset(&r);
    if (answer != 0) {
        std::ostringstream os;
        os << "DataReader::GoToTimeOffset(" << r << ") returned\terror " << answer;
        LogWarn(os.str());
    }
    CheckEqual(answer, 0, "GotoTs failed");
    offset = r;
}

// Takes seconds on the file's own time line, while the reader counts from the start of its limits.
// With a start of 3600 s, a t of 3610 asks the reader for 10. On return t holds the time really
// reached.
void AudioSourceReader::GotoTimeOffset(double& t) {
    const TimeLimits limits = GetTimeLimits();
    const double unit = double(limits.timeScale.numerator) / double(limits.timeScale.denominator);
    const double startSeconds = unit * double(limits.start);
    // A step back of one frame, 0.04 s or about 0.0334 s. The GetTimeLimits call above may have
    // just set m_videoSystem, so it has to come first.
    const double step = m_videoSystem == 3 ? 0.04 : 1001.0 / 30000.0;
    CheckNotNull(m_reader, kSourceFailed);
    const double wanted = t - startSeconds;
    double r = wanted;
    SeekReader(r);
    // The reader landed more than one tick too late, which would skip wanted audio. A second seek
    // aims one step earlier: 10.02 for a wanted 10 becomes about 9.98, but never earlier than the
    // reader's start offset allows.
    if (r > wanted + unit) {
        const VrkDataReader::RationalTime start = m_reader->GetStartOffset();
        const double startOffset =
            double(start.count) * double(start.rate.numerator) / (start.rate.denominator ? double(start.rate.denominator) : 1.0);
        r = std::max(r - step, -startOffset);
        SeekReader(r);
    }
    t = r + startSeconds;
    // At 48000 samples per second an r of 2.5 gives 120000 samples after the start. The cast drops
    // any fraction.
    m_position = limits.start + static_cast<std::int64_t>(r * double(m_sampleScale.denominator));
}

void AudioSourceReader::Reset() {
    CheckNotNull(m_buffer, kInitFailed);
    m_buffer->SetDataSize(0);
}

// Asks the reader first; if that throws anything, the limits are worked out from its in and out
// points instead. That fallback takes the sample rate from the default output, and is also where
// m_videoSystem gets its value.
TimeLimits AudioSourceReader::GetTimeLimits() {
    try {
        return m_reader->GetTimeLimits();
    } catch (...) {
    }
    const auto infos = m_defaultOutput ? m_defaultOutput->GetAudioInfoList() : std::vector<std::shared_ptr<const IAudioInfo>>{};
    CheckGreater(infos.size(), 0u, "SourceReader not initialized");
    const double rate = infos.front()->GetParameters()->GetAudioSampleRate();
    std::uint32_t in = 0, out = 0;
    std::int32_t system = 0;
    CheckEqual(m_reader->GetInOut(&in, &out, &system), 0, "GetInOut VrkDataReader failed");
    m_videoSystem = system;
    double inSeconds = 0, outSeconds = 0;
    // With a video system the points are time codes, otherwise milliseconds: in 1000 and out 3500
    // at 48000 give a start of 48000 and a duration of 120000.
    if (system > 0) {
        inSeconds = TcToSeconds(CTimeCode(in, static_cast<VrkTbx::VideoSystem>(system)));
        outSeconds = TcToSeconds(CTimeCode(out, static_cast<VrkTbx::VideoSystem>(system)));
    } else {
        inSeconds = in / 1000.0;
        outSeconds = out / 1000.0;
    }
    return TimeLimits(static_cast<std::int64_t>(inSeconds * rate), 1, static_cast<std::uint32_t>(rate),
                      static_cast<std::int64_t>((outSeconds - inSeconds) * rate));
}

// Callers get a source that is already initialized. If Initialize throws, the source is destroyed,
// and its base closes a reader that was opened.
std::shared_ptr<IMediaSource> CreateAudioSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path,
                                                      std::string option,
                                                      std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                      std::shared_ptr<const IGenericParameters> parameters,
                                                      DataReaderOpener opener) {
    auto source = std::make_shared<AudioSourceReader>(type, videoType, path, std::move(option), std::move(analysers),
                                                      std::move(parameters), std::move(opener));
    CheckNotNull(source, "CreateAudioSourceReader failed");
    source->Initialize();
    return source;
}

}  // namespace zok
