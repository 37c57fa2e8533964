/*
 * Opens a playlist, picks the reader for the version in its header and lets that reader drive the
 * handler over the same text stream. When the reader is done, its video system and output mask are
 * copied back, since it is destroyed on return. The free function at the end turns a
 * channel-matrix configuration into output bits, which the version readers use for that mask.
 */
#include "mmemixer/editreaders/PlstFileParser.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "mmemixer/editreaders/PlstParsers.h"
#include "platform/paths/below_root.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// The file as a text stream: a CR LF pair reads as one line end.
std::string ReadText(const char* pszPath) {
  qvn::platform::InFileBelowRoot file(pszPath ? pszPath : "", std::ios::binary);
  if (!file) return {};
  std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text;
  text.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text += raw[i];
  }
  return text;
}

}  // namespace

void CPlstFileParser::Parse(const char* pszPath) {
  std::istringstream is(ReadText(pszPath));
  std::string header;
  is >> header;
  outputMask = -1;
  if (header != "VRK_PLAYLISTMIXER") return;
  int version = 0;
  if (!(is >> version)) return;
  std::unique_ptr<CPlstBaseParser> reader = CreatePlstParser(version, handler);
  if (!reader) return;
  reader->Parse(is);
  videoSystem = reader->videoSystem;
  outputMask = reader->outputMask;
}

uint32_t ParseChanMatrixConfig(const std::string& xml) {
  uint32_t mask = 0;
  MSXMLWrapper2::CXml doc;
  if (!doc.LoadXml(xml.c_str())) return mask;
  MSXMLWrapper2::CXmlNodePtr config = doc.SelectSingleNode("//config[1]");
  if (!config || config->IsNull()) return mask;
  MSXMLWrapper2::CXmlNodeListPtr children = config->GetChildNodes();
  if (!children) return mask;
  for (std::size_t i = 0; i < children->GetLength(); ++i) {
    MSXMLWrapper2::CXmlNodePtr child = children->GetItem(i);
    if (!child || child->IsNull() || child->GetNodeName() != "connect") continue;
    if (child->GetAttribute("out").empty()) continue;
    const unsigned out = static_cast<unsigned>(child->GetAttributeInt("out", 0));
    // Bits wrap at 32: outputs 0 and 2 give mask 5, and output 33 sets bit 1.
    mask |= 1u << (out % 32u);
  }
  return mask;
}
