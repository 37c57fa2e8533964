/*
 * Turns the encoder's configuration tags and preset numbers into plain values, keeping no state of
 * its own. A tag goes through a chain of name comparisons; the matching branch converts the text
 * and stores it in the caller's tag values, and an unknown name leaves them untouched. Names are
 * compared without case and only over the listed name's length. Preset questions are answered from
 * one constant table searched by id.
 */
#include "plugins/encoders/enc_hdv/HDVConfig.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <strings.h>

namespace VrkEncoder {

namespace {

// The first n characters of the listed name, without case; the end of
// either text ends the comparison.
bool Matches(const std::string& text, const char* listed, std::size_t n) {
  // Text beyond n characters is ignored, so "MXFOPAtom" matches "MXFOPAt". Where the listed name
  // is shorter than n, its terminator is compared too and the whole text must match.
  return strncasecmp(text.c_str(), listed, n) == 0;
}
bool Tag(const std::string& name, const char* listed) { return Matches(name, listed, std::strlen(listed)); }

// Text without a leading number gives 0, so a word such as "true" counts as off for the tags read
// this way.
unsigned StreamUnsigned(const std::string& text) {
  std::istringstream in(text);
  unsigned long v = 0;
  in >> v;
  return static_cast<unsigned>(v);
}

struct PresetRow {
  std::uint32_t id;
  const char* name;
  int channels;  // 0: 4 when more than 2 asked, else 2; -1: unchanged
};
// Look rows up by id only: a name can repeat, as 0x10100, 0x10111 and 0x10113 show.
constexpr PresetRow kNames[] = {
    {0x10100, "MPEG2HD25CBR_1440_1080_MP@H-14", 0}, {0x10101, "MPEG2HD17.5_1440_1080_MP@HL", 0},
    {0x10102, "MPEG2HD35_1440_1080_MP@HL", 0},      {0x10103, "MPEG2HD12.5CBR_1440_540_MP@H-14", 0},
    {0x10104, "MPEG2HD8.75_1440_540_MP@HL", 0},     {0x10105, "MPEG2HD17.5_1440_540_MP@HL", 0},
    {0x10110, "MPEG2HD35_1920_1080_MP@HL", 2},      {0x10111, "MPEG2HD25CBR_1440_1080_MP@H-14", 2},
    {0x10112, "MPEG2HD35_1280_720_MP@HL", 2},       {0x10113, "MPEG2HD25CBR_1440_1080_MP@H-14", 0},
    {0x10114, "MPEG2HD35_1280_720_MP@HL", 4},       {0x10115, "MPEG2HD50CBR_1920_1080_422P@HL", 8},
    {0x10116, "MPEG2HD50CBR_1280_720_422P@HL", 8},  {0x10117, "MPEG2HD25CBR_1280_720_MP@HL", 4},
    {0x10118, "MPEG2HD25CBR_1920_540_422P@HL", 2},
};

const PresetRow* Row(std::uint32_t id) {
  for (const PresetRow& r : kNames)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace

const char* HDVPresetName(std::uint32_t id) {
  const PresetRow* r = Row(id);
  return r ? r->name : "";
}

// Id 0x10100 turns 6 asked channels into 4 and 1 into 2; 0x10115 gives 8 whatever was asked.
int HDVPresetChannels(std::uint32_t id, int asked) {
  const PresetRow* r = Row(id);
  if (!r || r->channels < 0) return asked;
  if (r->channels == 0) return asked > 2 ? 4 : 2;
  return r->channels;
}

int ParseHDVFileType(const std::string& v) {
  if (Matches(v, "XDCamHD", 7)) return kHdvXdcamHd;
  if (Matches(v, "XDCamEX", 7)) return kHdvXdcamEx;
  if (Matches(v, "XDCamSx", 7)) return kHdvXdcamSxS;
  if (Matches(v, "MXFOPAt", 7)) return kHdvOPAtom;
  // With a limit of 7 this two-letter name must match in full; "QTX" falls through to MXF, as does
  // empty text.
  if (Matches(v, "QT", 7)) return kHdvQuickTime;
  return kHdvMxf;
}

// Copies the four lasting values into a fresh set, so a field added to the struct is reset unless
// it is carried over here as well.
void ResetHDVTags(HDVTagValues& v) {
  HDVTagValues fresh;
  fresh.ownWriterRoute = v.ownWriterRoute;
  fresh.minimizeVbvActivity = v.minimizeVbvActivity;
  fresh.audioBits = v.audioBits;
  fresh.externalPath = v.externalPath;
  v = fresh;
}

bool ParseHDVTag(const CXMLEncoderConfig::XmlTag& tag, HDVTagValues& v) {
  const std::string& n = tag.name;
  const char* text = tag.value.c_str();
  if (Tag(n, "FType")) {
    v.fileType = ParseHDVFileType(tag.value);
    // The flag is only raised here; a later FType of another kind does not lower it.
    if (v.fileType == kHdvOPAtom || v.fileType == kHdvQuickTime) v.ownWriterRoute = true;
  } else if (Tag(n, "OnLinePerf")) {
    v.onLinePerf = std::atoi(text);
  } else if (Tag(n, "VrkWriter")) {
    v.vrkWriter = std::atoi(text) != 0;
  } else if (Tag(n, "VrkBufferSz")) {
    long size = 0;
    if (tag.value.size() > 1 && (tag.value[1] == 'x' || tag.value[1] == 'X')) {
      unsigned hex = 0;
      if (std::sscanf(text, "0x%x", &hex) == 1 || std::sscanf(text, "0X%x", &hex) == 1) size = static_cast<long>(hex);
    } else {
      size = std::atol(text);
    }
    // Zero, negative, unreadable or too large sizes keep the earlier value. "0x200000" is stored
    // as 2097152.
    if (size > 0 && size <= 0x7FFFFFFF) v.bufferSize = static_cast<std::int32_t>(size);
  } else if (Tag(n, "AsyncWriter")) {
    // Tells the encoder that the tag was present, since asyncWriter alone cannot distinguish an
    // explicit 0 from the default.
    v.asyncWriterSet = true;
    v.asyncWriter = StreamUnsigned(tag.value) != 0;
  } else if (Tag(n, "AudioBits")) {
    v.audioBits = std::atoi(text);
  } else if (Tag(n, "ClosedGOPInterval")) {
    v.closedGopInterval = std::atoi(text);
  } else if (Tag(n, "EnableHalfPixel")) {
    v.halfPixelSearch = std::atoi(text);
  } else if (Tag(n, "ExternalRef")) {
    v.externalRef = StreamUnsigned(tag.value) != 0;
  } else if (Tag(n, "ExternalPath")) {
    v.externalPath = tag.value;
  } else if (Tag(n, "SceneDetection")) {
    v.sceneDetection = std::atoi(text);
  } else if (Tag(n, "MinimizeVBVAct")) {
    v.minimizeVbvActivity = std::atoi(text) != 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace VrkEncoder
