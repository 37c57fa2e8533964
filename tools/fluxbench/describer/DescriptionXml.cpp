/*
 * Turns a description into the tool's XML text: one element per line under the root "infos",
 * gathered in a string stream. Only the two codec names pass through Escaped; every other value
 * written is a number.
 */
#include <sstream>

#include "tools/fluxbench/describer/MediaDescription.h"

namespace qvn::fluxbench {
namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fail
      // the comparison and be dropped.
      default:
        // XML 1.0 has no place for the other control characters.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    }
  }
  return out;
}

}  // namespace

std::string DescriptionXml(const MediaDescription& d) {
  std::ostringstream x;
  auto element = [&x](const char* name, const auto& value) { x << "  <" << name << ">" << value << "</" << name << ">\n"; };
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<infos>\n";
  element("fileTypeId", Code(d.fileTypeId));
  element("type", d.type);
  element("dataTypeId", Code(d.dataTypeId));
  element("aspectratio", d.aspectRatio);
  element("videocodec", Escaped(d.videoCodec));
  element("nbaudio", d.audio.size());
  // front() needs a track, so a silent file gets nbaudio 0 and none of these elements. The first
  // track alone gives rate, codec and type.
  if (!d.audio.empty()) {
    element("AudioSampleRate", d.audio.front().sampleRate);
    element("audiocodec", Escaped(d.audio.front().codec));
    element("AudioCodecType", d.audio.front().codecType);
    x << "  <audioStreams>\n";
    for (const AudioTrackDescription& a : d.audio) x << "    <audioStream>" << a.stream << "</audioStream>\n";
    x << "  </audioStreams>\n";
  }
  element("tcin_incl", d.tcIn);
  element("tcduration", d.tcDuration);
  element("system", d.system);
  element("scanmode", d.scanMode);
  // Repeats fileTypeId under a second name, as videoCodec below repeats dataTypeId; videocodec in
  // lower case is the plug-in name.
  element("fileFormat", Code(d.fileTypeId));
  element("videoCodec", Code(d.dataTypeId));
  element("videoresolution", d.videoResolution);
  element("width", d.width);
  element("height", d.height);
  x << "  <metadata/>\n</infos>\n";
  return x.str();
}

}  // namespace qvn::fluxbench
