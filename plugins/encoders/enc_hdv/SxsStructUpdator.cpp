/*
 * Recognises a clip written into an SxS card's folder layout and records it there, as a metadata
 * file beside the clip and an entry in the card's media profile. Detection has to run first: it
 * reads the clip's UMID from the file and fills the profile path, clip name and frame rate that
 * both writing steps take from the members. The metadata step builds a new document, while the
 * profile step reads, edits and replaces an existing one under a lock and is retried on failure.
 * One table keyed by the video system number supplies the rate texts and the field count for a
 * picture.
 */
#include "plugins/encoders/enc_hdv/SxsStructUpdator.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/mxf/MxfDictionary.h"
#include "platform/paths/below_root.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "plugins/encoders/enc_hdv/HDVConfig.h"

namespace fs = std::filesystem;

namespace {

constexpr long kLastUmidStart = 4084;
// A label may start as late as kLastUmidStart, so its 32 bytes reach past the
// first 4096 of the file.
constexpr std::size_t kUmidSearchBytes = kLastUmidStart + 32;
constexpr int kAttempts = 5;

// The texts go into the XML as they stand: rate as the frame rate attribute, tcFps and halfStep
// into the timecode table. fieldsPerPicture turns a picture count into the field count that
// CTimeCode works in.
struct SystemRule {
  const char* rate;
  const char* tcFps;
  const char* halfStep;
  int fieldsPerPicture;
  bool drop;
};

// In systems 6 to 9 two pictures share one timecode frame, hence 50p with a tcFps of 25 and
// halfStep "true". A number outside 3 to 9 gets the default row.
SystemRule RuleOf(int system) {
  switch (system) {
    case 3: return {"50i", "25", "false", 2, false};
    case 4: return {"59.94i", "30", "false", 2, true};
    case 5: return {"59.94i", "30", "false", 2, false};
    case 6: return {"50p", "25", "true", 1, false};
    case 7: return {"59.94p", "30", "true", 1, true};
    case 8: return {"59.94p", "30", "true", 1, false};
    case 9: return {"59.94p", "30", "true", 1, false};
    default: return {"59.94p", "30", "false", 2, false};
  }
}

// A path on the card: the card's own text, its separators as they are.
bool Exists(const std::string& path) {
  // The error_code overload keeps a failing lookup from throwing; such a path simply counts as
  // absent.
  std::error_code ec;
  return fs::exists(fs::path(path), ec);
}

std::string CutAtLastDot(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(0, dot);
}

}  // namespace

long FindUmidLabel(const std::uint8_t* d, std::size_t size) {
  const auto& head = Vrk_Mxf::Dictionary::kUmidHead;  // bytes 0 to 6 are every UMID label's
  // The highest byte read is p + 9, so p + 10 may not exceed size, and a buffer shorter than 10
  // bytes gives -1.
  for (long p = 0; p <= kLastUmidStart && static_cast<std::size_t>(p) + 10 <= size; ++p) {
    bool match = true;
    // Byte 7 of the label is left out of the comparison, since it may differ between valid labels.
    for (int i = 0; i < 7 && match; ++i) match = d[p + i] == head[i];
    if (match && d[p + 8] == 0x01 && d[p + 9] == 0x01) return p;
  }
  return -1;
}

CSxsStructUpdator::CSxsStructUpdator(std::string targetPath, std::uint32_t presetId, std::uint32_t pictures,
                                     int videoSystem, int audioChannels, bool audio24, const CTimeCode& start,
                                     std::uint8_t aspectCode, int width, int height)
    : m_target(std::move(targetPath)),
      m_pictures(pictures),
      m_videoSystem(videoSystem),
      m_audioChannels(audioChannels),
      m_start(start),
      m_height(height),
      m_width(width),
      m_videoType(VrkEncoder::HDVPresetName(presetId)),
      m_aspect(aspectCode == 2 ? "4:3" : "16:9"),
      m_audioType(audio24 ? "LPCM24" : "LPCM16") {
  m_normalised.reserve(m_target.size());
  // One character is written for each one read, so an offset found in m_normalised is also valid
  // in m_target. The cast to unsigned char is needed because tolower is undefined for negative
  // values.
  for (const char c : m_target) m_normalised += c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  sleep = [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
  now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
}

// For "/card/Clip/A001.MXF" the match is at 5, which gives the root "/card", the separator '/'
// and, from offset 11, the name "A001". A false result comes before the clip is opened and leaves
// the UMID empty.
bool CSxsStructUpdator::IsSxsStructure() {
  const std::size_t at = m_normalised.rfind("\\clip\\");
  if (at == std::string::npos) return false;
  const std::string root = m_target.substr(0, at);
  const char sep = m_target[at];
  if (!Exists(root + sep + "MEDIAPRO.XML")) return false;
  if (Exists(root + sep + "INDEX.XML")) return false;
  m_mediaProfile = root + sep + "MEDIAPRO.XML";
  const std::size_t nameAt = at + 6;
  // A dot before the file name belongs to a folder, so the name then has no extension and is taken
  // whole.
  const std::size_t dot = m_target.rfind('.');
  m_clipName = dot == std::string::npos || dot < nameAt ? m_target.substr(nameAt) : m_target.substr(nameAt, dot - nameAt);

  // Zero-filled because the whole array is searched whatever was read: a short or unopenable clip
  // leaves zeros, which match no label and end in the throw below.
  std::uint8_t head[kUmidSearchBytes] = {};
  if (std::FILE* f = qvn::platform::FopenBelowRoot(m_target, "rb")) {
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    (void)got;
    std::fclose(f);
  }
  const long p = FindUmidLabel(head, sizeof head);
  if (p < 0)
    throw std::runtime_error("MEDIAPRO.XML could not be updated because no valid UMID was found in file '" + m_target +
                             "'.");
  static const char* kHex = "0123456789abcdef";
  m_umid.clear();
  for (int i = 0; i < 32; ++i) {
    m_umid += kHex[head[p + i] >> 4];
    m_umid += kHex[head[p + i] & 15];
  }
  m_frameRate = RuleOf(m_videoSystem).rate;
  return true;
}

// Packs two decimal digits to a byte, frames highest and hours lowest; days are dropped. In system
// 3, 10:20:30:12 becomes 12302010 in hex. In system 7, frame 25 is halved to 12 with the odd flag
// set, and both flags make it 52B02010.
std::uint32_t CSxsStructUpdator::TimecodeToLtcValue(const CTimeCode& tc) const {
  int d = 0, h = 0, m = 0, s = 0, f = 0;
  tc.GetDHMSF(d, h, m, s, f);
  int odd = 0;
  if (m_videoSystem >= 6) {
    odd = f & 1;
    f /= 2;
  }
  const auto bcd = [](int v) { return static_cast<std::uint32_t>(((v / 10) % 10) << 4 | (v % 10)); };
  std::uint32_t value = bcd(f) << 24 | bcd(s) << 16 | bcd(m) << 8 | bcd(h);
  // Adding works like setting a bit here: frame tens stay below 4 and second tens below 8, so
  // neither flag bit is already in use.
  if (m_videoSystem == 4 || m_videoSystem == 7) value += 0x40000000u;
  if (odd) value += 0x00800000u;
  return value;
}

std::string CSxsStructUpdator::TimeStamp() const {
  const std::time_t t = static_cast<std::time_t>(now());
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

std::string CSxsStructUpdator::NonRealTimeMetaPath() const { return CutAtLastDot(m_target) + "M01.XML"; }

void CSxsStructUpdator::WriteNonRealTimeMeta() {
  const SystemRule rule = RuleOf(m_videoSystem);
  const auto vs = static_cast<VrkTbx::VideoSystem>(m_videoSystem);
  // The end is counted in fields: 100 pictures add 200 fields in system 3 but 100 in system 6.
  const CTimeCode end(m_start.GetFieldCount() + m_pictures * static_cast<unsigned>(rule.fieldsPerPicture), vs);
  const std::string stamp = TimeStamp();
  const auto hex8 = [](std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return std::string(b);
  };
  xmlpp::Document doc;
  xmlpp::Element* root = doc.create_root_node("NonRealTimeMeta");
  root->set_attribute("xmlns", "urn:schemas-professionalDisc:nonRealTimeMeta:ver.1.30");
  root->set_attribute("xmlns:lib", "urn:schemas-professionalDisc:lib:ver.1.30");
  root->set_attribute("xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance");
  root->set_attribute("lastUpdate", stamp);
  root->add_child("TargetMaterial")->set_attribute("umidRef", m_umid);
  root->add_child("Duration")->set_attribute("value", std::to_string(m_pictures));
  xmlpp::Element* table = root->add_child("LtcChangeTable");
  table->set_attribute("tcFps", rule.tcFps);
  table->set_attribute("halfStep", rule.halfStep);
  xmlpp::Element* first = table->add_child("LtcChange");
  first->set_attribute("frameCount", "0");
  first->set_attribute("value", hex8(TimecodeToLtcValue(m_start)));
  first->set_attribute("status", "increment");
  xmlpp::Element* last = table->add_child("LtcChange");
  // Made signed before the subtraction, so that zero pictures gives -1 and does not wrap round to
  // 4294967295.
  last->set_attribute("frameCount", std::to_string(static_cast<long long>(m_pictures) - 1));
  last->set_attribute("value", hex8(TimecodeToLtcValue(end)));
  last->set_attribute("status", "end");
  root->add_child("CreationDate")->set_attribute("value", stamp);
  xmlpp::Element* video = root->add_child("VideoFormat");
  video->add_child("VideoRecPort")->set_attribute("port", "OTHERS");
  xmlpp::Element* frame = video->add_child("VideoFrame");
  frame->set_attribute("videoCodec", m_videoType);
  frame->set_attribute("formatFps", m_frameRate);
  xmlpp::Element* layout = video->add_child("VideoLayout");
  layout->set_attribute("pixel", std::to_string(m_width));
  layout->set_attribute("numOfVerticalLine", std::to_string(m_height));
  layout->set_attribute("aspectRatio", m_aspect);
  xmlpp::Element* audio = root->add_child("AudioFormat");
  audio->set_attribute("numOfChannel", std::to_string(m_audioChannels));
  for (int i = 1; i <= m_audioChannels; ++i) {
    xmlpp::Element* port = audio->add_child("AudioRecPort");
    port->set_attribute("port", "OTHERS");
    port->set_attribute("audioCodec", m_audioType);
    port->set_attribute("trackDst", "CH" + std::to_string(i));
  }
  doc.write_to_file_formatted(NonRealTimeMetaPath());
}

// Every attempt reads the file afresh, so a retry builds on what the card holds by then and not on
// an earlier, failed edit.
void CSxsStructUpdator::UpdateOnce() {
  // Jobs finishing clips on one card at once each read, add their clip and
  // write back: under the card's update lock, so that no entry is lost.
  const CTbxUpdateLock lock(m_mediaProfile);
  if (!lock.IsHeld())
    throw std::runtime_error("MEDIAPRO.XML could not be locked for its update: " + lock.Error().message() + ".");
  std::string text;
  {
    // Opened for update, as a writer of the card would: a folder or a
    // read-only file in its place is refused here.
    std::FILE* f = qvn::platform::FopenBelowRoot(m_mediaProfile, "r+");
    if (!f) throw std::runtime_error("Could not open file MEDIAPRO.XML for writing.");
    char block[65536];
    std::size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  xmlpp::DomParser parser;
  if (!parser.parse_buffer(text.data(), text.size()) || !parser.document) throw std::runtime_error(parser.error);
  const xmlpp::NodeList found = parser.document->find("/MediaProfile/Contents");
  if (found.empty()) throw std::runtime_error("MEDIAPRO.XML is not valid.");
  auto* contents = dynamic_cast<xmlpp::Element*>(found.front());
  if (!contents) throw std::runtime_error("MEDIAPRO.XML is not valid.");
  // The clip's own entries, found by comparing the uri in code: the clip
  // name never becomes part of a query.
  const std::string uri = "./Clip/" + m_clipName + ".MXF";
  // Earlier entries go before the new one is added, so writing the same clip again leaves a single
  // entry. The uri must match exactly, including case.
  for (xmlpp::Node* child : contents->get_children("Material")) {
    const auto* material = dynamic_cast<const xmlpp::Element*>(child);
    if (material && material->get_attribute_value("uri") == uri) contents->remove_child(child);
  }
  xmlpp::Element* entry = contents->add_child("Material");
  entry->set_attribute("uri", uri);
  entry->set_attribute("type", "MXF");
  entry->set_attribute("offset", "0");
  entry->set_attribute("dur", std::to_string(m_pictures));
  entry->set_attribute("fps", m_frameRate);
  entry->set_attribute("aspectRatio", "16:9");
  entry->set_attribute("ch", std::to_string(m_audioChannels));
  entry->set_attribute("videoType", m_videoType);
  entry->set_attribute("audioType", m_audioType);
  entry->set_attribute("umid", m_umid);
  entry->set_attribute("status", "none");
  xmlpp::Element* info = entry->add_child("RelevantInfo");
  info->set_attribute("uri", "./Clip/" + m_clipName + "M01.XML");
  info->set_attribute("type", "XML");

  const std::string written = parser.document->write_to_string_formatted();
  // A result that tests true means the replacement failed; the throw hands it to the retry loop.
  if (TbxReplaceFile(m_mediaProfile, written, beforeReplace))
    throw std::runtime_error("An error occurred while updating MEDIAPRO.XML.");
}

void CSxsStructUpdator::UpdateMediaProfile() {
  std::exception_ptr last;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // There is no wait before the first attempt, so five failures cost four waits.
    if (attempt > 1) sleep(std::chrono::milliseconds(1000));
    try {
      UpdateOnce();
      return;
    } catch (const std::exception&) {
      // Held as an exception_ptr so that the caller receives the original exception type and text.
      // Anything not derived from std::exception is not retried and leaves at once.
      last = std::current_exception();
    }
  }
  // Reached only after a caught failure, so last is set; rethrowing a null pointer would be
  // undefined, which is why kAttempts must stay at least 1.
  std::rethrow_exception(last);
}
