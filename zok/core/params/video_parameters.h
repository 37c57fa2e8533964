/*
 * Declares an interface for the settings shared by the codecs, a base class that stores them, and
 * codec classes that add fields of their own. The family is not stored: each class answers it from
 * a virtual getter, so it cannot change during an object's life, and it steers both creation and
 * copying. Code holding only the interface can read, set, copy and match the shared settings, but
 * needs the concrete class to reach a codec's own fields. The setters write plain members without
 * locking, so sharing an object between threads while it is modified needs outside
 * synchronization.
 */
#pragma once

#include "zokCore_export.h"

// Description of a video essence: one parameter class per codec family, all
// derived from the generic VideoParameters. Wanted parameters act as a
// pattern in IsCompatible: every field left at its default matches anything.

#include "toolbox/timecode/VideoSystem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zok {

// The numbers run from 0 to 10 without a gap because GetVideoCodecFamilyName uses them as array
// indexes. A new family needs a name at the matching position and a case in CreateVideoParameters.
enum VCodecFamily : std::int32_t {
    VCodecFamily_Undefined = 0,
    VCodecFamily_Raw = 1,
    VCodecFamily_ProRes = 2,
    VCodecFamily_DV = 3,
    VCodecFamily_VC1 = 4,
    VCodecFamily_VC3 = 5,
    VCodecFamily_MJPEG = 6,
    VCodecFamily_Mpeg1 = 7,
    VCodecFamily_Mpeg2 = 8,
    VCodecFamily_Mpeg4Visual = 9,
    VCodecFamily_H264 = 10,
};
// "Undefined", "Raw", "ProRes", "DV", "VC1", "VC3", "MJPEG", "Mpeg_1",
// "Mpeg_2", "Mpeg_4_Visual", "H264"; "Undefined" outside the table.
ZOKCORE_API const char* GetVideoCodecFamilyName(VCodecFamily family);

// Values fixed by the producers of parameters; stored, copied and compared
// here as opaque 32-bit values (0 = not set).
enum CodecVariant : std::int32_t { CodecVariant_NotSet = 0 };
// With a fixed underlying type, an enum may hold any value of that type, named or not. A
// static_cast of 5 to VideoAspectRatio is therefore valid and keeps its value through copy and
// comparison.
enum VideoAspectRatio : std::int32_t { VideoAspectRatio_NotSet = 0 };
enum VideoChroma : std::int32_t { VideoChroma_NotSet = 0 };
// Not set and default are different values here: a new VideoParameters starts with
// color_space_Default (2), not with 0.
enum color_space_enum : std::int32_t { color_space_NotSet = 0, color_space_Default = 2 };
enum FourCC : std::uint32_t { FourCC_NotSet = 0 };

// There is no "not set" value, so a new object has to start with one of the two real modes.
enum scan_mode : std::int32_t { scan_mode_Interlaced = 1, scan_mode_Progressive = 2 };
// Shared by the Mpeg2 and H264 classes, each of which keeps its own field of this type.
enum video_frame_type : std::int32_t {
    video_frame_type_NotSet = 0,
    video_frame_type_I = 1,
    video_frame_type_P = 2,
    video_frame_type_B = 3,
};
enum picture_structure : std::int32_t {
    picture_structure_NotSet = 0,
    picture_structure_FirstField = 1,
    picture_structure_SecondField = 2,
    picture_structure_Frame = 3,
};
enum gop_type : std::int32_t { gop_type_NotSet = 0, gop_type_Closed = 1, gop_type_Open = 2 };

// The largest 32-bit value marks an unset width or height, so 0 is an ordinary size: a wanted
// width of 0 matches only a candidate whose width is 0. Test for this constant before doing
// arithmetic with a size.
inline constexpr std::uint32_t kVideoSizeNotSet = 0xFFFFFFFFu;

// The copy and match functions take this type, so they depend on the getters and not on how a
// class stores its values. Adding a pure virtual method here obliges VideoParameters, or each
// concrete class, to implement it.
class ZOKCORE_API IVideoParameters {
public:
    // Being virtual, it makes deleting a codec object through an interface pointer well defined.
    virtual ~IVideoParameters() = default;
    virtual bool IsEqual(const std::shared_ptr<const IVideoParameters>& other) const = 0;
    virtual void SetCodecVariant(CodecVariant value) = 0;
    virtual void SetVideoAspectRatio(VideoAspectRatio value) = 0;
    virtual void SetVideoSystem(VrkTbx::VideoSystem value) = 0;
    virtual void SetScanMode(scan_mode value) = 0;
    virtual void SetVideoChroma(VideoChroma value) = 0;
    virtual void SetVideoWidth(std::uint32_t value) = 0;
    virtual void SetVideoHeight(std::uint32_t value) = 0;
    // Carried along by a copy but not looked at by IsCompatible; the same holds for picture
    // structure and color space.
    virtual void SetNsslm(std::uint32_t value) = 0;
    virtual void SetPictureStructure(picture_structure value) = 0;
    virtual void SetColorSpace(color_space_enum value) = 0;
    // Has no matching setter: to change the family, create an object of another class and copy
    // into it. DeepCopyFrom compares this value on both sides to decide whether codec fields can
    // be copied.
    virtual VCodecFamily GetVideoCodecFamily() const = 0;
    // A separate setting from the codec classes' own variant enums. Setting a ProRes or MJPEG
    // variant does not change the value returned here.
    virtual CodecVariant GetCodecVariant() const = 0;
    virtual VideoAspectRatio GetVideoAspectRatio() const = 0;
    virtual VrkTbx::VideoSystem GetVideoSystem() const = 0;
    virtual scan_mode GetScanMode() const = 0;
    virtual VideoChroma GetVideoChroma() const = 0;
    virtual std::uint32_t GetVideoWidth() const = 0;
    virtual std::uint32_t GetVideoHeight() const = 0;
    virtual std::uint32_t GetNsslm() const = 0;
    virtual picture_structure GetPictureStructure() const = 0;
    virtual color_space_enum GetColorSpace() const = 0;
    // Overwrites the target with the source's shared settings, even where the source holds
    // defaults. Codec fields follow only when both sides report the same family; otherwise the
    // target keeps those it had.
    virtual void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) = 0;
    virtual std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const = 0;
};

// Also usable by itself as a generic object of family Undefined, for instance as a pattern in
// IsCompatible that accepts any codec.
class ZOKCORE_API VideoParameters : public IVideoParameters {
public:
    // Must be spelled out, because declaring a copy constructor suppresses the implicit default
    // one, which CreateVideoParameters and IsCompatible both need.
    VideoParameters() = default;
    // Copying a codec object into a plain VideoParameters keeps the base fields only, and the
    // result reports Undefined. CreateVideoParameters with a source keeps the codec class.
    VideoParameters(const VideoParameters&) = default;
    VideoParameters& operator=(const VideoParameters&) = default;

    bool IsEqual(const std::shared_ptr<const IVideoParameters>& other) const override;
    // The setters store what they are given without a range or consistency check. They are
    // virtual, and CopyBaseFrom goes through them, so an override in a subclass also takes effect
    // during a copy.
    void SetCodecVariant(CodecVariant value) override { m_codecVariant = value; }
    void SetVideoAspectRatio(VideoAspectRatio value) override { m_aspectRatio = value; }
    void SetVideoSystem(VrkTbx::VideoSystem value) override { m_videoSystem = value; }
    void SetScanMode(scan_mode value) override { m_scanMode = value; }
    void SetVideoChroma(VideoChroma value) override { m_chroma = value; }
    void SetVideoWidth(std::uint32_t value) override { m_width = value; }
    void SetVideoHeight(std::uint32_t value) override { m_height = value; }
    void SetNsslm(std::uint32_t value) override { m_nsslm = value; }
    void SetPictureStructure(picture_structure value) override { m_pictureStructure = value; }
    void SetColorSpace(color_space_enum value) override { m_colorSpace = value; }
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Undefined; }
    CodecVariant GetCodecVariant() const override { return m_codecVariant; }
    VideoAspectRatio GetVideoAspectRatio() const override { return m_aspectRatio; }
    VrkTbx::VideoSystem GetVideoSystem() const override { return m_videoSystem; }
    scan_mode GetScanMode() const override { return m_scanMode; }
    VideoChroma GetVideoChroma() const override { return m_chroma; }
    std::uint32_t GetVideoWidth() const override { return m_width; }
    std::uint32_t GetVideoHeight() const override { return m_height; }
    std::uint32_t GetNsslm() const override { return m_nsslm; }
    picture_structure GetPictureStructure() const override { return m_pictureStructure; }
    color_space_enum GetColorSpace() const override { return m_colorSpace; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    std::string GetPrettyPrint(std::uint32_t numberOfSpaces) const override;

protected:
    // Base fields through the virtual setters, in the documented order.
    void CopyBaseFrom(const IVideoParameters& source);

private:
    // These initializers do two jobs: they give a new object its state, and they define which
    // wanted values IsCompatible treats as "accept anything".
    CodecVariant m_codecVariant = CodecVariant_NotSet;
    VideoAspectRatio m_aspectRatio = VideoAspectRatio_NotSet;
    VrkTbx::VideoSystem m_videoSystem = VrkTbx::VS_NONE;
    // As Interlaced is the starting value, an object never given a scan mode cannot be told from
    // one set to Interlaced.
    scan_mode m_scanMode = scan_mode_Interlaced;
    VideoChroma m_chroma = VideoChroma_NotSet;
    std::uint32_t m_width = kVideoSizeNotSet;
    std::uint32_t m_height = kVideoSizeNotSet;
    // Starts at 1, unlike most neighbours, which start at a "not set" value.
    std::uint32_t m_nsslm = 1;
    picture_structure m_pictureStructure = picture_structure_NotSet;
    color_space_enum m_colorSpace = color_space_Default;
};

// The four-character field can be reached only through this class, and a copy brings it across
// only from another Raw object.
class ZOKCORE_API RawVideoParameters : public VideoParameters {
public:
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Raw; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    FourCC GetFourCC() const { return m_fourCC; }
    void SetFourCC(FourCC value) { m_fourCC = value; }

private:
    FourCC m_fourCC = FourCC_NotSet;
};

// Picture size classes of the codec tables.
enum VideoResolution : std::int32_t {
    VideoResolution_NotSet = 0,
    VideoResolution_1280x720 = 3,
    VideoResolution_1920x1080 = 4,
};

class ZOKCORE_API ProResVideoParameters : public VideoParameters {
public:
    // The value 1 has no name here. IsCompatible does not read this variant, so an LT and an HQ
    // object with equal base fields are compatible with each other.
    enum ProResCodecVariant : std::int32_t {
        ProResCodecVariant_NotSet = 0,
        ProResCodecVariant_LT = 2,
        ProResCodecVariant_Standard = 3,
        ProResCodecVariant_HQ = 4,
    };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_ProRes; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    ProResCodecVariant GetProResCodecVariant() const { return m_variant; }
    void SetProResCodecVariant(ProResCodecVariant value) { m_variant = value; }

private:
    ProResCodecVariant m_variant = ProResCodecVariant_NotSet;
};

class ZOKCORE_API DvVideoParameters : public VideoParameters {
public:
    // Only the unset value is named; other values are made by a cast and stored unchanged.
    enum DvCodec : std::int32_t { DvCodec_NotSet = 0 };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_DV; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    DvCodec GetDvCodec() const { return m_dvCodec; }
    void SetDvCodec(DvCodec value) { m_dvCodec = value; }

private:
    DvCodec m_dvCodec = DvCodec_NotSet;
};

// Adds no state and inherits DeepCopyFrom from VideoParameters, so a source of any family gives it
// just the base fields, with no type check. A field added here would need its own DeepCopyFrom.
class ZOKCORE_API VC1VideoParameters : public VideoParameters {
public:
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_VC1; }
};

// Stores only the quality. Scan mode and size stay in the base class and no compression id is kept
// as a field, so there is no stored id to update when one of them changes.
class ZOKCORE_API VC3VideoParameters : public VideoParameters {
public:
    // One quality covers three ids: High8Bit stands for 1238, 1243 and 1251. Quality alone
    // therefore does not identify a format; scan mode and picture size are needed as well.
    enum DNxQuality : std::int32_t {
        DNxQuality_NotSet = 0,
        DNxQuality_Low8Bit = 1,   // ids 1237, 1242, 1252
        DNxQuality_High8Bit = 2,  // ids 1238, 1243, 1251
        DNxQuality_10Bit = 3,     // ids 1235, 1241, 1250
    };
    // The VC-3 compression ids of the table; 0 stands for no id.
    enum DNxCompressionId : std::int32_t {
        DNxCompressionId_None = 0,
        DNxCompressionId_1235 = 1235,
        DNxCompressionId_1237 = 1237,
        DNxCompressionId_1238 = 1238,
        DNxCompressionId_1241 = 1241,
        DNxCompressionId_1242 = 1242,
        DNxCompressionId_1243 = 1243,
        DNxCompressionId_1250 = 1250,
        DNxCompressionId_1251 = 1251,
        DNxCompressionId_1252 = 1252,
    };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_VC3; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    DNxQuality getDNxQuality() const { return m_quality; }
    void setDNxQuality(DNxQuality value) { m_quality = value; }

    // Table lookups. computeDNxCompressionId gives 0 for a combination that
    // is not in the table; the others throw "Failed to found dnxhdInfo" for
    // an unknown id.
    static DNxCompressionId computeDNxCompressionId(DNxQuality quality, scan_mode scan, std::uint32_t width,
                                                    std::uint32_t height);
    // These lookups go from an id back to its properties and need no object. A caller going both
    // ways has two kinds of failure to handle: a 0 result when asking for the id, an exception
    // when asking about one.
    static scan_mode computeScanMode(DNxCompressionId id);
    static std::uint32_t computeVideoWidth(DNxCompressionId id);
    static std::uint32_t computeVideoHeight(DNxCompressionId id);
    static DNxQuality computeDnxQuality(DNxCompressionId id);
    // The id of this object's quality, scan mode and size (0 when unknown).
    DNxCompressionId getCompressionId() const;
    // Compressed size in bytes of one field (interlaced) or one frame
    // (progressive); throws "Failed to found dnxhdInfo" when unknown.
    std::uint32_t getDNxFieldSize() const;

private:
    DNxQuality m_quality = DNxQuality_NotSet;
};

// Both fields of this class are copied together when the source is MJPEG too; from another family
// neither is touched.
class ZOKCORE_API MJPEGVideoParameters : public VideoParameters {
public:
    // 2: the HD M-JPEG of the server (several bands a picture).
    enum MJPEGCodecVariant : std::int32_t { MJPEGCodecVariant_NotSet = 0, MJPEGCodecVariant_Hd = 2 };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_MJPEG; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    MJPEGCodecVariant GetMjpegCodec() const { return m_variant; }
    void SetMjpegCodec(MJPEGCodecVariant value) { m_variant = value; }
    // std::uint8_t is normally a character type, so convert the result to int before writing it to
    // a stream, or it prints as a character.
    std::uint8_t GetDecimationFactor() const { return m_decimation; }
    void SetDecimationFactor(std::uint8_t value) { m_decimation = value; }

private:
    MJPEGCodecVariant m_variant = MJPEGCodecVariant_NotSet;
    std::uint8_t m_decimation = 0;
};

// Has no fields beyond the base and so uses the inherited DeepCopyFrom; it differs from
// VideoParameters only in the family it reports.
class ZOKCORE_API Mpeg1VideoParameters : public VideoParameters {
public:
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Mpeg1; }
};

// Holds per-picture values (frame type, temporal reference) beside stream-level ones (codec, GOP
// type). DeepCopyFrom copies the four together, so an object reused for another picture needs its
// picture values set again.
class ZOKCORE_API Mpeg2VideoParameters : public VideoParameters {
public:
    // 2 long-GOP (XDCAM HD), 3 to 5 IMX 30, 40 and 50 (the intra sequence header's rate).
    enum Mpeg2Codec : std::int32_t {
        Mpeg2Codec_NotSet = 0,
        Mpeg2Codec_LongGop = 2,
        Mpeg2Codec_Imx30 = 3,
        Mpeg2Codec_Imx40 = 4,
        Mpeg2Codec_Imx50 = 5,
    };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Mpeg2; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    video_frame_type GetVideoFrameType() const { return m_frameType; }
    void SetVideoFrameType(video_frame_type value) { m_frameType = value; }
    std::int16_t GetTemporalReference() const { return m_temporalReference; }
    void SetTemporalReference(std::int16_t value) { m_temporalReference = value; }
    Mpeg2Codec GetMpeg2Codec() const { return m_codec; }
    void SetMpeg2Codec(Mpeg2Codec value) { m_codec = value; }
    gop_type GetGopType() const { return m_gopType; }
    void SetGopType(gop_type value) { m_gopType = value; }

private:
    video_frame_type m_frameType = video_frame_type_NotSet;
    // Signed so that -1 can be the starting value, which keeps a temporal reference of 0 distinct
    // from one that was never set.
    std::int16_t m_temporalReference = -1;
    Mpeg2Codec m_codec = Mpeg2Codec_NotSet;
    gop_type m_gopType = gop_type_NotSet;
};

// Like the VC1 and Mpeg1 classes, only names its family; creation by family still returns this
// class, so the family survives a clone.
class ZOKCORE_API Mpeg4VideoParameters : public VideoParameters {
public:
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Mpeg4Visual; }
};

// Its frame type is a separate field from the one in Mpeg2VideoParameters. Copying between an
// Mpeg2 and an H264 object does not carry the frame type over, although both use the same enum.
class ZOKCORE_API H264VideoParameters : public VideoParameters {
public:
    enum H264Codec : std::int32_t { H264Codec_NotSet = 0 };

    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_H264; }
    void DeepCopyFrom(const std::shared_ptr<const IVideoParameters>& source) override;
    H264Codec GetH264Codec() const { return m_codec; }
    void SetH264Codec(H264Codec value) { m_codec = value; }
    video_frame_type GetVideoFrameType() const { return m_frameType; }
    void SetVideoFrameType(video_frame_type value) { m_frameType = value; }

private:
    // Both fields start unset and stay so when a new object is filled from a source of another
    // family.
    H264Codec m_codec = H264Codec_NotSet;
    video_frame_type m_frameType = video_frame_type_NotSet;
};

// A new default object of the family's class; throws "no matching for current
// video family codec" for a value outside the table.
ZOKCORE_API std::shared_ptr<IVideoParameters> CreateVideoParameters(VCodecFamily family);
// A new object of the source's family holding a deep copy of the source.
ZOKCORE_API std::shared_ptr<IVideoParameters> CreateVideoParameters(const std::shared_ptr<const IVideoParameters>& source);

// True when candidate matches the pattern wanted (not symmetric).
ZOKCORE_API bool IsCompatible(const std::shared_ptr<const IVideoParameters>& wanted,
                  const std::shared_ptr<const IVideoParameters>& candidate);

}  // namespace zok
