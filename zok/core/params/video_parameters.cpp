/*
 * Creates, copies and matches video parameter objects through the IVideoParameters interface. A
 * copy turns the shared pointer into a reference, settles whether source and target are of the
 * same codec class, then writes the base fields and after them the codec's own. Cloning joins the
 * two: the family reported by the source picks the class, and the virtual DeepCopyFrom fills the
 * new object. Matching reads both objects through getters and writes to neither.
 */
#include "zok/core/params/video_parameters.h"

#include "zok/core/media/check.h"
#include "zok/core/media/types.h"

#include <iterator>
#include <stdexcept>

namespace zok {

namespace {

// The reference returned shares no ownership, so the caller's shared_ptr must stay alive while it
// is in use. The check has to come before the dereference, which is undefined for a null pointer.
const IVideoParameters& Source(const std::shared_ptr<const IVideoParameters>& source) {
    CheckNotNull(source, "source video parameters are null");
    return *source;
}

// The source as the codec class T when it reports T's family, null when it
// reports another one. The cast is tested before anything is written, so a
// failed copy leaves the target as it was.
template <class T>
const T* SameCodec(const T& self, const IVideoParameters& src, const char* castError) {
    // Null is a normal result here, not a failure: an H264 target given a Raw source takes the
    // base fields and keeps its own m_codec and m_frameType.
    if (src.GetVideoCodecFamily() != self.GetVideoCodecFamily()) return nullptr;
    const T* same = dynamic_cast<const T*>(&src);
    if (same == nullptr) throw std::runtime_error(castError);
    return same;
}

}  // namespace

const char* GetVideoCodecFamilyName(VCodecFamily family) {
    // Indexed by the enum value, so the order must follow VCodecFamily: entry 10 is "H264" because
    // VCodecFamily_H264 is 10.
    static const char* const kNames[] = {"Undefined", "Raw",    "ProRes", "DV",           "VC1", "VC3",
                                         "MJPEG",     "Mpeg_1", "Mpeg_2", "Mpeg_4_Visual", "H264"};
    // The enum can hold any 32-bit value, so both ends are tested: -1 and 11 give "Undefined", 10
    // still gives "H264".
    if (family < 0 || family >= static_cast<std::int32_t>(std::size(kNames))) return kNames[0];
    return kNames[family];
}

bool VideoParameters::IsEqual(const std::shared_ptr<const IVideoParameters>&) const {
    throw std::runtime_error("not implemented");
}

// Reads through getters, so any implementation of the interface can be a source. The family is not
// copied, since the target's class fixes it. A new base field must be added here too, or copies
// and clones lose it without an error.
void VideoParameters::CopyBaseFrom(const IVideoParameters& src) {
    SetVideoAspectRatio(src.GetVideoAspectRatio());
    SetVideoSystem(src.GetVideoSystem());
    SetScanMode(src.GetScanMode());
    SetVideoChroma(src.GetVideoChroma());
    SetVideoWidth(src.GetVideoWidth());
    SetVideoHeight(src.GetVideoHeight());
    SetCodecVariant(src.GetCodecVariant());
    SetNsslm(src.GetNsslm());
    SetPictureStructure(src.GetPictureStructure());
    SetColorSpace(src.GetColorSpace());
}

// VC1, Mpeg1 and Mpeg4 parameters inherit this version: they add no fields, so the base fields are
// the whole copy and no cast is needed.
void VideoParameters::DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) {
    CopyBaseFrom(Source(source));
}

std::string VideoParameters::GetPrettyPrint(std::uint32_t numberOfSpaces) const {
    return PrintNumberOfSpaces(numberOfSpaces);
}

// BODY may hold several statements parted by semicolons, but a comma outside parentheses would
// split it into extra macro arguments.
#define ZOK_VIDEO_COPY(CLASS, TEXT, BODY)                                             \
    void CLASS::DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) { \
        const IVideoParameters& src = Source(source);                                 \
        const CLASS* other = SameCodec(*this, src, TEXT);                             \
        CopyBaseFrom(src);                                                            \
        if (other != nullptr) {                                                       \
            BODY;                                                                     \
        }                                                                             \
    }

// Each use lists the fields its class adds to the base. A field added to one of these classes must
// be assigned here as well, or it keeps the target's old value after a copy.
ZOK_VIDEO_COPY(RawVideoParameters, "Raw codec family retrieved from non raw parameters !!!",
               m_fourCC = other->m_fourCC)
ZOK_VIDEO_COPY(ProResVideoParameters, "Prores codec family retrieved from non Prores parameters !!!",
               m_variant = other->m_variant)
ZOK_VIDEO_COPY(DvVideoParameters, "DV codec family retrieved from non DV parameters !!!", m_dvCodec = other->m_dvCodec)
ZOK_VIDEO_COPY(VC3VideoParameters, "VC3 codec family retrieved from non VC3 parameters !!!",
               m_quality = other->m_quality)
ZOK_VIDEO_COPY(MJPEGVideoParameters, "Mjpeg codec family retrieved from non Mjpeg parameters !!!",
               m_variant = other->m_variant;
               m_decimation = other->m_decimation)
ZOK_VIDEO_COPY(Mpeg2VideoParameters, "Mpeg2 codec family retrieved from non Mpeg2 parameters !!!",
               m_frameType = other->m_frameType;
               m_temporalReference = other->m_temporalReference; m_codec = other->m_codec;
               m_gopType = other->m_gopType)
ZOK_VIDEO_COPY(H264VideoParameters, "H264 codec family retrieved from non h264 parameters !!!",
               m_codec = other->m_codec;
               m_frameType = other->m_frameType)

#undef ZOK_VIDEO_COPY

std::shared_ptr<IVideoParameters> CreateVideoParameters(VCodecFamily family) {
    // There is no default label, so a value such as 11 matches no case and reaches the throw
    // below.
    switch (family) {
    case VCodecFamily_Undefined: return std::make_shared<VideoParameters>();
    case VCodecFamily_Raw: return std::make_shared<RawVideoParameters>();
    case VCodecFamily_ProRes: return std::make_shared<ProResVideoParameters>();
    case VCodecFamily_DV: return std::make_shared<DvVideoParameters>();
    case VCodecFamily_VC1: return std::make_shared<VC1VideoParameters>();
    case VCodecFamily_VC3: return std::make_shared<VC3VideoParameters>();
    case VCodecFamily_MJPEG: return std::make_shared<MJPEGVideoParameters>();
    case VCodecFamily_Mpeg1: return std::make_shared<Mpeg1VideoParameters>();
    case VCodecFamily_Mpeg2: return std::make_shared<Mpeg2VideoParameters>();
    case VCodecFamily_Mpeg4Visual: return std::make_shared<Mpeg4VideoParameters>();
    case VCodecFamily_H264: return std::make_shared<H264VideoParameters>();
    }
    throw std::runtime_error("no matching for current video family codec");
}

std::shared_ptr<IVideoParameters> CreateVideoParameters(const std::shared_ptr<const IVideoParameters>& source) {
    // The new object reports the source's family, so SameCodec does not take its null path in the
    // copy below and the codec fields come across with the base fields.
    auto copy = CreateVideoParameters(Source(source).GetVideoCodecFamily());
    copy->DeepCopyFrom(source);
    return copy;
}

bool IsCompatible(const std::shared_ptr<const IVideoParameters>& wanted,
                  const std::shared_ptr<const IVideoParameters>& candidate) {
    CheckNotNull(wanted, "wanted video parameters are null");
    CheckNotNull(candidate, "candidate video parameters are null");
    // A fresh object supplies the "unset" values, so the member initializers of VideoParameters
    // decide what acts as a wildcard. Changing one of them changes matching.
    const VideoParameters defaults;
    // Only the wanted side can be a wildcard. Wanted width 1920 against 1280 differs, an unset
    // wanted width accepts 1280, and wanted 1920 against an unset candidate differs.
    const auto differs = [](auto want, auto unset, auto have) { return want != unset && want != have; };
    if (differs(wanted->GetVideoAspectRatio(), defaults.GetVideoAspectRatio(), candidate->GetVideoAspectRatio()))
        return false;
    if (differs(wanted->GetVideoChroma(), defaults.GetVideoChroma(), candidate->GetVideoChroma())) return false;
    if (differs(wanted->GetVideoCodecFamily(), VCodecFamily_Undefined, candidate->GetVideoCodecFamily()))
        return false;
    // This is the generic variant of the base class. Fields added by the codec classes, such as
    // the ProRes variant, are not compared, nor are Nsslm, picture structure and color space.
    if (differs(wanted->GetCodecVariant(), defaults.GetCodecVariant(), candidate->GetCodecVariant())) return false;
    if (differs(wanted->GetVideoHeight(), defaults.GetVideoHeight(), candidate->GetVideoHeight())) return false;
    if (differs(wanted->GetVideoWidth(), defaults.GetVideoWidth(), candidate->GetVideoWidth())) return false;
    // Interlaced is the default scan mode, so wanting it sets no condition, while wanting
    // Progressive rejects an Interlaced candidate.
    if (differs(wanted->GetScanMode(), defaults.GetScanMode(), candidate->GetScanMode())) return false;
    if (differs(wanted->GetVideoSystem(), defaults.GetVideoSystem(), candidate->GetVideoSystem())) return false;
    return true;
}

}  // namespace zok
