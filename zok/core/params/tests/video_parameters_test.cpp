/*
 * Checks the video parameter classes: factory defaults, the one-sided compatibility test, and deep
 * copies within and across codec families. SetAllBase and ExpectSameBase work as a pair, the first
 * moving the base fields away from their defaults and the second comparing them, so a field left
 * out of a copy is noticed. Codec fields are checked apart from these, since they are copied
 * between objects of the same family and never take part in compatibility. The last tests use an
 * object whose reported family and class disagree to show that a failing copy leaves its target
 * untouched.
 */
#include "zok/core/params/video_parameters.h"

#include "zok/core/params/tests/params_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

using zok::IVideoParameters;
using Fill = std::function<void(IVideoParameters&)>;

// An empty Fill is skipped, because calling an empty std::function throws std::bad_function_call.
std::shared_ptr<IVideoParameters> Make(zok::VCodecFamily family, const Fill& setup = {}) {
    auto p = zok::CreateVideoParameters(family);
    if (setup) setup(*p);
    return p;
}

using zok::params_test::ErrorText;

// Fills every base field with a value different from its default.
void SetAllBase(IVideoParameters& p) {
    // The numbers are cast straight to the enums: for these tests a value has to differ from its
    // default, and its meaning plays no part. A base field added later needs a line here and one
    // in ExpectSameBase, or the copy tests will not cover it.
    p.SetCodecVariant(static_cast<zok::CodecVariant>(7));
    p.SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(3));
    p.SetVideoSystem(VrkTbx::VS_FIELD_PAL);
    p.SetScanMode(zok::scan_mode_Progressive);
    p.SetVideoChroma(static_cast<zok::VideoChroma>(4));
    p.SetVideoWidth(1920);
    p.SetVideoHeight(1080);
    p.SetNsslm(3);
    p.SetPictureStructure(zok::picture_structure_Frame);
    p.SetColorSpace(static_cast<zok::color_space_enum>(5));
}

// The codec family is left out, which allows the comparison of objects from two families.
void ExpectSameBase(const IVideoParameters& a, const IVideoParameters& b) {
    EXPECT_EQ(a.GetCodecVariant(), b.GetCodecVariant());
    EXPECT_EQ(a.GetVideoAspectRatio(), b.GetVideoAspectRatio());
    EXPECT_EQ(a.GetVideoSystem(), b.GetVideoSystem());
    EXPECT_EQ(a.GetScanMode(), b.GetScanMode());
    EXPECT_EQ(a.GetVideoChroma(), b.GetVideoChroma());
    EXPECT_EQ(a.GetVideoWidth(), b.GetVideoWidth());
    EXPECT_EQ(a.GetVideoHeight(), b.GetVideoHeight());
    EXPECT_EQ(a.GetNsslm(), b.GetNsslm());
    EXPECT_EQ(a.GetPictureStructure(), b.GetPictureStructure());
    EXPECT_EQ(a.GetColorSpace(), b.GetColorSpace());
}

TEST(VideoParameters, FactoryMakesEachFamilyWithDefaults) {
    // Indexed by the numeric family value, so the order of the names is part of the check.
    const char* names[] = {"Undefined", "Raw",    "ProRes", "DV",           "VC1", "VC3",
                           "MJPEG",     "Mpeg_1", "Mpeg_2", "Mpeg_4_Visual", "H264"};
    for (int f = 0; f <= 10; ++f) {
        auto p = Make(static_cast<zok::VCodecFamily>(f));
        EXPECT_EQ(p->GetVideoCodecFamily(), f);
        EXPECT_STREQ(zok::GetVideoCodecFamilyName(p->GetVideoCodecFamily()), names[f]);
        EXPECT_EQ(p->GetCodecVariant(), 0);
        EXPECT_EQ(p->GetVideoAspectRatio(), 0);
        EXPECT_EQ(p->GetVideoSystem(), VrkTbx::VS_NONE);
        // Interlaced is both a real scan mode and the default, which decides how it behaves as a
        // wanted value in the compatibility test.
        EXPECT_EQ(p->GetScanMode(), zok::scan_mode_Interlaced);
        EXPECT_EQ(p->GetVideoChroma(), 0);
        // The largest 32-bit value stands for "not set". This leaves 0 as an ordinary width or
        // height.
        EXPECT_EQ(p->GetVideoWidth(), 0xFFFFFFFFu);
        EXPECT_EQ(p->GetVideoHeight(), 0xFFFFFFFFu);
        EXPECT_EQ(p->GetNsslm(), 1u);
        EXPECT_EQ(p->GetPictureStructure(), 0);
        EXPECT_EQ(p->GetColorSpace(), 2);
        // The video dump consists of the indentation alone: nothing for 0, four spaces for 4.
        EXPECT_EQ(p->GetPrettyPrint(0), "");
        EXPECT_EQ(p->GetPrettyPrint(4), "    ");
        EXPECT_EQ(ErrorText([&] { p->IsEqual(p); }), "not implemented");
    }
    auto m2 = std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(Make(zok::VCodecFamily_Mpeg2));
    ASSERT_TRUE(m2);
    // The temporal reference starts at -1, unlike the other Mpeg2 fields checked here, so 0
    // remains usable as a real value.
    EXPECT_EQ(m2->GetTemporalReference(), -1);
    EXPECT_EQ(m2->GetVideoFrameType(), 0);
    EXPECT_EQ(m2->GetMpeg2Codec(), 0);
    EXPECT_EQ(m2->GetGopType(), 0);
    auto mj = std::dynamic_pointer_cast<zok::MJPEGVideoParameters>(Make(zok::VCodecFamily_MJPEG));
    ASSERT_TRUE(mj);
    EXPECT_EQ(mj->GetDecimationFactor(), 0);
    // One past the last family and one before the first.
    for (int bad : {11, -1}) {
        EXPECT_EQ(ErrorText([&] { zok::CreateVideoParameters(static_cast<zok::VCodecFamily>(bad)); }),
                  "no matching for current video family codec");
    }
}

// One row of the table below. It stores the families and the setup steps and not finished objects,
// so both objects are built afresh by Make when the row is run.
struct CompatCase {
    const char* name;
    zok::VCodecFamily wantedFamily;
    Fill wanted;
    zok::VCodecFamily candidateFamily;
    Fill candidate;
    bool expected;
};

TEST(VideoParameters, CompatibilityTreatsDefaultsAsWildcards) {
    using F = zok::VCodecFamily;
    const F U = zok::VCodecFamily_Undefined, M2 = zok::VCodecFamily_Mpeg2, H = zok::VCodecFamily_H264;
    const Fill none;
    // Each of these helpers returns a setup step for one field. The inner lambda captures by value
    // because it is called after the helper has returned, when a reference to the parameter would
    // dangle.
    const auto scan = [](zok::scan_mode m) { return [m](IVideoParameters& p) { p.SetScanMode(m); }; };
    const auto width = [](std::uint32_t w) { return [w](IVideoParameters& p) { p.SetVideoWidth(w); }; };
    const auto height = [](std::uint32_t h) { return [h](IVideoParameters& p) { p.SetVideoHeight(h); }; };
    const auto system = [](VrkTbx::VideoSystem s) { return [s](IVideoParameters& p) { p.SetVideoSystem(s); }; };
    const auto aspect = [](int a) {
        return [a](IVideoParameters& p) { p.SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(a)); };
    };
    const auto chroma = [](int c) {
        return [c](IVideoParameters& p) { p.SetVideoChroma(static_cast<zok::VideoChroma>(c)); };
    };
    const auto variant = [](int v) {
        return [v](IVideoParameters& p) { p.SetCodecVariant(static_cast<zok::CodecVariant>(v)); };
    };

    // A wanted field at its default accepts any candidate; any other wanted value must be equal.
    // Since interlaced is the default, wanted interlaced accepts a progressive candidate, while
    // wanted progressive refuses an interlaced one. Width 0 is not the default and so refuses an
    // unset candidate, whose width is 0xFFFFFFFF. An unset candidate gets no special treatment
    // either: wanted PAL refuses it.
    const CompatCase cases[] = {
        {"default wanted matches a fully set candidate", U, none, H, SetAllBase, true},
        {"default wanted matches a default candidate", U, none, U, none, true},
        {"wanted scan 1 matches candidate scan 2", U, scan(zok::scan_mode_Interlaced), U,
         scan(zok::scan_mode_Progressive), true},
        {"wanted scan 2 refuses candidate scan 1", U, scan(zok::scan_mode_Progressive), U,
         scan(zok::scan_mode_Interlaced), false},
        {"wanted family 0 matches family 10", U, none, H, none, true},
        {"wanted family 8 refuses family 10", M2, none, H, none, false},
        {"wanted family 8 matches family 8", M2, none, M2, none, true},
        {"family is not a wildcard on the candidate side", M2, none, U, none, false},
        {"wanted width 0 is an ordinary value", U, width(0), U, none, false},
        {"wanted width 0 matches width 0", U, width(0), U, width(0), true},
        {"unset wanted width matches any", U, none, U, width(720), true},
        {"width differs", U, width(1920), U, width(1280), false},
        {"height differs", U, height(1080), U, height(720), false},
        {"height equal", U, height(1080), U, height(1080), true},
        {"video system differs", U, system(VrkTbx::VS_PAL), U, system(VrkTbx::VS_NTSC), false},
        {"video system against unset candidate", U, system(VrkTbx::VS_PAL), U, none, false},
        {"aspect ratio differs", U, aspect(1), U, aspect(2), false},
        {"chroma differs", U, chroma(1), U, chroma(2), false},
        {"codec variant differs", U, variant(1), U, variant(2), false},
        {"never compared: nsslm, structure, colour space", U,
         [](IVideoParameters& p) {
             // These three are set to values other than their defaults against an untouched
             // candidate, and the match still succeeds. A caller that cares about them has to
             // compare them itself.
             p.SetNsslm(3);
             p.SetPictureStructure(zok::picture_structure_FirstField);
             p.SetColorSpace(static_cast<zok::color_space_enum>(9));
         },
         U, none, true},
        {"fully set wanted matches its own values", H, SetAllBase, H, SetAllBase, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zok::IsCompatible(Make(c.wantedFamily, c.wanted), Make(c.candidateFamily, c.candidate)), c.expected)
            << c.name;
    }
}

TEST(VideoParameters, CompatibilityNeverComparesCodecFields) {
    // The wanted temporal reference is 5 and the candidate's is the default -1, and the GOP types
    // differ as well, yet the two count as compatible.
    auto wanted = std::make_shared<zok::Mpeg2VideoParameters>();
    wanted->SetTemporalReference(5);
    wanted->SetGopType(zok::gop_type_Closed);
    auto candidate = std::make_shared<zok::Mpeg2VideoParameters>();
    EXPECT_TRUE(zok::IsCompatible(wanted, candidate));
    // A null wanted object is an error and not a wildcard.
    EXPECT_EQ(ErrorText([&] { zok::IsCompatible(nullptr, candidate); }),
              "[wanted video parameters are null] [ Pointer is null ]\n");
}

// Mpeg2 is tested alone first, with all its codec fields; the loop further down then covers the
// base fields of the other families.
TEST(VideoParameters, DeepCopyOfEveryFamilyIsEqualAndIndependent) {
    auto mpeg2 = std::make_shared<zok::Mpeg2VideoParameters>();
    SetAllBase(*mpeg2);
    mpeg2->SetTemporalReference(12);
    mpeg2->SetMpeg2Codec(static_cast<zok::Mpeg2VideoParameters::Mpeg2Codec>(3));
    mpeg2->SetVideoFrameType(zok::video_frame_type_B);
    mpeg2->SetGopType(zok::gop_type_Open);
    // Copying must yield the source's concrete class, which the cast proves. The assertion keeps a
    // null result from being used below.
    auto copy = std::dynamic_pointer_cast<zok::Mpeg2VideoParameters>(zok::CreateVideoParameters(mpeg2));
    ASSERT_TRUE(copy);
    ExpectSameBase(*copy, *mpeg2);
    EXPECT_EQ(copy->GetTemporalReference(), 12);
    EXPECT_EQ(copy->GetMpeg2Codec(), 3);
    EXPECT_EQ(copy->GetVideoFrameType(), zok::video_frame_type_B);
    EXPECT_EQ(copy->GetGopType(), zok::gop_type_Open);
    // One base field and one codec field are changed in the copy, and the source is read again, to
    // show that neither part is shared.
    copy->SetVideoWidth(1);
    copy->SetTemporalReference(0);
    EXPECT_EQ(mpeg2->GetVideoWidth(), 1920u);
    EXPECT_EQ(mpeg2->GetTemporalReference(), 12);

    auto raw = std::make_shared<zok::RawVideoParameters>();
    raw->SetFourCC(static_cast<zok::FourCC>(0x32595559));
    auto prores = std::make_shared<zok::ProResVideoParameters>();
    prores->SetProResCodecVariant(static_cast<zok::ProResVideoParameters::ProResCodecVariant>(4));
    auto dv = std::make_shared<zok::DvVideoParameters>();
    dv->SetDvCodec(static_cast<zok::DvVideoParameters::DvCodec>(2));
    auto vc3 = std::make_shared<zok::VC3VideoParameters>();
    vc3->setDNxQuality(static_cast<zok::VC3VideoParameters::DNxQuality>(3));
    auto mj = std::make_shared<zok::MJPEGVideoParameters>();
    mj->SetMjpegCodec(static_cast<zok::MJPEGVideoParameters::MJPEGCodecVariant>(6));
    mj->SetDecimationFactor(2);
    auto h264 = std::make_shared<zok::H264VideoParameters>();
    h264->SetH264Codec(static_cast<zok::H264VideoParameters::H264Codec>(8));
    h264->SetVideoFrameType(zok::video_frame_type_P);
    // The objects with codec fields are listed by their own pointers, because they are used again
    // after the loop. Families without codec fields checked here are made on the spot.
    for (const std::shared_ptr<IVideoParameters>& p :
         {std::shared_ptr<IVideoParameters>(raw), std::shared_ptr<IVideoParameters>(prores),
          std::shared_ptr<IVideoParameters>(dv), std::shared_ptr<IVideoParameters>(vc3),
          std::shared_ptr<IVideoParameters>(mj), std::shared_ptr<IVideoParameters>(h264),
          Make(zok::VCodecFamily_VC1), Make(zok::VCodecFamily_Mpeg1), Make(zok::VCodecFamily_Mpeg4Visual),
          Make(zok::VCodecFamily_Undefined)}) {
        // Changes the originals, not temporaries, so the copies made after the loop come from
        // objects with both base and codec fields filled.
        SetAllBase(*p);
        auto c = zok::CreateVideoParameters(std::shared_ptr<const IVideoParameters>(p));
        EXPECT_EQ(c->GetVideoCodecFamily(), p->GetVideoCodecFamily());
        // Guards against a factory that simply returned its argument, which would pass the
        // comparison of values.
        EXPECT_NE(c.get(), p.get());
        ExpectSameBase(*c, *p);
    }
    // Works out the concrete class from the pointer it is given, so one lambda serves all
    // families. It uses EXPECT_TRUE because the gtest ASSERT macros return without a value and
    // cannot stand in a function that returns one.
    auto checkCopy = [](const auto& src) {
        using T = typename std::decay_t<decltype(src)>::element_type;
        auto c = std::dynamic_pointer_cast<T>(zok::CreateVideoParameters(std::shared_ptr<const IVideoParameters>(src)));
        EXPECT_TRUE(c);
        return c;
    };
    EXPECT_EQ(checkCopy(raw)->GetFourCC(), raw->GetFourCC());
    EXPECT_EQ(checkCopy(prores)->GetProResCodecVariant(), 4);
    EXPECT_EQ(checkCopy(dv)->GetDvCodec(), 2);
    EXPECT_EQ(checkCopy(vc3)->getDNxQuality(), 3);
    // Each call makes a new copy, so the two MJPEG fields are read from two separate copies.
    EXPECT_EQ(checkCopy(mj)->GetMjpegCodec(), 6);
    EXPECT_EQ(checkCopy(mj)->GetDecimationFactor(), 2);
    EXPECT_EQ(checkCopy(h264)->GetH264Codec(), 8);
    EXPECT_EQ(checkCopy(h264)->GetVideoFrameType(), zok::video_frame_type_P);
}

// Across families the target keeps its own identity: it takes the base fields of the MJPEG object,
// but still reports H264 and keeps codec 9 and frame type I.
TEST(VideoParameters, CopyFromOtherFamilyTakesBaseFieldsOnly) {
    auto mj = std::make_shared<zok::MJPEGVideoParameters>();
    SetAllBase(*mj);
    mj->SetMjpegCodec(static_cast<zok::MJPEGVideoParameters::MJPEGCodecVariant>(1));
    auto h264 = std::make_shared<zok::H264VideoParameters>();
    h264->SetH264Codec(static_cast<zok::H264VideoParameters::H264Codec>(9));
    h264->SetVideoFrameType(zok::video_frame_type_I);
    h264->DeepCopyFrom(mj);
    ExpectSameBase(*h264, *mj);
    EXPECT_EQ(h264->GetVideoCodecFamily(), zok::VCodecFamily_H264);
    EXPECT_EQ(h264->GetH264Codec(), 9);
    EXPECT_EQ(h264->GetVideoFrameType(), zok::video_frame_type_I);
}

// Reports a codec family without being of its class.
class VideoImpostor : public zok::VideoParameters {
public:
    explicit VideoImpostor(zok::VCodecFamily f) : m_family(f) {}
    // The copy code finds the family it expects and then fails to cast the object to that family's
    // class, a state that the real classes do not produce.
    zok::VCodecFamily GetVideoCodecFamily() const override { return m_family; }

private:
    zok::VCodecFamily m_family;
};

TEST(VideoParameters, FailedCopyLeavesTargetUnchanged) {
    // Holds the families whose copy has to reach the concrete class for codec fields, each with
    // its exact message. The upper and lower case differs from text to text and is part of the
    // comparison.
    const struct {
        zok::VCodecFamily family;
        const char* text;
    } cases[] = {
        {zok::VCodecFamily_Raw, "Raw codec family retrieved from non raw parameters !!!"},
        {zok::VCodecFamily_ProRes, "Prores codec family retrieved from non Prores parameters !!!"},
        {zok::VCodecFamily_DV, "DV codec family retrieved from non DV parameters !!!"},
        {zok::VCodecFamily_VC3, "VC3 codec family retrieved from non VC3 parameters !!!"},
        {zok::VCodecFamily_MJPEG, "Mjpeg codec family retrieved from non Mjpeg parameters !!!"},
        {zok::VCodecFamily_Mpeg2, "Mpeg2 codec family retrieved from non Mpeg2 parameters !!!"},
        {zok::VCodecFamily_H264, "H264 codec family retrieved from non h264 parameters !!!"},
    };
    for (const auto& c : cases) {
        auto impostor = std::make_shared<VideoImpostor>(c.family);
        // The source's base fields all differ from the target's defaults, so a copy that wrote
        // them before failing would be caught by the comparison with a fresh object.
        SetAllBase(*impostor);
        auto target = Make(c.family);
        EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(impostor); }), c.text);
        ExpectSameBase(*target, *Make(c.family));
        // Creating a copy from the same object must fail with the same text and not return a
        // half-filled result.
        EXPECT_EQ(ErrorText([&] { zok::CreateVideoParameters(std::shared_ptr<const IVideoParameters>(impostor)); }),
                  c.text);
    }
    // Families without codec fields copy the base fields of any object.
    auto vc1 = Make(zok::VCodecFamily_VC1);
    auto impostor = std::make_shared<VideoImpostor>(zok::VCodecFamily_VC1);
    SetAllBase(*impostor);
    // VC1 has no codec fields to fetch, so no cast is needed and the copy succeeds although the
    // source is not of the VC1 class.
    vc1->DeepCopyFrom(impostor);
    ExpectSameBase(*vc1, *impostor);
    // Null is refused even here, where the class of the source does not matter.
    EXPECT_EQ(ErrorText([&] { vc1->DeepCopyFrom(nullptr); }), "[source video parameters are null] [ Pointer is null ]\n");
}

}  // namespace
