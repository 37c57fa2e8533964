/*
 * Converts between a target and a framework sample in both directions. On the way out the picture
 * memory is attached, and the timecode becomes time limits counted in fields. On the way in the
 * bytes are copied, and the time stamp is turned back into a timecode. Both directions take their
 * time base from FieldTimeBase, which is what lets a timecode survive the round trip without
 * passing through floating-point seconds.
 */
#include "vrkdatareader/targets/VideoTargetSample.h"

#include <cmath>
#include <cstring>

#include "toolbox/timecode/VideoSystemTable.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace zok {

namespace {

// One field (or picture) of the system divided by factor, as the mixer's
// samples carry it: systems 3 and 6 at 1/50 s, 4 and 7 at 100/5994 s, any
// other system one unit per second (the stamp is then the field count).
bool FieldTimeBase(VrkTbx::VideoSystem system, uint32_t factor, uint32_t& numerator, uint32_t& denominator) {
    // A factor of 0 would end up as a zero denominator.
    if (factor == 0) return false;
    switch (system) {
        case VrkTbx::VideoSystem(3):
        case VrkTbx::VideoSystem(6):
            // Keeps 50 * factor within 32 bits: 85899345 is the largest factor accepted. The 5994
            // branch guards its product the same way.
            if (factor > UINT32_MAX / 50) return false;
            numerator = 1;
            denominator = 50 * factor;
            return true;
        case VrkTbx::VideoSystem(4):
        case VrkTbx::VideoSystem(7):
            if (factor > UINT32_MAX / 5994) return false;
            numerator = 100;
            denominator = 5994 * factor;
            return true;
        default:
            numerator = 1;
            denominator = factor;
            return true;
    }
}

// One frame at the timecode, in the field base TimeCodeOfSample reads back
// exactly.
TimeLimits LimitsOfTimeCode(const CTimeCode& tc) {
    // An invalid timecode has no usable field count, so the limits stay at their defaults.
    if (!tc.IsValid()) return TimeLimits();
    uint32_t numerator = 1;
    uint32_t denominator = 1;
    // A factor of 1 passes each check in FieldTimeBase, so the result needs no test.
    FieldTimeBase(tc.GetVideoSystem(), 1, numerator, denominator);
    return TimeLimits(tc.GetFieldCount(), numerator, denominator, TcGetFieldsPerFrame(tc.GetVideoSystem()));
}

const std::shared_ptr<const ITrack>& MixerVideoTrack() {
    // A function-local static is built once, on first use and thread-safely, so the samples share
    // one track object.
    static const std::shared_ptr<const ITrack> track =
        CreateTrack("Mixer video (uncompressed)", 0, kContentVideo, 1, CreateTrackCreatorIdentifier(""));
    return track;
}

}  // namespace

std::shared_ptr<IVideoSample> ConvertVideoTargetToSample(const CVideoTarget& target) {
    auto parameters = std::make_shared<RawVideoParameters>();
    auto buffer = CreateBuffer();
    const CYUVFrame* frame = target.GetFrame();
    if (frame != nullptr) {
        parameters->SetFourCC(static_cast<FourCC>(frame->fourCC));
        parameters->SetVideoWidth(frame->width);
        parameters->SetVideoHeight(frame->height);
        parameters->SetVideoChroma(static_cast<VideoChroma>(frame->chromaFormat));
        parameters->SetScanMode(frame->progressive != 0 ? scan_mode_Progressive : scan_mode_Interlaced);
        // Size and capacity are both the frame's total size. Without picture memory the buffer
        // stays unattached, though the parameters above still state the frame's geometry.
        if (frame->buffer != nullptr) buffer->Attach(frame->buffer, frame->TotalSize(), frame->TotalSize());
    }
    // Outside the frame check because GetAspectRatio can fall back to the frame record.
    parameters->SetVideoAspectRatio(static_cast<VideoAspectRatio>(target.GetAspectRatio()));
    picture_structure structure = picture_structure_Frame;
    if (const CVideoFrameInfos* infos = target.GetInfos()) {
        // The number is cast as it stands, so a value outside 1 to 3 is kept out and the sample
        // counts as a whole frame.
        if (infos->pictureStructure >= 1 && infos->pictureStructure <= 3)
            structure = static_cast<picture_structure>(infos->pictureStructure);
    }
    parameters->SetPictureStructure(structure);
    parameters->SetVideoSystem(target.timeCode.GetVideoSystem());
    return CreateVideoSample(parameters, CreateChannelInfo(MixerVideoTrack(), {0}), buffer,
                             LimitsOfTimeCode(target.timeCode));
}

// Tries an exact path first: if the given base equals one field of the system divided by factor,
// integer division yields field and phase. With system 3, factor 2 and base 1/100, stamp 2001
// gives field 1000 and 50 hundredths. Anything else is converted through seconds.
CTimeCode TimeCodeFromTimeStamp(int64_t stamp, uint32_t numerator, uint32_t denominator, VrkTbx::VideoSystem system,
                                uint32_t factor) {
    const int64_t positive = stamp < 0 ? 0 : stamp;
    uint32_t fieldNumerator = 0;
    uint32_t fieldDenominator = 0;
    if (factor != 0 && denominator != 0 && FieldTimeBase(system, factor, fieldNumerator, fieldDenominator)) {
        const double wanted = static_cast<double>(fieldNumerator) / fieldDenominator;
        const double given = static_cast<double>(numerator) / denominator;
        // Comparing quotients lets equal bases written differently match, such as 2/100 and 1/50.
        if (std::fabs(wanted - given) <= std::ldexp(1.0, -52)) {
            // Fields are counted in 32 bits, so the stamp is reduced modulo 2^32 before the
            // division.
            const auto low = static_cast<uint32_t>(static_cast<uint64_t>(positive) & 0xFFFFFFFFu);
            CTimeCode tc(low / factor, system);
            // With a factor of 1 there is no phase to record, and the hundredths stay as the
            // constructor left them.
            if (factor > 1) tc.SetHundredthsOrNone(static_cast<int>((low % factor) * 100 / factor));
            return tc;
        }
    }
    // Without a denominator no seconds can be formed; the result is field 0 of the system.
    if (denominator == 0) return CTimeCode(0, system);
    const double seconds = static_cast<double>(positive) * numerator / denominator;
    return TcFromSeconds(seconds, system, false);
}

CTimeCode TimeCodeOfSample(const IVideoSample& sample) {
    const TimeLimits& limits = sample.GetTimeLimits();
    const auto parameters = sample.GetParameters();
    const VrkTbx::VideoSystem system = parameters ? parameters->GetVideoSystem() : VrkTbx::VS_NONE;
    // Without parameters the factor is 0, which rules out the exact path and sends the stamp
    // through seconds.
    const uint32_t factor = parameters ? parameters->GetNsslm() : 0;
    return TimeCodeFromTimeStamp(limits.start, limits.timeScale.numerator, limits.timeScale.denominator, system, factor);
}

bool VideoSampleToTarget(const IVideoSample& sample, CVideoTarget& target) {
    const auto raw = std::dynamic_pointer_cast<const RawVideoParameters>(sample.GetParameters());
    CYUVFrame* frame = target.GetFrame();
    if (!raw || frame == nullptr) return false;
    const auto data = sample.GetData();
    const uint32_t width = raw->GetVideoWidth();
    const uint32_t height = raw->GetVideoHeight();
    // MemAlloc takes 16-bit sizes; without this check a width of 65536 would be cast to 0.
    if (width == 0 || height == 0 || width > UINT16_MAX || height > UINT16_MAX) return false;
    const auto chroma = static_cast<int32_t>(raw->GetVideoChroma());
    const auto fourCC = static_cast<uint32_t>(raw->GetFourCC());
    // Check the size on a scratch frame first: a refused sample leaves the target alone.
    CYUVFrame probe;
    if (probe.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), chroma, fourCC) != 0) return false;
    const uint32_t size = probe.TotalSize();
    // A buffer longer than the picture is accepted, and the excess is ignored by the copy below.
    if (!data || data->GetInnerBuffer() == nullptr || data->GetDataSize() < size) return false;
    if (frame->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), chroma, fourCC) != 0) return false;
    std::memcpy(frame->buffer, data->GetInnerBuffer(), size);
    frame->progressive = raw->GetScanMode() == scan_mode_Progressive ? 1 : 0;
    const picture_structure structure = raw->GetPictureStructure();
    // A structure that names neither field counts as a frame, 3.
    const int32_t field = structure == picture_structure_FirstField ? 1 : structure == picture_structure_SecondField ? 2 : 3;
    target.SetAspectRatio(static_cast<uint8_t>(raw->GetVideoAspectRatio()));
    // Has to precede the record's time below, which is computed from this timecode.
    target.timeCode = TimeCodeOfSample(sample);
    if (CVideoFrameInfos* infos = target.GetInfos()) {
        infos->pictureStructure = field;
        infos->chromaFormat = frame->chromaFormat;
        // The system number serves as the MPEG-2 rate code: 3 and 6 mean 25 and 50 pictures a
        // second there, in line with the 1/50 s fields of FieldTimeBase.
        infos->frameRateCode = static_cast<uint8_t>(raw->GetVideoSystem());
        const color_space_enum space = raw->GetColorSpace();
        // A sample that states no matrix has its size's: BT.709 above SD.
        infos->matrixCoefficients = space != color_space_NotSet && space != color_space_Default ? space
                                    : width <= 720                                            ? 5
                                                                                              : 1;
        infos->time = TcToSeconds(target.timeCode);
    }
    return true;
}

}  // namespace zok
