/*
 * Reads the audio streams of an MPEG file through a CExtractor and delivers them as still encoded
 * samples, forwards, backwards or from a given time. Initialize opens the file, describes its
 * streams and selects the first; DefineOutput can later select another on a fresh extractor. Two
 * notions of position run side by side: m_bytePosition and m_timestamp describe the unit last read
 * or stepped to, while m_position counts audio samples and gives each delivered sample its start.
 * All reads share m_buffer and change this state, so the order of calls matters.
 */
#include "zokreaders/SourceExtractor.h"

#include "vrkdatareader/extractors/MpegExtractor.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/params/audio_parameters.h"
#include "zokreaders/ReadersLog.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

namespace zok {

namespace {

constexpr const char* kInitFailed = "SourceReader initialize failed";
constexpr const char* kSourceFailed = "audio source failed";
constexpr std::int64_t kMinSamples = 1;
// Counts empty reads within one call: the fifth ends the call without a sample.
constexpr int kTolerance = 5;
constexpr std::uint64_t kSearchLimit = 20000000;
constexpr std::int64_t kBlockSize = 0x40000;
// Marks a unit without a timestamp; real ones are not negative, so tests for >= 0 or > 0 leave it
// out.
constexpr double kNoTimestamp = -1.0;
// One sample at 48 kHz, about 21 microseconds.
constexpr double kFineStep = 1.0 / 48000.0;
constexpr int kCoarsePasses = 5;
constexpr int kFineReads = 25;
constexpr int kFineStepsBack = 4;
constexpr int kStepsBack = 25;

// The three log helpers do nothing when there is no logger, so reading never depends on logging.
void LogWarn(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_WARN(logger, text);
}
void LogError(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_ERROR(logger, text);
}
void LogInfo(const std::string& text) {
    const auto logger = readers::Logger();
    if (logger) LOG4CXX_INFO(logger, text);
}

// An analyser that throws on data it cannot read describes nothing.
std::shared_ptr<IAudioParameters> Describe(const IAudioDataAnalyser& analyser, const std::shared_ptr<IBuffer>& data) {
    // The null result lets CreateAvailaibleMedia try the next codec family instead of giving up on
    // the file.
    try {
        return analyser.GetAudioParameters(data);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The channel count sits in the parameter class of each family. Whatever is not AAC must be MPEG
// audio, otherwise the cast gives null and the check throws.
std::uint32_t ChannelsPerPacket(const std::shared_ptr<const IAudioParameters>& parameters) {
    if (parameters->GetAudioCodecFamily() == ACodecFamily_AAC) {
        const auto aac = std::dynamic_pointer_cast<const AACAudioParameters>(parameters);
        CheckNotNull(aac, kSourceFailed);
        return aac->GetNumberOfChannelsPerPacket();
    }
    const auto mpeg = std::dynamic_pointer_cast<const MpegAudioParameters>(parameters);
    CheckNotNull(mpeg, kSourceFailed);
    return mpeg->GetNumberOfChannelsPerPacket();
}

// An empty read of the extractor, counted against the tolerance: true once
// the tolerance is spent.
bool SpendOnEmptyRead(int& tolerance) {
    LogWarn("+++ extractor returned no data");
    // Starting from 5, four empty reads return false and the fifth brings the counter to 0 and
    // returns true.
    if (--tolerance != 0) return false;
    LogError("ERROR\t Extractor returned no data");
    return true;
}

}  // namespace

SourceExtractor::SourceExtractor(std::string path, content_type content,
                                 std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                 std::shared_ptr<const IGenericParameters> parameters)
    : m_path(std::move(path)),
      m_content(content),
      m_analysers(std::move(analysers)),
      m_parameters(std::move(parameters)) {}

SourceExtractor::~SourceExtractor() = default;

// Gives each caller an extractor of its own, or null when the file cannot be opened or is of the
// refused kind. Callers turn null into an exception.
std::shared_ptr<CExtractor> SourceExtractor::OpenExtractor() const {
    CExtractor* extractor = CreateExtractor(m_path, kMpegExtractAudio, -1, 1);
    if (extractor == nullptr) return nullptr;
    // AC-3 elementary streams are not MPEG audio.
    if (extractor->Kind() == kMpegKindAc3Es) {
        // No shared pointer owns the extractor yet, so it has to be closed and deleted by hand
        // here.
        extractor->Close();
        delete extractor;
        return nullptr;
    }
    // The deleter closes before it deletes, so dropping the last reference, as DefineOutput does
    // when it replaces m_extractor, also closes the file.
    return std::shared_ptr<CExtractor>(extractor, [](CExtractor* e) {
        e->Close();
        delete e;
    });
}

// A timestamp that lies more than the threshold below the first one is taken to have wrapped
// around, and one period is added so that times keep growing along the file. The test for >= 0
// keeps kNoTimestamp as it is.
double SourceExtractor::Unwrap(double timestamp) const {
    if (timestamp >= 0 && timestamp < m_firstTimestamp - kWrapThreshold) return timestamp + kWrapPeriod;
    return timestamp;
}

// Moves one unit back and reports its byte position and unwrapped time. Both results go through
// locals, so the arguments keep their old values when there is no previous unit; callers pass the
// members directly and rely on this.
int SourceExtractor::StepBack(std::uint64_t& position, double& timestamp) {
    double t = kNoTimestamp;
    std::uint64_t p = 0;
    const int r = m_extractor->FindPrevData(&p, &t);
    if (r != 0) return r;
    position = p;
    timestamp = Unwrap(t);
    return 0;
}

// The rate of the selected stream, which exists only after DefineOutput; before that the check
// throws.
std::uint32_t SourceExtractor::Rate() const {
    CheckNotNull(m_requested, kSourceFailed);
    return m_requested->GetAudioSampleRate();
}

// The order is fixed: listing the streams needs the open extractor, DefineOutput takes its
// parameters from that list, and GetTimeLimits needs the first timestamp that DefineOutput finds
// through GotoStart.
void SourceExtractor::Initialize() {
    m_extractor = OpenExtractor();
    CheckNotNull(m_extractor, "audio source could not be opened");
    m_extractor->SetPreloadCount(0);
    CheckNotNull(m_analysers, kInitFailed);
    m_defaultOutput = CreateAvailaibleMedia();
    CheckNotNull(m_defaultOutput, kInitFailed);
    const auto infos = m_defaultOutput->GetAudioInfoList();
    m_streamCount = static_cast<std::uint32_t>(infos.size());
    CheckGreater(infos.size(), 0u, kInitFailed);
    // With no size remembered, the first GetTimeLimits on a file that is not empty has to scan for
    // the last timestamp.
    m_fileSize = 0;
    auto first = CreateInfoContainer();
    CheckNotNull(first, kInitFailed);
    first->AddInfo(infos.front());
    DefineOutput(first);
    m_scale = TimeScale(1, infos.front()->GetParameters()->GetAudioSampleRate());
    m_position = GetTimeLimits().start;
}

// Reads one unit of each stream and has it analysed, which gives the stream's parameters without
// decoding. It moves the extractor through the streams and leaves m_timestamp and m_bytePosition
// at what it read last.
std::shared_ptr<IInfoContainer> SourceExtractor::CreateAvailaibleMedia() {
    auto container = CreateInfoContainer();
    CheckNotNull(container, kInitFailed);
    GotoStart();
    int count = m_extractor->GetStreamCount();
    // A count of -1 is handled as a single stream.
    if (count == -1) count = 1;
    auto work = CreateBuffer();
    work->Allocate(kBufferSize);
    for (int i = 0; i < count; ++i) {
        work->SetDataSize(0);
        std::uint32_t length = 0;
        const int r = m_extractor->GetNextData(work->GetInnerBuffer(), work->GetCapacity(), &length, &m_bytePosition,
                                               &m_timestamp, nullptr, 0, 0);
        if (r != 0) {
            LogWarn("+++ extractor returned error " + std::to_string(r));
            // Initialize turns this null into an exception.
            return nullptr;
        }
        // Each stream overwrites the value; during Initialize it is only provisional, since
        // DefineOutput sets it again for the selected stream.
        m_firstTimestamp = m_timestamp;
        work->SetDataSize(length);
        std::shared_ptr<IAudioParameters> parameters;
        // The first stream decides the analyser: AAC is tried first, then MPEG audio. The choice
        // stays in m_analyser for the remaining streams and for counting samples in every later
        // read.
        if (!m_analyser) {
            auto aac = m_analysers->CreateAnalyser(ACodecFamily_AAC);
            CheckNotNull(aac, kInitFailed);
            parameters = Describe(*aac, work);
            m_analyser = aac;
            if (!parameters) {
                auto mpeg = m_analysers->CreateAnalyser(ACodecFamily_Mpeg);
                CheckNotNull(mpeg, kInitFailed);
                parameters = Describe(*mpeg, work);
                m_analyser = mpeg;
            }
        } else {
            parameters = Describe(*m_analyser, work);
        }
        // Also a later stream of another family than the first one's.
        CheckNotNull(parameters, kSourceFailed);
        // The index becomes the track id, which DefineOutput uses as the number of stream changes
        // to make.
        const auto track = CreateTrack("TS Extractor Audio Track", i, kContentAudio, ChannelsPerPacket(parameters),
                                       CreateTrackCreatorIdentifier(""));
        auto info = CreateAudioInfo(parameters, CreateChannelInfo(track, {}));
        CheckNotNull(info, kInitFailed);
        container->AddInfo(info);
        if (i + 1 < count) m_extractor->SelectNextStream();
    }
    GotoStart();
    return container;
}

// Selects the stream named by the track id of the one given info. Everything is prepared in locals
// and moved into the members at the end, so a failed check leaves the previous output usable.
void SourceExtractor::DefineOutput(std::shared_ptr<const IInfoContainer> output) {
    auto extractor = OpenExtractor();
    CheckNotNull(extractor, kSourceFailed);
    extractor->SetSearchLimit(kSearchLimit);
    extractor->SetBlockSize(kBlockSize);
    extractor->SetPreloadCount(0);
    CheckNotNull(output, kInitFailed);
    const auto infos = output->GetAudioInfoList();
    // Exactly one info is accepted; two or more fail just as none does.
    CheckEqual(infos.size(), std::size_t{1}, "empty audio config given to audiosourcereader");
    const auto& info = infos.front();
    auto requested = info->GetParameters();
    CheckNotNull(requested, kInitFailed);
    const auto track = info->GetChannelInfo() ? info->GetChannelInfo()->GetTrack() : nullptr;
    CheckNotNull(track, kSourceFailed);
    CheckGreaterOrEqual(track->GetTrackId(), 0, kSourceFailed);
    // Nothing is decoded here: the samples carry the stream's own coding,
    // whatever parameters the caller asked for (a caller may ask with another
    // stream's).
    if (m_defaultOutput) {
        const auto streams = m_defaultOutput->GetAudioInfoList();
        // The id is taken modulo the stream count: with 3 streams, id 5 takes the parameters of
        // stream 2, and the loop below makes 5 changes to get there.
        if (!streams.empty()) requested = streams[std::size_t(track->GetTrackId()) % streams.size()]->GetParameters();
    }
    // The fresh extractor is on the first stream; ids past the last cycle.
    for (std::int32_t k = 0; k < track->GetTrackId(); ++k) extractor->SelectNextStream();
    auto channelInfo = CreateChannelInfo(track, {});
    auto current = CreateInfoContainer();
    CheckNotNull(current, kInitFailed);
    current->AddInfo(CreateAudioInfo(requested, channelInfo));
    auto buffer = CreateBuffer();
    buffer->Allocate(kBufferSize);

    m_extractor = std::move(extractor);
    m_requested = std::move(requested);
    m_channelInfo = std::move(channelInfo);
    m_output = std::move(current);
    m_buffer = std::move(buffer);
    // Has to come after the members are set, since GotoStart measures the first timestamp only
    // when m_output exists.
    GotoStart();
}

// Appends units to the buffer until the analyser counts at least one audio sample, then delivers
// the whole buffer as one sample. Null means a read error or too many empty reads; m_position
// moves only on success.
std::shared_ptr<const ISampleContainer> SourceExtractor::GetNextSample() {
    Reset();
    TimeLimits limits(0, 1, Rate(), 0);
    CheckNotNull(m_extractor, kSourceFailed);
    int tolerance = kTolerance;
    while (limits.duration < kMinSamples && tolerance > 0) {
        const std::uint32_t used = m_buffer->GetDataSize();
        const std::uint32_t room = m_buffer->GetCapacity() - used;
        // A full buffer that still holds no countable sample ends in an exception instead of a
        // read with no room.
        CheckGreater(room, 0u, kSourceFailed);
        std::uint32_t length = 0;
        const int r = m_extractor->GetNextData(m_buffer->GetInnerBuffer() + used, room, &length, &m_bytePosition,
                                               &m_timestamp, nullptr, 0, 0);
        m_timestamp = Unwrap(m_timestamp);
        if (r != 0) {
            LogWarn("+++ extractor returned error " + std::to_string(r));
            return nullptr;
        }
        if (length == 0) {
            if (SpendOnEmptyRead(tolerance)) return nullptr;
            continue;
        }
        m_buffer->SetDataSize(used + length);
        if (limits.duration == 0) limits.start = m_position;
        // The count covers the whole buffer and not just the new bytes, so it replaces the earlier
        // value and is not added to it.
        limits.duration = m_analyser->GetNumberOfSamples(m_buffer, m_requested, m_channelInfo);
    }
    // With m_position at 1000 and a unit of 1152 samples, the sample starts at 1000 and the next
    // one at 2152.
    m_position += limits.duration;
    auto sample = CreateAudioSample(CreateAudioParameters(m_requested), CreateChannelInfo(m_channelInfo), m_buffer, limits);
    CheckNotNull(sample, kInitFailed);
    CheckNotNull(sample, kSourceFailed);
    auto container = CreateSampleContainer();
    container->AddSample(sample);
    return container;
}

// The unit that ends at the read position: stepped back to, read, and the
// read position put before it again, so that a following GetNextSample
// delivers it once more and a following GetPrevSample the one before.
std::shared_ptr<const ISampleContainer> SourceExtractor::GetPrevSample() {
    Reset();
    TimeLimits limits(0, 1, Rate(), 0);
    CheckNotNull(m_extractor, kSourceFailed);
    int tolerance = kTolerance;
    while (limits.duration < kMinSamples && tolerance > 0) {
        const std::uint32_t used = m_buffer->GetDataSize();
        const std::uint32_t room = m_buffer->GetCapacity() - used;
        CheckGreater(room, 0u, "audio source failed, buffer too small");
        std::uint64_t unit = 0;
        double unitTime = kNoTimestamp;
        if (StepBack(unit, unitTime) != 0) {
            LogInfo("Extractor BOF in GetPrev");
            return nullptr;
        }
        m_bytePosition = unit;
        m_timestamp = unitTime;
        std::uint32_t length = 0;
        const int r = m_extractor->GetNextData(m_buffer->GetInnerBuffer() + used, room, &length, &m_bytePosition,
                                               &m_timestamp, nullptr, 0, 0);
        m_timestamp = Unwrap(m_timestamp);
        // The read moved past the unit; without this seek the next step back would find the same
        // unit again.
        m_extractor->Seek(unit);
        if (r != 0) {
            LogWarn("+++ extractor returned error " + std::to_string(r));
            // A unit that cannot be read is skipped by one more step back, which costs one try.
            // Reaching the beginning this way throws, while reaching it in the normal step above
            // returns null.
            if (StepBack(m_bytePosition, m_timestamp) != 0) ThrowError("Extractor BOF in GetPrev");
            --tolerance;
            continue;
        }
        if (length == 0) {
            if (SpendOnEmptyRead(tolerance)) return nullptr;
            continue;
        }
        m_buffer->SetDataSize(used + length);
        limits.duration = m_analyser->GetNumberOfSamples(m_buffer, m_requested, m_channelInfo);
    }
    // Going backwards, the position drops before it is used: from 2152 with 1152 samples the
    // sample starts at 1000, the same start a following GetNextSample gives it.
    m_position -= limits.duration;
    limits.start = m_position;
    auto sample = CreateAudioSample(CreateAudioParameters(m_requested), CreateChannelInfo(m_channelInfo), m_buffer, limits);
    CheckNotNull(sample, kInitFailed);
    CheckNotNull(sample, kSourceFailed);
    auto container = CreateSampleContainer();
    container->AddSample(sample);
    return container;
}

// Puts the read position at byte 0. Once an output is defined it also reads one unit to learn the
// first timestamp and byte position, then seeks back so that this unit is still delivered.
void SourceExtractor::GotoStart() {
    CheckNotNull(m_extractor, kSourceFailed);
    CheckEqual(m_extractor->Seek(0), 0, "GotoStartTimeOffset failed");
    if (!m_output) return;
    GetNextSample();
    m_firstTimestamp = m_timestamp;
    // Replaces the value that the trial read advanced. A first timestamp of 10 s at 48000 Hz gives
    // 480000; a stream without timestamps starts at 0.
    m_position = m_firstTimestamp > 0 ? static_cast<std::int64_t>(m_firstTimestamp * double(Rate())) : 0;
    m_firstPosition = m_bytePosition;
    m_extractor->Seek(0);
    Reset();
}

// After it the read position is past the last unit: GetNextSample answers
// none and GetPrevSample the last unit.
void SourceExtractor::GotoEnd() {
    CheckNotNull(m_extractor, kSourceFailed);
    if (!m_extractor->IsOpen() || !m_output) return;
    std::uint64_t size = 0;
    if (m_extractor->GetFileSize(&size) != 0) ThrowError("Can not get file size");
    // Together with m_lastTimestamp below, this lets GetTimeLimits answer without a scan while the
    // file keeps this size.
    m_fileSize = size;
    const int seek = m_extractor->Seek(size);
    std::int64_t lastDuration = 0;
    std::uint64_t unit = 0;
    double unitTime = kNoTimestamp;
    if (StepBack(unit, unitTime) == 0) {
        // Reading the last unit forwards gives its duration and leaves the read position behind
        // it.
        const auto last = GetNextSample();
        if (last && !last->GetAllAudioSamples().empty())
            lastDuration = last->GetAllAudioSamples().front()->GetTimeLimits().duration;
    }
    CheckEqual(seek, 0, "GotoLastTs failed");
    Reset();
    m_lastTimestamp = m_timestamp;
    // The timestamp marks the start of the last unit, so its duration is added to get the end.
    m_position = static_cast<std::int64_t>(m_timestamp * double(Rate())) + lastDuration;
}

MediaTime SourceExtractor::GotoTime(const MediaTime&) { ThrowMethodNotImplemented(); }

// Gives the start and the length in samples, measured between the first and the last timestamp.
// The last one is cached with the file size, so a file that has grown is scanned again. The scan
// moves the extractor, and the read position, byte position and timestamp are put back afterwards,
// so a caller can ask in the middle of reading.
TimeLimits SourceExtractor::GetTimeLimits() {
    const auto infos = m_defaultOutput ? m_defaultOutput->GetAudioInfoList() : std::vector<std::shared_ptr<const IAudioInfo>>{};
    CheckGreater(infos.size(), 0u, "SourceExtractor not initialized");
    const std::uint32_t rate = infos.front()->GetParameters()->GetAudioSampleRate();
    const TimeScale scale(1, rate);
    const auto span = [&] {
        return m_lastTimestamp > m_firstTimestamp
                   ? static_cast<std::int64_t>((m_lastTimestamp - m_firstTimestamp) * double(rate))
                   : std::int64_t{0};
    };
    // A stream without timestamps starts at 0.
    const std::int64_t start = m_firstTimestamp > 0 ? static_cast<std::int64_t>(double(rate) * m_firstTimestamp) : 0;
    CheckNotNull(m_extractor, kSourceFailed);
    std::uint64_t size = 0;
    if (m_extractor->GetFileSize(&size) == 0 && size == m_fileSize) return TimeLimits(start, scale, span());

    ++m_endScans;
    const std::uint64_t keptPosition = m_bytePosition;
    const double keptTimestamp = m_timestamp;
    const std::uint64_t keptRead = m_extractor->GetReadPosition();
    m_extractor->Seek(size);
    bool found = false;
    std::uint64_t foundAt = size;
    // Walks back from the end, unit by unit, until one carries a timestamp. It gives up at the
    // beginning of the file or once a unit lies kLastTimestampWindow bytes or more before the end.
    while (true) {
        std::uint64_t p = 0;
        double t = kNoTimestamp;
        if (StepBack(p, t) != 0) break;
        foundAt = p;
        if (t != kNoTimestamp) {
            m_lastTimestamp = t;
            found = true;
            break;
        }
        if (p + kLastTimestampWindow <= size) break;
    }
    // No timestamp near the end: nothing is cached, the next call looks again.
    if (found && m_lastTimestamp > m_firstTimestamp) {
        m_fileSize = size;
        const double seconds = (m_lastTimestamp - m_firstTimestamp);
        // Average bit rate, rounded to the nearest integer: 1600000 bytes over 100 s give 128000
        // bits per second. GotoTimeOffset bases its first guess on it.
        m_bitRate = static_cast<std::uint32_t>(std::floor(double(foundAt) * 8.0 / seconds + 0.5));
    } else {
        // A negative rate from the extractor becomes 0, which makes the first guess of
        // GotoTimeOffset the first unit.
        m_bitRate = static_cast<std::uint32_t>(std::max<std::int64_t>(0, m_extractor->GetBitRate()));
        if (!found) m_lastTimestamp = kNoTimestamp;
    }
    m_extractor->Seek(keptRead);
    m_bytePosition = keptPosition;
    m_timestamp = keptTimestamp;
    return TimeLimits(start, scale, span());
}

// Moves to a unit near t in two phases: a few jumps by byte position, then single units. On the
// normal path t is replaced by the start time of the unit reached, so the caller sees where
// reading goes on.
void SourceExtractor::GotoTimeOffset(double& t) {
    // Counts the reads and steps back made by this call.
    m_seekCost = 0;
    if (t > m_lastTimestamp) {
        GetTimeLimits();
        CheckGreater(m_lastTimestamp, "Goto time offset exceeds file limits", t);
    }
    CheckNotNull(m_extractor, kSourceFailed);
    if (t <= m_firstTimestamp) {
        GotoStart();
        t = m_firstTimestamp;
        return;
    }
    const double rate = Rate();
    std::uint64_t size = 0;
    m_extractor->GetFileSize(&size);
    const auto clamp = [&](double position) {
        // Written as a negation so that a NaN also ends up at 0.
        if (!(position > 0)) return std::uint64_t{0};
        return position >= double(size) ? size : static_cast<std::uint64_t>(position);
    };

    // Coarse: from the bit rate, then secant steps on the byte position.
    const std::uint64_t offset =
        static_cast<std::uint64_t>(static_cast<std::int64_t>((t - m_firstTimestamp) * 1000.0)) * m_bitRate / 8000u;
    std::uint64_t target = std::min(m_firstPosition + offset, size);
    std::uint64_t previousPosition = m_firstPosition;
    double previousTimestamp = m_firstTimestamp;
    double diff = 0;
    bool reached = false;
    for (int pass = 0; pass < kCoarsePasses; ++pass) {
        m_extractor->Seek(target);
        std::shared_ptr<const ISampleContainer> read;
        // An exception counts as a failed read, since a jump can land on data that does not parse.
        try {
            read = GetNextSample();
        } catch (const std::exception&) {
        }
        ++m_seekCost;
        // A first guess that yields nothing falls back to the last unit, so the next step is
        // worked out from a real position.
        if (!read && pass == 0) GotoEnd();
        diff = t - m_timestamp;
        // Within half a second the unit steps below take over. Equal timestamps must end the loop
        // too, because their difference is the divisor of the next step.
        if (m_timestamp == previousTimestamp || (diff > -0.5 && diff < 0.5)) {
            reached = true;
            break;
        }
        // The line through the last two points gives the next guess: from byte 0 at 0 s and byte
        // 40000 at 2 s, a target of 3 s leads to 40000 + 1 * 40000 / 2 = 60000.
        const double next = double(m_bytePosition) + diff * (double(m_bytePosition) - double(previousPosition)) /
                                                          (m_timestamp - previousTimestamp);
        previousPosition = m_bytePosition;
        previousTimestamp = m_timestamp;
        target = clamp(std::trunc(next));
    }
    if (!reached) {
        std::ostringstream os;
        os << "Position close to requested PTS not reached ! - " << diff;
        LogWarn(os.str());
    }

    // Fine: onto the last unit that starts before t.
    const double bound = t - kFineStep;
    if (bound > m_timestamp) {
        // Reads forwards until a unit starts after the bound. The steps back that follow first
        // return to the start of that same unit and then go on to the one before.
        for (int k = 0; k < kFineReads && !(m_timestamp > bound); ++k) {
            ++m_seekCost;
            if (!GetNextSample()) break;
        }
        for (int k = 0; k < kFineStepsBack && !(m_timestamp < bound); ++k) {
            ++m_seekCost;
            if (StepBack(m_bytePosition, m_timestamp) != 0) break;
        }
    } else {
        // Already at or past the bound, so going back is enough; at the beginning of the file it
        // settles for the start.
        for (int k = 0; k < kStepsBack && !(m_timestamp < bound); ++k) {
            ++m_seekCost;
            if (StepBack(m_bytePosition, m_timestamp) != 0) {
                GotoStart();
                return;
            }
        }
    }
    t = m_timestamp;
    m_position = static_cast<std::int64_t>(m_timestamp * rate);
}

bool SourceExtractor::IsOpen() {
    CheckNotNull(m_extractor, kSourceFailed);
    return m_extractor->IsOpen();
}

// Only marks the buffer as empty, its memory stays allocated. The buffer comes from DefineOutput,
// so an earlier call throws.
void SourceExtractor::Reset() {
    CheckNotNull(m_buffer, kInitFailed);
    m_buffer->SetDataSize(0);
}

// The constructor only stores its arguments and Initialize does the work that can fail, so a
// source returned from here is open and at its start.
std::shared_ptr<IMediaSource> CreateSourceExtractor(const std::string& path, content_type content,
                                                    std::shared_ptr<IAudioDataAnalyserFactory> analysers,
                                                    std::shared_ptr<const IGenericParameters> parameters) {
    auto source = std::make_shared<SourceExtractor>(path, content, std::move(analysers), std::move(parameters));
    CheckNotNull(source, "CreateSourceExtractor failed");
    source->Initialize();
    return source;
}

}  // namespace zok
