// Limit, audio, layout and free-block operations of the clip information
// record.
#include <log4cxx/logger.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "mediavocab/clipinfo/Uuid.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

using VrkTbx::Log::CoreLog;

// Keeps the ranges, audio counts, link layout and names of a clip record consistent when one of
// them changes. Range arithmetic runs on unsigned values, converted by the two small casts here,
// so that differences wrap instead of overflowing. The range operations treat the record's own IN
// and OUT, its media limits and the current clip's short range as related but separate ranges.
// Long names and the date of the IN timecode live in an XML text stored in the record, which is
// parsed anew on each access.
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

// Lowers an odd end that differs from its start, then raises an odd start
// (the end with it when they are equal): the range lands on frames.
void AlignToFrames(uint32_t& in, uint32_t& out) {
  // The end goes first, so the equality test below sees just ranges that were empty from the
  // start. 5 to 9 becomes 6 to 8, and 5 to 5 becomes 6 to 6.
  if (out != in && (out & 1u) != 0) --out;
  if ((in & 1u) != 0) {
    if (in == out) ++out;
    ++in;
  }
}

void AlignToFrames(int32_t& in, int32_t& out) {
  uint32_t i = U(in), o = U(out);
  AlignToFrames(i, o);
  in = S(i);
  out = S(o);
}

// The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative and
// pass the test. An empty string counts as ASCII.
bool IsAscii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

}  // namespace

void VrkMXFInfoEx::SetVideoLayout(int32_t nLayout) {
  // One link and no dual link are the starting values, so a change from layout 3 to 0 clears both
  // without a case of its own.
  m_byVideosPerClip = 1;
  m_nDualLink = 0;
  m_nVideoLayout = nLayout;
  switch (nLayout) {
    case 0: break;
    case 1: case 2: m_byVideosPerClip = 2; break;
    case 3: m_byVideosPerClip = 2; m_nDualLink = 1; break;
    case 4: m_byVideosPerClip = 4; m_nQuadLinkMode = 1; break;
    default: throw std::invalid_argument("invalid video layout " + std::to_string(nLayout));
  }
}

// Going from a system of 6 or above to one below 6 rounds all three ranges to even fields by the
// rule of AlignToFrames; other changes just store the number.
void VrkMXFInfoEx::SetVideoSystem(int32_t nSystem) {
  if (m_nVideoSystem >= 6 && nSystem < 6) {
    // An unset media limit (-1) stays unset.
    const bool limitsSet = m_ulMediaLimitIn != kNoField && m_ulMediaLimitOut != kNoField;
    // The unset value is odd when read as unsigned, so without the guard it would be rounded like
    // a real limit and no longer be recognised.
    if (limitsSet && m_ulMediaLimitOut != m_ulMediaLimitIn && (m_ulMediaLimitOut & 1u) != 0) --m_ulMediaLimitOut;
    uint32_t in = U(m_nIn), out = U(m_nOut);
    if (out != in && (out & 1u) != 0) m_nOut = S(--out);
    if (limitsSet && (m_ulMediaLimitIn & 1u) != 0) {
      if (m_ulMediaLimitIn == m_ulMediaLimitOut) ++m_ulMediaLimitOut;
      ++m_ulMediaLimitIn;
    }
    if ((in & 1u) != 0) {
      if (in == out) ++out;
      ++in;
    }
    m_nIn = S(in);
    m_nOut = S(out);
    if (VrkMXFClipInfo* clip = GetClipInfo()) AlignToFrames(clip->m_nShortIn, clip->m_nShortOut);
  }
  // Stored last because the test at the top needs the old system.
  m_nVideoSystem = nSystem;
}

// Sets the media limit end to the limit IN plus the growing duration and fits the other ends to
// it. A duration of 0 means nothing is growing and leaves the record alone.
void VrkMXFInfoEx::ApplyGrowingDuration() {
  if (m_ulGrowingDuration == 0) return;
  if (GetClipInfoCount() == 0) {
    VrkMXFClipInfo empty;
    AddClipInfo(empty);
  }
  const bool always = (m_dwFlags & 1u) != 0;
  const uint32_t e = m_ulMediaLimitIn + m_ulGrowingDuration;
  m_ulMediaLimitOut = e;
  uint32_t in = U(m_nIn), out = U(m_nOut);
  // With flag bit 0 set, OUT follows the growing end. Otherwise a usable OUT is kept: for IN 0,
  // OUT 300 and end 500 it stays 300, while an OUT of 0 or 600 becomes 500.
  if (always || out <= in || out > e) out = e;
  if (VrkMXFClipInfo* clip = GetClipInfo()) {
    uint32_t shIn = U(clip->m_nShortIn), shOut = U(clip->m_nShortOut);
    if (shIn < in || shIn > out) shIn = in;
    if (shOut <= in || always) {
      shOut = out;
    } else {
      if (shOut > e) shOut = e;
      // A short OUT beyond the record's OUT pulls the latter to the full end: short OUT 400 with
      // OUT 300 and end 500 gives OUT 500. This is why m_nOut is written back after the clip
      // block.
      if (shOut > out) out = e;
    }
    clip->m_nShortIn = S(shIn);
    clip->m_nShortOut = S(shOut);
  }
  m_nOut = S(out);
}

// Turns positions counted per picture group into positions counted per picture when several
// pictures share one. GetStreamsPerPicture must not return 0, as it is the divisor.
void VrkMXFInfoEx::ExpandMultiStreamLimits() {
  const uint32_t r = static_cast<uint32_t>(m_byNumberOfVideos) / static_cast<uint32_t>(GetStreamsPerPicture());
  if (r <= 1) return;
  const uint32_t in = U(m_nIn);
  // IN is the fixed point. With IN 100 and r 2, 150 becomes 200, and a point before IN such as 90
  // becomes 80 through the wrapping difference.
  auto stretch = [&](uint32_t v) { return in + (v - in) * r; };
  m_nOut = S(stretch(U(m_nOut)));
  m_ulMediaLimitOut = stretch(m_ulMediaLimitOut);
  if (VrkMXFClipInfo* clip = GetClipInfo()) {
    clip->m_nShortIn = S(stretch(U(clip->m_nShortIn)));
    clip->m_nShortOut = S(stretch(U(clip->m_nShortOut)));
    clip->m_nShortRef = S(stretch(U(clip->m_nShortRef)));
  }
  // Reducing the count to one picture brings the ratio down to 1, which keeps a repeated call from
  // stretching the range again.
  m_byNumberOfVideos = static_cast<uint8_t>(GetStreamsPerPicture());
}

// The channel count decides when forced or when the first signal type is 0; otherwise the existing
// track count wins and a differing request is just logged. With 2 tracks, a request for 6 channels
// gives 8.
void VrkMXFInfoEx::SetAudioChannels(int32_t nChannels, bool bForce) {
  if (bForce || m_AudioSignalTypes[0] == 0) {
    m_nAudioChannels = nChannels;
    // Four channels per track, rounded up: 6 channels need (6 + 3) / 4 = 2 tracks.
    m_byNumberOfAudioTracks = static_cast<uint8_t>((nChannels + 3) / 4);
  } else {
    m_nAudioChannels = 4 * m_byNumberOfAudioTracks;
    if (nChannels != m_nAudioChannels) {
      LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::SetAudioChannels (VrkMXFInfoEx.cpp): m_nAudioChannels != nChannels");
    }
  }
  const int g = m_byNumberOfAudioTracks;
  m_nAudioType = g == 0 ? 0 : g == 1 ? 3 : g == 2 ? 4 : 5;
  // The type is already 5 here, so capping 20 channels from 5 tracks to 4 tracks and 16 channels
  // does not alter it.
  if (g > 4) {
    m_byNumberOfAudioTracks = 4;
    m_nAudioChannels = 16;
  }
}

std::string VrkMXFInfoEx::MakeUuidString() { return qvn::MakeUuidString(); }

// The name in the XML text takes precedence because the clip's own name field is short; that field
// is the fallback, converted when it is held as UTF-16.
std::string VrkMXFInfoEx::GetLongClipName() const {
  std::string name = GetLongClipNameFromOtherInfos();
  if (!name.empty()) return name;
  const VrkMXFClipInfo* clip = GetClipInfo();
  if (clip == nullptr) return {};
  if (clip->m_bClipNameUtf16 != 0) return CMXF_Tarro_XmlMetaData::Utf16ToUtf8(clip->m_wszClipName);
  return clip->m_szClipName;
}

void VrkMXFInfoEx::SetLongClipName(const std::string& sName) {
  const std::string text = m_szOtherClipInfosXml.empty() ? "<Other_Clip_Infos></Other_Clip_Infos>" : m_szOtherClipInfosXml;
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(text);
    xmlpp::Element* root = parser->document->get_root_node();
    if (root == nullptr) return;
    xmlpp::Element* child = nullptr;
    for (xmlpp::Node* n : root->get_children("LongClipName")) {
      // The first existing element is reused so that a rename adds no second one; if none matches,
      // child stays null and one is added.
      if ((child = dynamic_cast<xmlpp::Element*>(n)) != nullptr) break;
    }
    if (child == nullptr) child = root->add_child("LongClipName");
    child->set_child_text(sName);
    // The stored text is replaced as the last step, so an earlier exception leaves it as it was.
    m_szOtherClipInfosXml = root->write_to_string_formatted();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::SetLongClipName (VrkMXFInfoEx.cpp): " << e.what());
  }
}

void VrkMXFInfoEx::SetClipNameAndLongName(const std::string& sUtf8Name) {
  if (VrkMXFClipInfo* clip = GetClipInfo()) {
    if (IsAscii(sUtf8Name)) {
      clip->SetClipName(sUtf8Name.c_str());
    } else {
      // Twelve units are filled and the thirteenth stays 0 as terminator. Each is put together low
      // byte first, so E9 00 gives 0x00E9.
      char16_t units[13] = {};
      uint8_t bytes[24] = {};
      CMXF_Tarro_XmlMetaData::Utf8ToUtf16Buffer(sUtf8Name, bytes, sizeof bytes);
      for (int i = 0; i < 12; ++i) units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
      clip->SetClipNameW(units);
    }
  }
  // Runs even without a clip, and keeps the full name that the clip field may have cut.
  SetLongClipName(sUtf8Name);
}

// Reads a day, an upper-case month name and a year from fixed columns: "05-MAR-2024" gives tm_mday
// 5, tm_mon 2 and tm_year 124. The separators are not checked. Missing or unparsable XML gives an
// all-zero date.
std::tm VrkMXFInfoEx::GetTCInDate() const {
  std::tm date{};
  std::string text;
  if (m_szOtherClipInfosXml.empty()) return date;
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser());
    parser.parse_memory(m_szOtherClipInfosXml);
    if (const auto* e = dynamic_cast<const xmlpp::Element*>(parser->document->find_first("//TCInDate"))) {
      text = e->get_text();
    }
  } catch (const std::exception&) {
    return date;
  }
  if (text.empty()) return date;
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // substr throws when the position lies past the end, so short texts yield an empty part, which
  // atoi reads as 0.
  auto part = [&](std::size_t pos, std::size_t len) { return pos < text.size() ? text.substr(pos, len) : std::string(); };
  date.tm_mday = std::atoi(part(0, 2).c_str());
  const std::string mon = part(3, 3);
  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (mon == kMonths[i]) month = i + 1;
  }
  if (month == 0) {
    LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::GetTCInDate (VrkMXFInfoEx.cpp): *** EXCEPTION ! Failed to convert TCInDate ["
                                    << text << "] to a [struct tm date].");
    return date;
  }
  date.tm_mon = month - 1;
  const int year = std::atoi(part(7, 4).c_str());
  date.tm_year = year - 1900;
  // An implausible year or a day above 31 is marked by tm_year 0, while the day and month stay
  // filled.
  if (year < 2001 || year > 2200 || date.tm_mday > 31) date.tm_year = 0;
  return date;
}
