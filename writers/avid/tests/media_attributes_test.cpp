// The toolkit's media attributes document: one whole document checked line
// by line, then each video and audio step by the elements it sets.

#include <gtest/gtest.h>

#include <string>

#include "writers/avid/AmtMediaAttributes.h"

namespace {

// Fills the writer settings shared by the tests. vs goes both to the settings and to the start
// timecode, so the two agree; a test that needs another timecode must build it with the same
// system. The four audio channels come back as audioTracks 4. length is not set here, and
// documents built that way show a maxDuration of 7200 seconds' worth of frames.
WriterInit Init(int vs, int width, int height, bool progressive, int bitRate = 0) {
  WriterInit i;
  i.videoSystem = static_cast<uint8_t>(vs);
  i.width = width;
  i.height = height;
  i.progressive = progressive;
  i.bitRate = bitRate;
  i.audioChannels = 4;
  i.startTimecode = CTimeCode(10, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(vs));
  return i;
}

// Returns the text between the first <name> and the next closing tag. A missing element gives
// "(absent)", which keeps it apart from an element that is present but empty. The 2 added to the
// name's length skips the angle brackets: in "<a>xy</a>" the text starts at 3, the closing tag is
// at 5, and two characters are returned.
std::string Element(const std::string& doc, const std::string& name) {
  const size_t open = doc.find("<" + name + ">");
  if (open == std::string::npos) return "(absent)";
  const size_t from = open + name.size() + 2;
  return doc.substr(from, doc.find("</" + name + ">") - from);
}

// Compares the whole text, so element order, tabs and line ends are pinned as well as values.
// Interlaced 1080 lines are stored as 540 per field, 25 frames x 7200 gives 180000, and the
// 120000000 rate is expected as 145, which is not a plain division. The 24 in the braces becomes
// audioBits.
TEST(AmtMediaAttributes, DnxhdInterlacedDocument) {
  const std::string doc = BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDnxhd, 1, 24}, "Tape_1", Init(3, 1920, 1080, false, 120000000));
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
      "<AmtMediaAttributes>\n"
      "\t<tapeName>Tape_1</tapeName>\n"
      "\t<format>\n"
      "\t\t<mediaFormat>Compressed</mediaFormat>\n"
      "\t\t<signalStandard>SS_274M_I</signalStandard>\n"
      "\t\t<dropFrame>kAVXFalse</dropFrame>\n"
      "\t\t<compressionType>Avid::HD::DNxHD</compressionType>\n"
      "\t\t<dnxhdComponentBits>8</dnxhdComponentBits>\n"
      "\t\t<dnxhdMbitsPerSecond>145</dnxhdMbitsPerSecond>\n"
      "\t</format>\n"
      "\t<timecode>10:00:00:00</timecode>\n"
      "\t<bitRateMode>CONSTANT BIT RATE</bitRateMode>\n"
      "\t<framesPerSecond>25</framesPerSecond>\n"
      "\t<storedHeight>540</storedHeight>\n"
      "\t<storedWidth>1920</storedWidth>\n"
      "\t<audioTracks>4</audioTracks>\n"
      "\t<audioBits>24</audioBits>\n"
      "\t<audioBitRate>48000</audioBitRate>\n"
      "\t<audioCompressionType>Avid::WAVE::Uncompressed</audioCompressionType>\n"
      "\t<extendedAttributes>\n"
      "\t</extendedAttributes>\n"
      "\t<maxDuration>180000</maxDuration>\n"
      "</AmtMediaAttributes>\n",
      doc);
}

// Each row pins the strings for one codec, system, size and rate. The signal standard cannot be
// told from the frame size alone: 1920x1080 appears with SS_274M_I, SS_625_50_I and SS_525_60_I.
// Interlaced rows expect half the height (270 gives 135) and progressive ones the full height,
// apart from codec 20.
TEST(AmtMediaAttributes, VideoSteps) {
  // A null fps marks a row that must be refused; its other expected strings are then not looked
  // at.
  const struct {
    int codec, vs, width, height;
    bool progressive;
    int bitRate;
    const char *standard, *compression, *fps, *storedHeight;
  } cases[] = {
      {5, 6, 1280, 720, true, 90000000, "SS_296M_P", "Avid::HD::DNxHD", "50", "720"},
      {31, 3, 1920, 1080, false, 50000000, "SS_625_50_I", "XDCAM-HD 50mbps 1080i 50", "25", "540"},
      {31, 6, 1280, 720, true, 50000000, "SS_625_50_P", "XDCAM-HD 50mbps 720p 50", "50", "720"},
      {103, 3, 480, 270, false, 0, "SS_274M_I", "H.264 800Kbps Proxy 1080i 25", "25", "135"},
      {103, 4, 352, 240, false, 0, "SS_525_60_I", "H.264 800Kbps Proxy 525", "29.97", "120"},
      {103, 9, 352, 240, false, 0, "SS_625_50_I", "Avid::AVCIntra100", nullptr, nullptr},  // system 9: refused
      {11, 4, 1920, 1080, false, 0, "SS_525_60_I", "Avid::AVCIntra100", "29.97", "540"},
      {12, 7, 1280, 720, true, 0, "SS_525_60_P", "Avid::AVCIntra50", "59.94", "720"},
      {8, 3, 1920, 1080, false, 0, "SS_274M_I", "Avid::DVCPRO::100", "25", "540"},
      {9, 3, 720, 576, false, 0, "SS_274M_I", "Avid::DVCPRO::50", "25", "288"},
      {21, 4, 720, 480, false, 0, "SS_274M_I", "Avid::DVCPRO::25", "29.97", "240"},
      {20, 3, 720, 576, true, 0, "SS_625_50_I", "Avid::DV", "25", "288"},  // DV: half height always
      {4, 4, 720, 512, false, 40000000, "SS_525_60_I", "Avid::MPEG2::40", "29.97", "256"},
      {4, 3, 720, 608, false, 45000000, "SS_625_50_I", "Avid::AVCIntra100", "25", "304"},  // rate: template value
      {1, 3, 720, 576, false, 0, "SS_625_50_I", "Avid::JFIF::Meridien::10_1", "25", "288"},
      {1, 3, 352, 288, true, 0, "SS_625_50_I", "Avid::JFIF::Meridien::15_1s", "25", "288"},
  };
  for (const auto& c : cases) {
    const WriterInit init = Init(c.vs, c.width, c.height, c.progressive, c.bitRate);
    // The continue is needed: the unguarded build below would throw out of the test and leave the
    // later rows unchecked, and a null expected string must not reach the comparisons.
    if (!c.fps) {
      EXPECT_THROW(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodecOf(c.codec), 1, 16}, "", init), CAvidOPAtomWriterException);
      continue;
    }
    const std::string doc = BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodecOf(c.codec), 1, 16}, "", init);
    // Failure label such as "103/4", codec then system. Codec 1 with system 3 has two rows, so
    // "1/3" needs the compared values to tell them apart.
    const std::string what = std::to_string(c.codec) + "/" + std::to_string(c.vs);
    EXPECT_EQ(c.standard, Element(doc, "signalStandard")) << what;
    EXPECT_EQ(c.compression, Element(doc, "compressionType")) << what;
    EXPECT_EQ(c.fps, Element(doc, "framesPerSecond")) << what;
    EXPECT_EQ(c.storedHeight, Element(doc, "storedHeight")) << what;
    // Width is expected unchanged even where the height is halved.
    EXPECT_EQ(std::to_string(c.width), Element(doc, "storedWidth")) << what;
  }
}

// One init is reused and changed from step to step, so the order of the steps matters: whatever a
// step sets stays in force for the documents after it.
TEST(AmtMediaAttributes, AudioTimecodeTapeAndDuration) {
  WriterInit init = Init(3, 720, 576, false);
  const std::string mpeg = BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 3, 16}, "", init);
  EXPECT_EQ("Avid::MPEG1::Layer2Audio", Element(mpeg, "audioCompressionType"));
  EXPECT_EQ("4", Element(mpeg, "audioTracks"));
  // A try block is used in place of EXPECT_THROW because the message is checked too. The codec is
  // one that other steps accept, so the refusal must come from audio type 2.
  try {
    BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 2, 16}, "", init);
    ADD_FAILURE() << "audio type 2 accepted";
  } catch (const CAvidOPAtomWriterException& e) {
    EXPECT_STREQ("Unsupported audio format", e.what());
  }
  // The reverse case: audio type 1 is accepted elsewhere, so the codec causes the refusal.
  try {
    BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kProRes, 1, 16}, "", init);
    ADD_FAILURE() << "codec 6 accepted";
  } catch (const CAvidOPAtomWriterException& e) {
    EXPECT_STREQ("Unsupported video format", e.what());
  }

  // The ancillary element is expected directly before <extendedAttributes> with no line break
  // between them, hence a search for the exact text and not a call to Element.
  init.ancillaryEnabled = true;
  const std::string anc = BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", init);
  EXPECT_NE(std::string::npos,
            anc.find("\t<smpteST436MappingKind>ANC</smpteST436MappingKind><extendedAttributes>\n"));
  // Switched off again so that the later documents are built without the ancillary element.
  init.ancillaryEnabled = false;

  EXPECT_EQ("&lt;b&gt;&amp;&lt;x&gt;", Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "<b>&<x>", init), "tapeName"))
      << "markup is escaped";
  EXPECT_EQ("Reel 1-A", Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "Reel 1-A", init), "tapeName"));
  // An empty tape name still writes its element; a dropped one would read "(absent)".
  EXPECT_EQ("", Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", init), "tapeName"));

  // System 4 must report drop frame although the timecode gets the same false argument as the
  // system 5 case below. The timecode keeps colons throughout, and maxDuration counts 30 frames
  // per second: 29.97 x 7200 would give 215784.
  WriterInit ntsc = Init(4, 720, 480, false);
  ntsc.startTimecode = CTimeCode(1, 2, 3, 4, false, static_cast<VrkTbx::VideoSystem>(4));
  const std::string df = BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", ntsc);
  EXPECT_EQ("kAVXTrue", Element(df, "dropFrame"));
  EXPECT_EQ("01:02:03:04", Element(df, "timecode"));
  EXPECT_EQ("216000", Element(df, "maxDuration")) << "30 x 7200";
  WriterInit nonDrop = Init(5, 720, 480, false);
  EXPECT_EQ("30", Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", nonDrop), "framesPerSecond"));
  EXPECT_EQ("kAVXFalse", Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", nonDrop), "dropFrame"));

  // The day is measured in system 3 because init still uses it. A length of exactly one day is
  // accepted and written as maxDuration; one more is refused.
  const unsigned day = CTimeCode(24, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(3)).GetFieldCount();
  init.length = day;
  EXPECT_EQ(std::to_string(day), Element(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", init), "maxDuration"));
  init.length = day + 1;
  EXPECT_THROW(BuildAmtMediaAttributesXml({qvn::media::OvxVideoCodec::kDv, 1, 16}, "", init), CAvidOPAtomWriterException);
}

}  // namespace
