// The media side of the xmeml model: a clip item's file and a sequence's
// picture and sound format.
#include <stdexcept>
#include <string>

#include "nle/models/Xmeml.h"

namespace Xmeml {
namespace {

// The long long argument holds both int and the full uint32_t range, so a size or frame above
// 2147483647 doesn't turn negative.
std::string Whole(long long value) { return std::to_string(value); }

// Shared by File and Sequence. The order of the calls is the order of the children: rate, string,
// frame, source, displayformat. The text is written as given and isn't derived from the frame, so
// the caller must pass a pair that agrees.
void WriteTimecode(xmlpp::Element* timecode, uint32_t frame, bool ntsc, int timebase, const std::string& text,
                   bool dropFrame) {
  SetRateOn(timecode, ntsc, timebase);
  SetChildText(timecode, "string", text);
  SetChildText(timecode, "frame", Whole(frame));
  SetChildText(timecode, "source", "source");
  SetChildText(timecode, "displayformat", dropFrame ? "DF" : "NDF");
}

struct CodecTexts {
  std::string name, typeName, typeCode;
};

// The ntsc flag picks between the 60 and 50 forms of a row, though rows such as ProRes ignore it.
// For kCodecImx40 with ntsc, system is "525/60" and rate "40", which gives "Apple MPEG IMX 525/60
// (40 Mb/s)" and the code "mx4n".
CodecTexts CodecRow(int codec, bool ntsc) {
  const std::string system = ntsc ? "525/60" : "625/50";
  const std::string lines = ntsc ? "60" : "50";
  switch (codec) {
    case kCodecDvcPro50: {
      const std::string tv = ntsc ? "NTSC" : "PAL";
      // The std::string is needed: adding two plain literals would add pointers and not compile.
      return {"Apple DVCPRO50 - " + tv, "DVCPRO50 - " + tv, std::string("dv5") + (ntsc ? "n" : "p")};
    }
    case kCodecImx30:
    case kCodecImx40:
    case kCodecImx50: {
      const std::string rate = codec == kCodecImx30 ? "30" : codec == kCodecImx40 ? "40" : "50";
      const std::string suffix = " (" + rate + " Mb/s)";
      // Only the first digit of the rate goes in, which keeps the type code at four characters:
      // "mx", "5", "p".
      return {"Apple MPEG IMX " + system + suffix, "MPEG IMX " + system + suffix,
              "mx" + rate.substr(0, 1) + (ntsc ? "n" : "p")};
    }
    case kCodecDvcProHd1080:
      return {"Apple DVCPRO HD 1080i" + lines, "DVCPRO HD 1080i" + lines, std::string("dvh") + (ntsc ? "6" : "5")};
    case kCodecDvcProHd720: return {"Apple DVCPRO HD 720p" + lines, "DVCPRO HD 720p" + lines, ntsc ? "dvhp" : "dvhq"};
    case kCodecProRes422: return {"Apple ProRes 422", "Apple ProRes 422", "apcn"};
    case kCodecProRes422Lt: return {"Apple ProRes 422 (LT)", "Apple ProRes 422", "apcs"};
    case kCodecMjpegA: return {"Apple Motion JPEG A", "Motion JPEG A", "mjpa"};
    case kCodecXdcamHd1080:
      return {"Apple XDCAM 422 1080i" + lines + " (50Mb/s CBR)", "XDCAM 422 1080i" + lines + " (50Mb/s CBR)",
              std::string("xd5") + (ntsc ? "b" : "c")};
    case kCodecXdcamHd720:
      return {"Apple XDCAM 422 720p" + lines + " (50Mb/s CBR)", "XDCAM 422 720p" + lines + " (50Mb/s CBR)",
              std::string("xd5") + (ntsc ? "9" : "a")};
    // Any number without a case ends up here as well, so the range check in SetVideoCodec has to
    // come before the call.
    default:  // ProRes 422 (HQ) and the AVC-Intra entries
      return {"Apple ProRes 422", "Apple ProRes 422 (HQ)", "apch"};
  }
}

// Child returns the existing element or makes it, so the format and the codec setters fill the
// same samplecharacteristics whichever runs first.
xmlpp::Element* SequenceSampleCharacteristics(xmlpp::Element* sequence) {
  return Child(Child(Child(Child(sequence, "media"), "video"), "format"), "samplecharacteristics");
}

}  // namespace

void File::SetPathUrl(const std::string& url) { SetText("pathurl", url); }
void File::SetMediaSource(const std::string& text) { SetText("mediaSource", text); }

void File::SetTimecode(uint32_t frame, bool ntsc, int timebase, const std::string& text, bool dropFrame) {
  xmlpp::Element* timecode = Child(Element(), "timecode");
  WriteTimecode(timecode, frame, ntsc, timebase, text, dropFrame);
  // Comes after the shared children, so reel is the last child of a new timecode.
  SetChildText(Child(timecode, "reel"), "name", "test");
}

void File::SetVideoSize(uint32_t width, uint32_t height) {
  xmlpp::Element* characteristics = Child(Child(Child(Element(), "media"), "video"), "samplecharacteristics");
  SetChildText(characteristics, "width", Whole(width));
  SetChildText(characteristics, "height", Whole(height));
}

void File::AddAudioChannels(int depth, int count) {
  xmlpp::Element* media = Child(Element(), "media");
  for (int i = 0; i < count; ++i) {
    // add_child makes a new element each time, where Child would return the first one again. A
    // count of 2 gives two audio elements of one channel each, a later call adds more, and a count
    // of 0 leaves just the media element.
    xmlpp::Element* audio = media->add_child("audio");
    xmlpp::Element* characteristics = Child(audio, "samplecharacteristics");
    SetChildText(characteristics, "samplerate", "48000");
    SetChildText(characteristics, "depth", SampleDepthText(depth));
    SetChildText(audio, "channelcount", "1");
  }
}

void Sequence::SetTimecode(uint32_t frame, bool ntsc, int timebase, const std::string& text, bool dropFrame) {
  WriteTimecode(Child(Element(), "timecode"), frame, ntsc, timebase, text, dropFrame);
}

// On a new sequence the children follow the order of these calls, with rate last. Call this before
// SetVideoCodec if codec is to come after rate; the other way round, codec would stand first.
void Sequence::SetVideoFormat(uint32_t width, uint32_t height, bool anamorphic, int pixelAspect,
                              int fieldDominance, bool ntsc, int timebase) {
  xmlpp::Element* characteristics = SequenceSampleCharacteristics(Element());
  SetChildText(characteristics, "width", Whole(width));
  SetChildText(characteristics, "height", Whole(height));
  SetChildText(characteristics, "anamorphic", Bool(anamorphic));
  SetChildText(characteristics, "pixelaspectratio", PixelAspectText(pixelAspect));
  SetChildText(characteristics, "fielddominance", FieldDominanceText(fieldDominance));
  SetRateOn(characteristics, ntsc, timebase);
}

void Sequence::SetVideoCodec(SequenceCodec codec, bool ntsc) {
  xmlpp::Element* element = Child(SequenceSampleCharacteristics(Element()), "codec");
  // CodecRow would accept any number, so the range is checked here; it relies on the enum running
  // without gaps from the first to the last name. The codec element already exists at this point
  // and stays behind, empty, when this throws.
  if (codec < kCodecDvcPro50 || codec > kCodecXdcamHd720) throw std::runtime_error("Unknown codec");
  const CodecTexts texts = CodecRow(codec, ntsc);
  SetChildText(element, "name", texts.name);
  xmlpp::Element* app = Child(element, "appspecificdata");
  SetChildText(app, "appname", "Final Cut Pro");
  SetChildText(app, "appmanufacturer", "Apple Inc.");
  SetChildText(app, "appversion", "6.0");
  xmlpp::Element* qt = Child(Child(app, "data"), "qtcodec");
  SetChildText(qt, "codecname", texts.name);
  SetChildText(qt, "codectypename", texts.typeName);
  SetChildText(qt, "codectypecode", texts.typeCode);
  SetChildText(qt, "codecvendorcode", "appl");
  SetChildText(qt, "spatialquality", "1023");
  SetChildText(qt, "temporalquality", "0");
  SetChildText(qt, "keyframerate", "0");
  SetChildText(qt, "datarate", "0");
}

void Sequence::SetAudioFormat(uint32_t sampleRate, int depth) {
  xmlpp::Element* audio = Child(Child(Element(), "media"), "audio");
  xmlpp::Element* characteristics = Child(Child(audio, "format"), "samplecharacteristics");
  SetChildText(characteristics, "depth", SampleDepthText(depth));
  SetChildText(characteristics, "samplerate", Whole(sampleRate));
  xmlpp::Element* outputs = Child(audio, "outputs");
  // Two groups of one channel each, whatever the format. Groups are appended and not replaced, so
  // call SetAudioFormat once per sequence.
  AddOutputGroup(1, outputs, 1);
  AddOutputGroup(2, outputs, 1);
}

// Static and tied to no sequence: it appends to whatever outputs element the caller passes. The
// index counts from 1.
void Sequence::AddOutputGroup(int index, xmlpp::Element* outputs, int channels) {
  xmlpp::Element* group = outputs->add_child("group");
  SetChildText(group, "index", Whole(index));
  SetChildText(group, "numchannels", Whole(channels));
  SetChildText(group, "downmix", "0");
  // Channel numbers run on across groups, on the premise that the groups before this one have the
  // same number of channels. Group 2 with 2 channels gives 2 * (2 - 1) + 1 = 3, then 4.
  for (int i = 0; i < channels; ++i)
    SetChildText(group->add_child("channel"), "index", Whole(channels * (index - 1) + 1 + i));
}

}  // namespace Xmeml
