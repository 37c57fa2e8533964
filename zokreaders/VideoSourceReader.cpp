/*
 * Hands out one compressed picture per read, taken from a data reader and wrapped as a video
 * sample in a container, and moves that reader for seeks. Initialize has to come first: it opens
 * the reader, keeps its start and time scale, and builds the default output. DefineOutput then
 * makes that output the selected one, from which Read takes the parameters and channel info of its
 * samples. Reads, resets and the moves to start and end all work on the one m_buffer, which grows
 * when a picture does not fit.
 */
#include "zokreaders/VideoSourceReader.h"

#include "zok/core/media/channel_info.h"
#include "zok/core/media/check.h"
#include "zok/core/media/check_empty.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_info.h"
#include "zok/core/media/video_sample.h"

#include "platform/sizes/CheckedSize.h"

#include <cmath>
#include <string>
#include <utility>

namespace zok {

namespace {
constexpr const char* kSourceFailed = "audio source failed";

// The most a "buffer too small" answer may ask for: a reader reports the size
// its file's tables claim, and a claim past any unit of the format never
// sizes the buffer. A DV frame is at most 576,000 bytes (DVCPRO HD); the other
// formats' units are long-GOP runs of pictures, held to the bound of any
// buffer sized from a file.
std::uint32_t LargestUnitBytes(VCodecFamily family) {
    // This is 1,048,576 bytes, so the largest DV frame passes with room to spare.
    if (family == VCodecFamily_DV) return std::uint32_t{1} << 20;
    return static_cast<std::uint32_t>(qvn::platform::kMaxOutsideBufferBytes);
}
}  // namespace

// Initialize picks the kind of video parameters by this family, and Read picks its size limit by
// it. A type without a case, such as kUnknown, gives VCodecFamily_Undefined rather than an error,
// so callers have to cope with that value.
VCodecFamily VideoCodecFamilyFromDataType(qvn::media::VideoDataType type) {
    switch (type) {
        case qvn::media::VideoDataType::kMjpeg: case qvn::media::VideoDataType::kMjpegFrame: case qvn::media::VideoDataType::kMjpeg4: case qvn::media::VideoDataType::kMjpegLowRes: return VCodecFamily_MJPEG;
        case qvn::media::VideoDataType::kDv25: case qvn::media::VideoDataType::kDvcPro25: case qvn::media::VideoDataType::kDvcPro50: case qvn::media::VideoDataType::kDvcPro100: case qvn::media::VideoDataType::kDvcPro720p: return VCodecFamily_DV;
        case qvn::media::VideoDataType::kImx30: case qvn::media::VideoDataType::kImx40: case qvn::media::VideoDataType::kImx50: case qvn::media::VideoDataType::kHdv: case qvn::media::VideoDataType::kMpeg2: case qvn::media::VideoDataType::kMpegField: case qvn::media::VideoDataType::kMpegFrame: return VCodecFamily_Mpeg2;
        case qvn::media::VideoDataType::kMp4Art: return VCodecFamily_Mpeg4Visual;
        case qvn::media::VideoDataType::kDnxhd: case qvn::media::VideoDataType::kDnxhdHigh: case qvn::media::VideoDataType::kDnxhd10: return VCodecFamily_VC3;
        case qvn::media::VideoDataType::kProRes: case qvn::media::VideoDataType::kProResHigh: case qvn::media::VideoDataType::kProResLt: return VCodecFamily_ProRes;
        case qvn::media::VideoDataType::kAvcIntra100_720p: case qvn::media::VideoDataType::kAvcIntra100: case qvn::media::VideoDataType::kH264: case qvn::media::VideoDataType::kAvcIntra50_720p: case qvn::media::VideoDataType::kAvcIntra50_1080i: return VCodecFamily_H264;
        case qvn::media::VideoDataType::kMpeg1: return VCodecFamily_Mpeg1;
        default: return VCodecFamily_Undefined;
    }
}

// Only the buffer is made here. The reader is opened by Initialize, which has to run before the
// source is read or sought.
VideoSourceReader::VideoSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, std::string path, std::string option,
                                     std::shared_ptr<const IGenericParameters> parameters, DataReaderOpener opener)
    : DataReaderSource(type, videoType, std::move(path), std::move(option), std::move(parameters), std::move(opener),
                       CreateBuffer()) {}

VideoSourceReader::~VideoSourceReader() = default;

// Opens the reader and derives from it what later calls rely on. m_defaultOutput is set last, so a
// failure on the way leaves no default output behind.
void VideoSourceReader::Initialize() {
    OpenReader(VrkDataReader::kDataKindVideo);
    VrkDataReader::VideoInfo info{};
    if (!m_reader->GetVideoInfo(&info)) ThrowError("Failed to get video info from " + m_path);
    std::uint32_t in = 0, out = 0;
    std::int32_t system = 0;
    m_reader->GetInOut(&in, &out, &system);
    m_videoSystem = system;
    const VCodecFamily family = VideoCodecFamilyFromDataType(info.videoDataType);
    const TimeLimits limits = m_reader->GetTimeLimits();
    // Read adds its picture times to this start and counts them in this scale, so both must come
    // from the reader that delivers the pictures.
    m_start = limits.start;
    m_startScale = limits.timeScale;

    auto track = CreateTrack(m_path, 0, kContentVideo, 1, CreateTrackCreatorIdentifier(""));
    auto channelInfo = CreateChannelInfo(track, {0});
    auto parameters = CreateVideoParameters(family);
    // A family for which no parameters can be made ends here, before they are used below.
    CheckNotNull(parameters, "VideoSourceReader initialize failed");
    parameters->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(system));
    parameters->SetScanMode(info.progressive ? scan_mode_Progressive : scan_mode_Interlaced);
    auto output = CreateInfoContainer();
    output->AddInfo(CreateVideoInfo(parameters, channelInfo));
    m_defaultOutput = std::move(output);
}

// The argument is not looked at, so null is accepted too. The call is still needed, because Read
// refuses to build a sample while m_output is null.
void VideoSourceReader::DefineOutput(std::shared_ptr<const IInfoContainer>) { m_output = m_defaultOutput; }

// Asks the reader for the next or previous unit, and repeats the call with a larger buffer while
// the answer is "too small". With 1,572,864 bytes given and 2,000,000 asked for, the second call
// offers 2,000,000, provided the format's limit allows it. Returns null at the end of the data and
// throws on any other failure.
std::shared_ptr<const ISampleContainer> VideoSourceReader::Read(bool forwards) {
    Reset();
    CheckNotNull(m_reader, kSourceFailed);
    // Starting from the present capacity keeps earlier growth, so one large picture does not cost
    // a repeated call for each later one.
    std::uint32_t capacity = m_buffer->GetCapacity();
    if (capacity == 0) capacity = kInitialCapacity;
    m_buffer->SetDataSize(0);
    double time = 0.0;
    std::uint32_t size = 0;
    std::int32_t result = 0;
    for (;;) {
        m_buffer->Reserve(capacity);
        // Fetched anew on each turn, because Reserve may move the storage.
        std::uint8_t* at = m_buffer->GetInnerBuffer();
        size = capacity;
        result = forwards ? m_reader->GetNextData(&at, capacity, &size, &time)
                          : m_reader->GetPrevData(&at, capacity, &size, &time);
        // Errors and the end of data leave the loop here as well and are told apart below.
        if (result != kVrkBufferTooSmall) break;
        // Growing only when the reader asks for more than it was given: a
        // reader repeating its size would otherwise loop for ever.
        if (size <= capacity) ThrowRuntimeError("+++ DataReader returned error " + std::to_string(result));
        // Checked before the next Reserve, so a false claim costs no memory. Once the buffer has
        // kInitialCapacity, a DV request to grow always ends here, since the DV limit is the
        // smaller of the two.
        if (size > LargestUnitBytes(VideoCodecFamilyFromDataType(m_videoType)))
            ThrowSourceReadError("+++ DataReader asks for " + std::to_string(size) +
                                 " bytes for one unit, more than the format's largest");
        capacity = size;
    }
    if (result == kVrkNoMoreData) return nullptr;
    // Anything but success is a failed read, not a picture; the reader says
    // when it was the file's.
    if (result == kVrkReadFailed) ThrowSourceReadError("+++ DataReader could not read the file");
    if (result != kVrkOk) ThrowRuntimeError("+++ DataReader returned error " + std::to_string(result));
    // Even a successful answer may not claim more bytes than were offered, or the data size would
    // run past the storage.
    CheckLessOrEqual(size, capacity, kSourceFailed);
    m_buffer->SetDataSize(size);

    CheckNotNull(m_output, "selected media not initialized");
    const auto infos = m_output->GetVideoInfoList();
    CheckNotEmpty("vInfoList empty", infos);
    // Seconds per tick: a scale of 1/25 gives 0.04.
    const double unit = double(m_startScale.numerator) / double(m_startScale.denominator);
    // The reader tells time in seconds from its start. At 0.04 s per tick, 0.4 s is tick 10, so
    // the sample starts at m_start + 10 and lasts one tick. Adding 0.5 before the cast keeps a
    // quotient of 9.9999 from becoming 9.
    const TimeLimits limits(m_start + static_cast<std::int64_t>(time / unit + 0.5), m_startScale, 1);
    auto sample = CreateVideoSample(CreateVideoParameters(infos.front()->GetParameters()),
                                    CreateChannelInfo(infos.front()->GetChannelInfo()), m_buffer, limits);
    auto container = CreateSampleContainer();
    container->AddSample(sample);
    return container;
}

// The buffer is emptied only after the move has succeeded; a non-zero answer from the reader
// throws first.
void VideoSourceReader::GotoStart() {
    CheckNotNull(m_reader, kSourceFailed);
    CheckEqual(m_reader->GoToDataStart(), 0, "GotoStartTimeOffset failed");
    Reset();
}

void VideoSourceReader::GotoEnd() {
    CheckNotNull(m_reader, kSourceFailed);
    CheckEqual(m_reader->GoToDataEnd(), 0, "GotoLastTs failed");
    Reset();
}

// Seeks to a tick of the source's own scale and returns the tick actually reached. Nothing is
// converted: a request in another scale is refused.
MediaTime VideoSourceReader::GotoTime(const MediaTime& requested) {
    const TimeLimits limits = m_reader->GetTimeLimits();
    const double wanted = double(requested.timeScale.numerator) / double(requested.timeScale.denominator);
    const double have = double(limits.timeScale.numerator) / double(limits.timeScale.denominator);
    // Compares the scales by value, so 2/50 matches 1/25, while 1/30 does not match 1001/30000.
    if (std::fabs(wanted - have) > 2.220446049250313e-16)
        ThrowRuntimeError("Incompatible time scale between requestedMediaTime and sourceTimeLimits");
    // The end is exclusive: with start 100 and duration 10, ticks 100 to 109 are accepted and 110
    // is refused.
    if (requested.time < limits.start || requested.time >= limits.start + limits.duration)
        ThrowRuntimeError("Incompatible time scale: requestedMediaTime is not in sourceTimeLimits boundaries");
    const auto offset = static_cast<std::int32_t>(requested.time - limits.start);
    // Preset to the wish, so the result is the requested tick if the reader writes nothing here.
    // With start 100 and a request for 105, the offset is 5; if the reader reports 4, the caller
    // gets 104.
    std::int32_t reached = offset;
    m_reader->GoToFieldOffset(offset, &reached);
    return MediaTime(limits.start + static_cast<std::int64_t>(reached), requested.timeScale);
}

// Seeking by seconds is not offered by this source; GotoTime is the call for a position.
void VideoSourceReader::GotoTimeOffset(double&) { ThrowMethodNotImplemented(); }

// Drops the data but not the storage. As samples share this buffer, one still held by a caller
// loses its bytes here too.
void VideoSourceReader::Reset() {
    CheckNotNull(m_buffer, "VideoSourceReader initialize failed");
    m_buffer->SetDataSize(0);
}

TimeLimits VideoSourceReader::GetTimeLimits() { return m_reader->GetTimeLimits(); }

// Runs Initialize before handing the source out, so the caller gets either an opened source or the
// exception, but still has to call DefineOutput before reading.
std::shared_ptr<IMediaSource> CreateVideoSourceReader(qvn::media::MediaFile type, qvn::media::VideoDataType videoType, const std::string& path,
                                                      std::string option,
                                                      std::shared_ptr<const IGenericParameters> parameters,
                                                      DataReaderOpener opener) {
    auto source = std::make_shared<VideoSourceReader>(type, videoType, path, std::move(option), std::move(parameters),
                                                      std::move(opener));
    CheckNotNull(source, "CreateVideoSourceReader failed");
    source->Initialize();
    return source;
}

}  // namespace zok
