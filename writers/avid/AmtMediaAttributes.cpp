/*
 * Builds the document by copying a template and overwriting or inserting elements in the copy. The
 * video step runs first and chooses the signal standard, compression name, frame rate and stored
 * size by codec and video system. Audio, ancillary data, timecode, tape name and maximum duration
 * follow. An element that gets no new value keeps the template's text, so the template also
 * supplies the defaults. Unsupported input throws, and no partial document is returned.
 */
#include "writers/avid/AmtMediaAttributes.h"

#include <cstdio>

#include "writers/avid/AvidOPAtomWriterCommon.h"

namespace {

// Line breaks and tabs matter here: the insertions search for closing tags together with the
// whitespace after them. Reformatting this text would make them find nothing and silently add
// nothing.
const char* const kTemplate =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n"
    "<AmtMediaAttributes>\n"
    "\t<format>\n"
    "\t\t<mediaFormat>Compressed</mediaFormat>\n"
    "\t\t<signalStandard>SS_625_50_I</signalStandard>\n"
    "\t\t<dropFrame>kAVXFalse</dropFrame>\n"
    "\t\t<compressionType>Avid::AVCIntra100</compressionType>\n"
    "\t</format>\n"
    "\t<timecode>01:00:00:00</timecode>\n"
    "\t<bitRateMode>CONSTANT BIT RATE</bitRateMode>\n"
    "\t<framesPerSecond>25</framesPerSecond>\n"
    "\t<storedHeight>540</storedHeight>\n"
    "\t<storedWidth>1920</storedWidth>\n"
    "\t<audioTracks>0</audioTracks>\n"
    "\t<audioBits>16</audioBits>\n"
    "\t<audioBitRate>48000</audioBitRate>\n"
    "\t<audioCompressionType>Avid::WAVE::Uncompressed</audioCompressionType>\n"
    "\t<extendedAttributes>\n"
    "\t</extendedAttributes>\n"
    "\t<maxDuration>0</maxDuration>\n"
    "</AmtMediaAttributes>\n";

const char* FrameRateText(int vs) {
  static const char* const texts[] = {"23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
  // The table starts at system 1, so 1 gives "23.976", 3 gives "25" and 8 gives "60". System 0 and
  // those above 8 throw.
  if (vs < 1 || vs > 8) throw CAvidOPAtomWriterException("Unsupported video system");
  return texts[vs - 1];
}

// Replaces the first occurrence of the marker, so the text must repeat the marker to keep it in
// the document. A missing marker leaves the document unchanged.
void InsertAfter(const std::string& marker, const std::string& text, std::string& doc) {
  const size_t at = doc.find(marker);
  if (at != std::string::npos) doc.replace(at, marker.size(), text);
}

// AVC-Intra and XDCAM HD; nothing for systems 9 and above.
const char* SignalStandardBySystem(int vs) {
  switch (vs) {
    case 3: return "SS_625_50_I";
    case 4: case 5: return "SS_525_60_I";
    case 6: return "SS_625_50_P";
    case 0: case 1: case 2: case 7: case 8: return "SS_525_60_P";
    // Null makes the caller keep the template's standard. Such a system does not get through,
    // though, because the frame rate lookup later in the video step throws for it.
    default: return nullptr;
  }
}

const char* HdSignalStandard(const WriterInit& init) {
  // A height of 720 decides alone, before the scan type is looked at. Other heights are told apart
  // by the progressive flag.
  if (init.height == 720) return "SS_296M_P";
  return init.progressive ? "SS_274M_P" : "SS_274M_I";
}

// The rate index is shifted before the lookup. Fractional progressive systems move up to the whole
// rate, so 1080 lines in system 4 give "1080p 30". Interlaced names carry the field rate, so
// system 3 looks up 6 and gives "1080i 50". An index above 8 throws.
std::string XdcamHdName(const WriterInit& init) {
  const int vs = init.videoSystem;
  int index;
  std::string scan;
  if (init.progressive) {
    scan = "p ";
    index = vs == 1 ? 2 : vs == 4 ? 5 : vs == 7 ? 8 : vs;
  } else {
    scan = "i ";
    index = vs == 1 ? 5 : vs == 4 ? 8 : vs + 3;
  }
  return "XDCAM-HD 50mbps " + std::to_string(init.height) + scan + FrameRateText(index);
}

void VideoStep(const AmtWriterState& s, const WriterInit& init, std::string& doc) {
  const int vs = init.videoSystem;
  // Interlaced pictures are stored as single fields, so their height is halved, for example 1080
  // to 540. The DV and IMX cases force this even when the progressive flag is set.
  bool halfHeight = !init.progressive;
  // A null value means no change, so a lookup without an answer leaves the template's element as
  // it is.
  const auto set = [&](const char* name, const char* value) {
    if (value) SetXmlElementText(name, value, doc);
  };
  using qvn::media::OvxVideoCodec;
  switch (s.videoCodec) {
    case OvxVideoCodec::kDnxhd:
      set("signalStandard", HdSignalStandard(init));
      set("compressionType", "Avid::HD::DNxHD");
      // Integer division sorts the rate into two classes: 120000000 gives 120 and is written as
      // 145, while 185000000 gives 185 and is written as 220.
      InsertAfter("</compressionType>\n",
                  "</compressionType>\n\t\t<dnxhdMbitsPerSecond>" +
                      std::to_string(init.bitRate / 1000000 < 160 ? 145 : 220) + "</dnxhdMbitsPerSecond>\n",
                  doc);
      // Uses the same marker as the insertion above, so the component bits end up before the
      // megabits element.
      InsertAfter("</compressionType>\n",
                  "</compressionType>\n\t\t<dnxhdComponentBits>" + std::to_string((init.codecFlags & 0x100) ? 10 : 8) +
                      "</dnxhdComponentBits>\n",
                  doc);
      break;
    case OvxVideoCodec::kXdcamHd:
      set("signalStandard", SignalStandardBySystem(vs));
      set("compressionType", XdcamHdName(init).c_str());
      break;
    case OvxVideoCodec::kH264: {
      // A width of 480 selects the 1080i proxy names, and other widths the 625 and 525 ones.
      // Systems 6 to 8 have one name each, whatever the width.
      const bool wide = init.width == 480;
      const char* standard = nullptr;
      const char* name = nullptr;
      // The comma joins both assignments into one statement, so the condition governs the standard
      // and the name together. Splitting them needs braces.
      if (vs == 3) standard = wide ? "SS_274M_I" : "SS_625_50_I", name = wide ? "H.264 800Kbps Proxy 1080i 25" : "H.264 800Kbps Proxy 625";
      else if (vs == 4 || vs == 5) standard = wide ? "SS_274M_I" : "SS_525_60_I", name = wide ? "H.264 800Kbps Proxy 1080i 29.97" : "H.264 800Kbps Proxy 525";
      else if (vs == 6) standard = "SS_296M_P", name = "H.264 800Kbps Proxy 720p 50";
      else if (vs == 7 || vs == 8) standard = "SS_296M_P", name = "H.264 800Kbps Proxy 720p 59.94";
      set("signalStandard", standard);
      set("compressionType", name);
      break;
    }
    case OvxVideoCodec::kAvcIntra100P: case OvxVideoCodec::kAvcIntra100I:
      set("signalStandard", SignalStandardBySystem(vs));
      set("compressionType", "Avid::AVCIntra100");
      break;
    case OvxVideoCodec::kAvcIntra50P: case OvxVideoCodec::kAvcIntra50I:
      set("signalStandard", SignalStandardBySystem(vs));
      set("compressionType", "Avid::AVCIntra50");
      break;
    case OvxVideoCodec::kDvcProHdP: case OvxVideoCodec::kDvcProHdI:
      set("signalStandard", HdSignalStandard(init));
      set("compressionType", "Avid::DVCPRO::100");
      break;
    case OvxVideoCodec::kDvcPro50:
      set("signalStandard", HdSignalStandard(init));
      set("compressionType", "Avid::DVCPRO::50");
      break;
    case OvxVideoCodec::kDvcPro:
      set("signalStandard", HdSignalStandard(init));
      set("compressionType", "Avid::DVCPRO::25");
      break;
    case OvxVideoCodec::kDv:
      set("signalStandard", vs <= 3 ? "SS_625_50_I" : "SS_525_60_I");
      set("compressionType", "Avid::DV");
      halfHeight = true;
      break;
    case OvxVideoCodec::kMpeg2Intra: case OvxVideoCodec::kImx:
      set("signalStandard", vs <= 3 ? "SS_625_50_I" : "SS_525_60_I");
      // Just these three exact bit rates have a name. Another rate keeps the template's
      // compression type.
      if (init.bitRate == 30000000) set("compressionType", "Avid::MPEG2::30");
      else if (init.bitRate == 40000000) set("compressionType", "Avid::MPEG2::40");
      else if (init.bitRate == 50000000) set("compressionType", "Avid::MPEG2::50");
      halfHeight = true;
      break;
    case OvxVideoCodec::kMjpeg:
      set("signalStandard", vs <= 3 ? "SS_625_50_I" : "SS_525_60_I");
      set("compressionType", init.width > 352 ? "Avid::JFIF::Meridien::10_1" : "Avid::JFIF::Meridien::15_1s");
      break;
    default:
      throw CAvidOPAtomWriterException("Unsupported video format");
  }
  set("framesPerSecond", FrameRateText(vs));
  SetXmlElementNumber("storedWidth", static_cast<unsigned>(init.width), doc);
  // Runs after the switch, because a codec case may still have changed halfHeight.
  SetXmlElementNumber("storedHeight", static_cast<unsigned>(halfHeight ? init.height / 2 : init.height), doc);
}

std::string TwoDigits(int v) {
  char b[16];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

}  // namespace

std::string BuildAmtMediaAttributesXml(const AmtWriterState& state, const std::string& tapeName,
                                       const WriterInit& init) {
  std::string doc = kTemplate;
  // Runs before the audio check, so input with both an unsupported codec and an unsupported audio
  // type reports the codec.
  VideoStep(state, init, doc);
  if (state.audioType != 1 && state.audioType != 3) throw CAvidOPAtomWriterException("Unsupported audio format");
  SetXmlElementNumber("audioTracks", static_cast<unsigned>(init.audioChannels), doc);
  SetXmlElementNumber("audioBits", state.audioBits, doc);
  SetXmlElementNumber("audioBitRate", 48000, doc);
  SetXmlElementText("audioCompressionType", state.audioType == 1 ? "Avid::WAVE::Uncompressed" : "Avid::MPEG1::Layer2Audio",
                    doc);
  if (init.ancillaryEnabled)
    InsertAfter("</audioCompressionType>\n\t",
                "</audioCompressionType>\n\t<smpteST436MappingKind>ANC</smpteST436MappingKind>", doc);
  int h = 0, m = 0, s = 0, f = 0;
  init.startTimecode.GetHMSF(h, m, s, f);
  SetXmlElementText("timecode", TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s) + ":" + TwoDigits(f), doc);
  const int tcSystem = static_cast<int>(init.startTimecode.GetVideoSystem());
  // The template already says kAVXFalse, so just these two systems need an edit. The start
  // timecode's own video system decides here, not the clip's.
  if (tcSystem == 4 || tcSystem == 7) SetXmlElementText("dropFrame", "kAVXTrue", doc);
  // The opening tag is unique, since the closing one has a slash after the bracket. The tape name
  // therefore becomes the first element of the document.
  InsertAfter("<AmtMediaAttributes>\n", "<AmtMediaAttributes>\n\t<tapeName>" + XmlEscape(tapeName) + "</tapeName>\n",
              doc);
  if (init.length != 0) {
    const auto vs = static_cast<VrkTbx::VideoSystem>(init.videoSystem);
    // The limit is built in the clip's own video system, so it follows the frame rate. A length
    // equal to the limit still passes.
    const CTimeCode day(24, 0, 0, 0, false, vs);
    if (day.GetFieldCount() < init.length)
      throw CAvidOPAtomWriterException("Trying to create OPAtom containing more than 24 hours of video !!");
    SetXmlElementNumber("maxDuration", init.length, doc);
  } else {
    const CTimeCode zero(0, 0, 0, 0, false, static_cast<VrkTbx::VideoSystem>(init.videoSystem));
    // An unknown length is given as two hours, 7200 seconds. At 25 frames per second that is
    // 180000, and a fractional product is cut to a whole number.
    SetXmlElementNumber("maxDuration", static_cast<unsigned>(zero.GetFramesPerSecond() * 7200), doc);
  }
  return doc;
}
