// Reading a clip record: the clip element of the clip-metadata XML and the
// server's clip table.
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include "toolbox/datetime/TcDate.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Fills a clip record by walking child elements in document order and dispatching on their tag
// names. LoadXml gives the clip's own block to ReadClipInfos and, on request, the remaining
// children to the extra information; LoadLouthXml makes a similar walk over a flat table. Values
// are applied as they are met, so an element that builds on another needs it earlier in the
// document: dates use the in point, OFFSETREF uses SHORTIN and SHORTOUT, and table texts use
// UNICODEFLAG. Text that does not convert to Latin-1 is held in a wide buffer, with a flag set and
// the placeholder below in the narrow field.
constexpr char kUnicode[] = "<UNICODE>";

// Accepts a null parent and returns null for it, so lookups can be nested without a check between
// the levels, as ReadClipInfos does for the Keywords element.
const xmlpp::Element* FirstElement(const xmlpp::Node* pParent, const std::string& sName) {
  if (pParent == nullptr) return nullptr;
  for (const xmlpp::Node* n : pParent->get_children(sName)) {
    if (const auto* e = dynamic_cast<const xmlpp::Element*>(n)) return e;
  }
  return nullptr;
}

// The comparison is exact, so "MAR" gives 3 while "Mar" gives 0, which the caller takes as a parse
// failure.
int MonthFromText(const std::string& s) {
  static const char* const kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  for (int i = 0; i < 12; ++i) {
    if (s == kMonths[i]) return i + 1;
  }
  return 0;
}

bool IsSeparator(char c) { return c == ' ' || c == '-' || c == '/'; }

}  // namespace

// Cuts the text at fixed columns: "07 MAR 2021 10:20:30:12" has its date in the first 11
// characters and its time from column 12; the character between them is not examined. Returns 1 on
// success and 0 otherwise, and *pDate is written only on success.
int ParseVrkDateText(const std::string& sText, TcDate* pDate) {
  // Twenty characters is the length of a date with a time but no frames. The check also keeps both
  // substr calls in range and leaves at least eight characters of time.
  if (pDate == nullptr || sText.size() < 20) return 0;
  const std::string date = sText.substr(0, 11);
  const std::string time = sText.substr(12);
  size_t sep = 0;
  while (sep < date.size() && !IsSeparator(date[sep])) ++sep;
  if (sep != 2) return 0;
  const int day = std::atoi(date.substr(0, 2).c_str());
  // The last eight of the eleven characters hold month and year, "MAR 2021" in the example, so the
  // separator has to be at index 3 and the year starts at index 4.
  const std::string tail = date.substr(date.size() - 8);
  size_t sep2 = 0;
  while (sep2 < tail.size() && !IsSeparator(tail[sep2])) ++sep2;
  if (sep2 != 3) return 0;
  const int month = MonthFromText(tail.substr(0, 3));
  if (month == 0) return 0;
  const int year = std::atoi(tail.substr(4).c_str());

  int h = 0, m = 0, s = 0, f = 0;
  // Selects the frame rate: 0 allows 25 frames per second, 1 and 2 allow 30. A time without frames
  // stays at 0.
  int standard = 0;
  int field = 0;
  if (time.size() == 8) {
    if (std::sscanf(time.c_str(), "%d:%d:%d", &h, &m, &s) != 3) return 0;
  } else {
    char cSep = 0;
    int consumed = 0;
    // %n does not count as a conversion, so a complete match returns 5, and consumed then tells
    // where the text after the frame number begins.
    if (std::sscanf(time.c_str(), "%d:%d:%d%c%d%n", &h, &m, &s, &cSep, &f, &consumed) != 5) return 0;
    if (cSep == ',' || cSep == ';') standard = 2;
    else if (cSep == '.' || cSep == ':') standard = f > 24 ? 1 : 0;
    size_t pos = static_cast<size_t>(consumed);
    // A dot at index 11, right after a time such as "10:20:30:12", marks the second field. It is
    // stepped over so that the search for the standard word does not stop at it.
    if (time.size() > 11 && time[11] == '.') {
      field = 1;
      if (pos == 11) pos = 12;
    }
    size_t w = pos;
    while (w < time.size() && time[w] == ' ') ++w;
    const std::string word = time.substr(w);
    // A word naming the standard outranks the guess from the separator: "10:20:30:12 NDF" ends
    // with 1, although ":12" alone gave 0.
    if (word.rfind("PAL", 0) == 0) standard = 0;
    else if (word.rfind("NTSC", 0) == 0) standard = 2;
    else if (word.rfind("NDF", 0) == 0) standard = 1;
  }
  const int maxFrames = standard == 0 ? 25 : 30;
  // The frame limit depends on the final standard, so this test has to come after the word was
  // read: frame 27 passes with NDF and fails with PAL.
  if (h < 0 || h >= 24 || m < 0 || m >= 60 || s < 0 || s >= 60 || f < 0 || f >= maxFrames) return 0;
  // These bounds keep the casts below from truncating: the day goes into 8 bits and the year into
  // 16. They do not test the day against the length of the month.
  if (day < 0 || day > 255 || year < 0 || year > 65535) return 0;
  pDate->Set(standard, static_cast<uint16_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day),
             static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s), static_cast<uint8_t>(f),
             static_cast<uint8_t>(field));
  return 1;
}

// ---- Clip element ------------------------------------------------------------

void CMXF_Tarro_ClipInfo_Louth::Latin1Rule(const std::string& sUtf8, uint32_t& bFlag, CString& sText,
                                           uint8_t* pBuffer, size_t nCapacity) {
  // Empty input leaves flag, text and buffer as they were; a caller that wants the field cleared
  // has to do it itself, as the keyword branches do.
  if (sUtf8.empty()) return;
  try {
    // The conversion doubles as the test: if it throws, the handler keeps the text in the wide
    // buffer instead. On success the buffer is not touched, so bFlag decides whether its content
    // counts.
    sText = Utf8ToLatin1(sUtf8.c_str());
    bFlag = 0;
  } catch (const BadAnsiStringException&) {
    bFlag = 1;
    sText = kUnicode;
    // nCapacity is a size in bytes, which is why callers pass twice the number of UTF-16 units.
    Utf8ToUtf16Buffer(sUtf8, pBuffer, nCapacity);
  }
}

void CMXF_Tarro_ClipInfo_Louth::LoadXml(const std::string& sXml, bool bKeepExtraInformation) {
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  parser.parse_memory(sXml);
  xmlpp::Element* parsed = parser->document != nullptr ? parser->document->get_root_node() : nullptr;
  if (parsed == nullptr) return;
  // The record's own document is reset only once the parse has produced a root, so a text without
  // one leaves the record unchanged.
  ResetDocument();
  // The parsed tree belongs to the local parser. The deep import copies it into the record's
  // document, so the nodes handed on do not depend on the parser's lifetime.
  xmlpp::Element* root = GetDocument()->create_root_node_by_import(parsed, true);
  LoadXml(root, bKeepExtraInformation);
}

// Reads the first Tarro_Clip_Infos element and ignores further ones. Expects m_nFileFieldIn to be
// set beforehand, because the dates are shifted by it.
void CMXF_Tarro_ClipInfo_Louth::LoadXml(xmlpp::Element* pClip, bool bKeepExtraInformation) {
  if (pClip == nullptr) return;
  const xmlpp::NodeList infos = pClip->get_children("Tarro_Clip_Infos");
  for (xmlpp::Node* n : infos) {
    if (auto* e = dynamic_cast<xmlpp::Element*>(n)) {
      ReadClipInfos(e, pClip);
      break;
    }
  }
  if (bKeepExtraInformation) {
    xmlpp::NodeList others;
    for (xmlpp::Node* n : pClip->get_children()) {
      if (n->name != "Tarro_Clip_Infos") others.push_back(n);
    }
    // Runs after ReadClipInfos on purpose: this overload also looks into Other_Clip_Infos, and a
    // LongClipName found there replaces the name just read from Ovx_ClipName. Without
    // bKeepExtraInformation neither that name nor the AssetGUID is picked up.
    AddExtraInformation(others);
  }
}

void CMXF_Tarro_ClipInfo_Louth::LoadHexDate(const xmlpp::Element* pElement, uint8_t* pDate) {
  // An element without text keeps the stored date and starts no dates.
  if (GetElementText(pElement) == nullptr) return;
  if (m_nTcVersion != kNoTcVersion) {
    uint8_t raw[8] = {};
    GetElementHexBytes(pElement, raw, sizeof(raw));
    // The shift is the file's in point minus the clip's in point: 1000 and 1500 give -500. The
    // cast to 64 bits matters because m_nShortIn is unsigned and a 32-bit subtraction could wrap
    // to a large positive number. Ovx_Short_IN therefore has to be read before the dates.
    ShiftTcDate(static_cast<int64_t>(m_nFileFieldIn) - m_nShortIn, raw, pDate);
  }
  if (m_nTcVersion == kNoTcVersion) m_nTcVersion = 0;
}

// Fallback for documents that carry a date as readable text. If the element named by pszHexTag
// exists beside it and has text, the readable form is ignored, whichever of the two comes first.
void CMXF_Tarro_ClipInfo_Louth::LoadTextDate(xmlpp::Element* pInfos, const xmlpp::Element* pElement,
                                             const char* pszHexTag, uint8_t* pDate) {
  const xmlpp::NodeList hex = pInfos->find(std::string("./") + pszHexTag);
  if (!hex.empty() && GetElementText(dynamic_cast<const xmlpp::Element*>(hex.front())) != nullptr) return;
  CString text;
  GetElementAnsiText(pElement, text);
  TcDate date;
  // A text that does not parse changes nothing: the stored date stays and m_nTcVersion is not
  // started.
  if (ParseVrkDateText(text.str(), &date) == 0) return;
  if (m_nTcVersion != kNoTcVersion) {
    uint8_t raw[8] = {};
    // Brings the parsed date into the same eight-byte form as the hexadecimal elements, so that
    // both take the same path through ShiftTcDate.
    date.Encode8(false, raw);
    ShiftTcDate(static_cast<int64_t>(m_nFileFieldIn) - m_nShortIn, raw, pDate);
  }
  if (m_nTcVersion == kNoTcVersion) m_nTcVersion = 0;
}

void CMXF_Tarro_ClipInfo_Louth::ReadClipInfos(xmlpp::Element* pInfos, xmlpp::Element* pClip) {
  // Keywords of the other clip infos take precedence over the numbered ones.
  int nKeywords = 0;
  // The second element is consulted only if the first yielded no keyword; the two are not merged.
  for (const char* pszOther : {"Other_Clip_Infos", "Halvorin_Clip_Infos"}) {
    if (nKeywords > 0) break;
    const xmlpp::Element* keywords = FirstElement(FirstElement(pClip, pszOther), "Keywords");
    if (keywords == nullptr) continue;
    for (const xmlpp::Node* n : keywords->get_children("Keyword")) {
      const auto* k = dynamic_cast<const xmlpp::Element*>(n);
      if (k == nullptr || nKeywords >= 5) continue;
      const xmlpp::Attribute* type = k->find_attribute("Type");
      // Slots are counted over entries of type "Keyword" alone, so an entry of another type
      // neither fills a slot nor leaves a gap. After five matches the rest is skipped.
      if (type == nullptr || type->second != "Keyword") continue;
      const int slot = nKeywords++;
      const std::string* text = GetElementText(k);
      if (text != nullptr) {
        Latin1Rule(*text, m_bKeywordUnicode[slot], m_szKeyword[slot], m_wszKeyword[slot], 2 * kKeywordUnits);
      } else {
        // A keyword without text still uses up its slot and clears it, because Latin1Rule would
        // leave the former value in place.
        m_bKeywordUnicode[slot] = 0;
        m_szKeyword[slot].Empty();
      }
    }
  }

  for (const xmlpp::Node* node : pInfos->children) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(node);
    if (e == nullptr) continue;
    const std::string& name = e->name;
    const std::string* text = GetElementText(e);
    if (name == "Ovx_UmID") {
      // An id already present is kept, unless it is a placeholder starting with "@XML_", the form
      // CMXF_Tarro_ClipInfo::LoadXml gives to clips that come without an id.
      if (m_szUmId.IsEmpty() || m_szUmId.Find("@XML_") == 0) GetElementAnsiText(e, m_szUmId);
    } else if (name == "Ovx_Name") {
      GetElementAnsiText(e, m_szServerName);
    } else if (name == "Ovx_UserNb") {
      // A text node may exist although GetElementText yields null, hence both tests: such an
      // element is read as an empty number, while one without any text node keeps the old value.
      if (e->has_child_text()) m_nUserNb = static_cast<uint8_t>(Atoi(text != nullptr ? text->c_str() : ""));
    } else if (name == "Ovx_NumClip") {
      // The helper works on a signed 16-bit value and the member is unsigned, so the number passes
      // through a temporary that starts with the present value. The casts keep the bit pattern:
      // 65535 becomes -1 and comes back as 65535.
      int16_t v = static_cast<int16_t>(m_nNumClip);
      GetElementInt16(e, v);
      m_nNumClip = static_cast<uint16_t>(v);
    } else if (name == "Ovx_Camera") {
      if (e->has_child_text()) m_cCamera = text != nullptr ? (*text)[0] : 0;
    } else if (name == "Ovx_Camera_Pref") {
      GetElementUInt32(e, m_nCameraPref);
    } else if (name == "Ovx_Camera_Label") {
      if (text != nullptr) Latin1Rule(*text, m_bCameraLabelUnicode, m_szCameraLabel, m_wszCameraLabel, 2 * kNameUnits);
    } else if (name == "Ovx_Rating") {
      int16_t v = static_cast<int16_t>(m_nRating);
      GetElementInt16(e, v);
      m_nRating = static_cast<uint16_t>(v);
    } else if (name == "Ovx_TC_System") {
      uint32_t v = static_cast<uint32_t>(m_nTcSystem);
      GetElementUInt32(e, v);
      m_nTcSystem = static_cast<int32_t>(v);
    } else if (name == "Ovx_Offset_TC") {
      uint32_t v = static_cast<uint32_t>(m_nOffsetTc);
      GetElementUInt32(e, v);
      m_nOffsetTc = static_cast<int32_t>(v);
    } else if (name == "Ovx_Short_IN") {
      GetElementUInt32(e, m_nShortIn);
    } else if (name == "Ovx_Short_REF") {
      GetElementUInt32(e, m_nShortRef);
    } else if (name == "Ovx_Short_OUT") {
      GetElementUInt32(e, m_nShortOut);
    } else if (name == "Ovx_ClipName") {
      if (text != nullptr) Latin1Rule(*text, m_bClipNameUnicode, m_szClipName, m_wszClipName, 2 * kNameUnits);
    } else if (name.find("Ovx_Keyword_") != std::string::npos) {
      // The slot number is what follows the last underscore, counted from 1: "Ovx_Keyword_3" fills
      // index 2. Numbers outside 1 to 5 are ignored.
      const int n = Atoi(name.substr(name.rfind('_') + 1).c_str());
      // One keyword from the other clip infos is enough to switch off the numbered ones
      // altogether: with two found there, Ovx_Keyword_3 is ignored although index 2 was not
      // filled.
      if (n >= 1 && n <= 5 && nKeywords == 0) {
        if (text != nullptr) {
          Latin1Rule(*text, m_bKeywordUnicode[n - 1], m_szKeyword[n - 1], m_wszKeyword[n - 1], 2 * kKeywordUnits);
        } else {
          m_bKeywordUnicode[n - 1] = 0;
          m_szKeyword[n - 1].Empty();
        }
      }
    } else if (name == "Ovx_ClipIdSrc") {
      GetElementAnsiText(e, m_szClipIdSrc);
    } else if (name == "Ovx_FillAndKey_Type") {
      GetElementUInt32(e, m_nFillAndKeyType);
    } else if (name == "Ovx_FillAndKey") {
      GetElementAnsiText(e, m_szFillAndKey);
    } else if (name == "Ovx_Short_IN_TC_version") {
      int16_t v = static_cast<int16_t>(m_nTcVersion);
      GetElementInt16(e, v);
      m_nTcVersion = static_cast<uint16_t>(v);
    } else if (name == "Ovx_Short_IN_Primary_TC" || name == "Ovx_Short_IN_UserTC_Type" ||
               name == "Ovx_Short_IN_Primary_TC_Original" || name == "Ovx_Short_IN_UserTC_Type_Original") {
      uint8_t* target = name == "Ovx_Short_IN_Primary_TC"            ? &m_nPrimaryTc
                        : name == "Ovx_Short_IN_UserTC_Type"         ? &m_nUserTcType
                        : name == "Ovx_Short_IN_Primary_TC_Original" ? &m_nPrimaryTcOriginal
                                                                     : &m_nUserTcTypeOriginal;
      GetElementUInt8(e, *target);
      // Only an element that carries a value starts the dates; an empty one
      // (as written for a clip without dates) must not make them appear.
      if (text != nullptr && m_nTcVersion == kNoTcVersion) m_nTcVersion = 0;
    } else if (name == "Ovx_Short_IN_LTC") {
      LoadHexDate(e, m_abLtc);
    } else if (name == "Ovx_Short_IN_LTC_str_VRK") {
      LoadTextDate(pInfos, e, "Ovx_Short_IN_LTC", m_abLtc);
    } else if (name == "Ovx_Short_IN_UserTC") {
      LoadHexDate(e, m_abUserTc);
    } else if (name == "Ovx_Short_IN_UserTC_str_VRK") {
      LoadTextDate(pInfos, e, "Ovx_Short_IN_UserTC", m_abUserTc);
    } else if (name == "Ovx_Short_IN_LTC_Original") {
      LoadHexDate(e, m_abLtcOriginal);
    } else if (name == "Ovx_Short_IN_UserTC_Original") {
      LoadHexDate(e, m_abUserTcOriginal);
    } else if (name == "Ovx_VarID") {
      if (text != nullptr) {
        Latin1Rule(*text, m_bVarIdUnicode, m_szVarId, m_abVarId, kVarIdBytes);
        // The wide form is given the full buffer size as its current size; for narrow text the
        // size is left as it was.
        if (m_bVarIdUnicode != 0) m_nVarIdCurSize = kVarIdBytes;
      }
    } else if (name == "Ovx_SerialNumber") {
      GetElementUInt32(e, m_nSerialNumber);
    } else if (name == "Ovx_Clip_Material_ID") {
      GetElementAnsiText(e, m_szMaterialId);
    } else if (name == "Ovx_Limit_IN") {
      GetElementUInt32(e, m_nLimitIn);
    } else if (name == "Ovx_Limit_OUT") {
      GetElementUInt32(e, m_nLimitOut);
    }
  }
}

// ---- Server clip table -------------------------------------------------------

bool CMXF_Tarro_ClipInfo_Louth::SerialNumberFromMaterialId(const std::string& sId, uint32_t& nSerial) {
  static constexpr std::string_view kAlphabet84 =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-+ !#$@&'(),;=[]^_`{}~";
  if (sId.size() != 8) return false;
  auto index = [&](char c) -> uint64_t {
    const size_t p = kAlphabet84.find(c);
    // An unknown character after the first counts as digit 0 instead of rejecting the id.
    return p == std::string::npos ? 0 : p;
  };
  const size_t first = kAlphabet84.find(sId[0]);
  if (first == std::string::npos) return false;
  uint64_t v = 0;
  // A first character among the first 64 symbols means base 64. Eight digits make 48 bits, and the
  // upper 14 times ten are the serial: "10000000" is 2^42, shifted right by 34 gives 256, so the
  // serial is 2560.
  if (first < 64) {
    for (int i = 0; i < 8; ++i) {
      const uint64_t d = index(sId[static_cast<size_t>(i)]);
      // Symbols from index 64 up are not digits in base 64 and count as 0, so a digit cannot spill
      // into its neighbour.
      v = v * 64 + (d < 64 ? d : 0);
    }
    nSerial = static_cast<uint32_t>(((v >> 34) & 0x3FFF) * 10);
  } else {
    // The first character both selects base 84 and is the leading digit, from 0 for the space to
    // 19 for '~'. "!0000000" is 84^7, which shifted right by 33 gives 3435, so the serial is
    // 34350. The largest value stays below 2^50, well within 64 bits.
    v = first - 64;
    for (int i = 1; i < 8; ++i) v = v * 84 + index(sId[static_cast<size_t>(i)]);
    nSerial = static_cast<uint32_t>(((v >> 33) & 0xFFFF) * 10);
  }
  return true;
}

// Applies a server clip table to the record; fields whose elements are absent or have no text node
// keep their value. Throws BadOvxXmlException for a null document or another root name before
// anything is changed.
void CMXF_Tarro_ClipInfo_Louth::LoadLouthXml(xmlpp::Document* pDocument) {
  xmlpp::Element* root = pDocument != nullptr ? pDocument->get_root_node() : nullptr;
  // Servers name the clip table root either way.
  if (root == nullptr || (root->name != "TVCLIPTABLE" && root->name != "DADEVIVAVOD")) {
    throw BadOvxXmlException("The root of the XML is not a TVCLIPTABLE");
  }
  // Bits that tell which of the following texts are hexadecimal wide text. They stay 0 until
  // UNICODEFLAG is met, so that element has to precede the texts it describes.
  int16_t flags = 0;
  // A date or a primary timecode setting in the table makes the record one with dates: version 0
  // replaces the "no version" mark, and a version already set is kept.
  auto markDates = [this] {
    if (m_nTcVersion == kNoTcVersion) m_nTcVersion = 0;
  };
  // Hexadecimal text into a cleared buffer, so no tail of a longer value stays.
  auto hexInto = [](const xmlpp::Element* e, uint8_t* pBuffer, size_t nCapacity) {
    std::memset(pBuffer, 0, nCapacity);
    GetElementHexBytes(e, pBuffer, nCapacity);
  };
  // A date as a hexadecimal number may be written with its "0x".
  auto dateInto = [](const xmlpp::Element* e, uint8_t* pDate) {
    std::memset(pDate, 0, 8);
    const std::string* t = GetElementText(e);
    if (t == nullptr) return;
    std::string_view text = *t;
    // The prefix has to go before the conversion, which is given bare hexadecimal digits. The
    // buffer is cleared first, so an element without usable text ends as eight zero bytes.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    HexTextToBytes(text, pDate, 8);
  };
  for (const xmlpp::Node* node : root->children) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(node);
    if (e == nullptr || !e->has_child_text()) continue;
    const std::string& name = e->name;
    if (name == "UNICODEFLAG") {
      GetElementInt16(e, flags);
    } else if (name == "SHORTIN") {
      GetElementUInt32(e, m_nShortIn);
    } else if (name == "SHORTOUT") {
      GetElementUInt32(e, m_nShortOut);
    } else if (name == "OFFSETTC") {
      uint32_t v = static_cast<uint32_t>(m_nOffsetTc);
      GetElementUInt32(e, v);
      m_nOffsetTc = static_cast<int32_t>(v);
    } else if (name == "FILLANDKEYTYPE") {
      GetElementUInt32(e, m_nFillAndKeyType);
    } else if (name == "FILLANDKEY") {
      GetElementAnsiText(e, m_szFillAndKey);
    } else if (name == "CLIPNAME") {
      if ((flags & 0x0200) != 0) {
        m_bClipNameUnicode = 1;
        m_szClipName = kUnicode;
        hexInto(e, m_wszClipName, 2 * kNameUnits);
      } else {
        m_bClipNameUnicode = 0;
        m_szClipName.Empty();
        GetElementAnsiText(e, m_szClipName);
      }
    } else if (name.size() == 9 && name.rfind("INDEXKEY", 0) == 0) {
      // Index keys count from 0, unlike the Ovx_Keyword_ tags: "INDEXKEY0" fills slot 0, and the
      // digits 5 to 9 are skipped.
      const int n = Atoi(name.c_str() + 8);
      if (n < 0 || n > 4) continue;
      // The flag bits run against the index: slot 0 is tested with 0x10, slot 1 with 0x08 and slot
      // 4 with 0x01.
      if ((flags & (0x10 >> n)) != 0) {
        m_bKeywordUnicode[n] = 1;
        m_szKeyword[n] = kUnicode;
        hexInto(e, m_wszKeyword[n], 2 * kKeywordUnits);
      } else {
        m_bKeywordUnicode[n] = 0;
        GetElementAnsiText(e, m_szKeyword[n]);
      }
    } else if (name == "CLIPID") {
      GetElementAnsiText(e, m_szUmId);
    } else if (name == "NUMCLIPQZL") {
      int16_t v = static_cast<int16_t>(m_nNumClip);
      GetElementInt16(e, v);
      m_nNumClip = static_cast<uint16_t>(v);
    } else if (name == "IDMATERIAL") {
      CString id;
      GetElementAnsiText(e, id);
      // The return value is not needed: an id that cannot be decoded leaves m_nSerialNumber as it
      // was.
      SerialNumberFromMaterialId(id.str(), m_nSerialNumber);
    } else if (name == "CLIPIDSOURCE") {
      GetElementAnsiText(e, m_szClipIdSrc);
    } else if (name == "OFFSETREF") {
      uint32_t v = 0;
      GetElementUInt32(e, v);
      // The reference is an offset from the in point, and 0 selects the middle of the clip: with
      // 1000 and 1400, 0 gives 1200 and 50 gives 1050. Halving the difference first avoids the
      // overflow that adding both points could cause.
      m_nShortRef = v == 0 ? m_nShortIn + (m_nShortOut - m_nShortIn) / 2 : m_nShortIn + v;
    } else if (name == "CAMERA") {
      if (const std::string* t = GetElementText(e)) m_cCamera = (*t)[0];
    } else if (name == "VIDEOFORMAT") {
      uint32_t v = 0;
      GetElementUInt32(e, v);
      m_ServerTable.nVideoFormat = v;
      // The lowest set bit wins. The results follow the numbering SystemName uses: 3 for 25, 5 for
      // 30 and 4 for 29.97 frames per second.
      if ((v & 0x01) != 0) m_nTcSystem = 3;
      else if ((v & 0x02) != 0) m_nTcSystem = 5;
      else if ((v & 0x04) != 0) m_nTcSystem = 4;
      // Adding 3 moves to the doubled rate in that numbering, 3 to 6 (50), 4 to 7 (59.94) and 5 to
      // 8 (60). A value of 0x11 thus ends as 6; with bit 0x08 also set it stays 3.
      if ((v & 0x08) == 0 && (v & 0x10) != 0) m_nTcSystem += 3;
    } else if (name == "TYPE_TC_USR") {
      GetElementUInt8(e, m_nUserTcType);
    } else if (name == "VARID32") {
      if ((flags & 0x2000) != 0) {
        m_bVarIdUnicode = 1;
        m_szVarId = kUnicode;
        hexInto(e, m_abVarId, kVarIdBytes);
      } else {
        m_bVarIdUnicode = 0;
        hexInto(e, m_abVarId, kVarIdBytes);
        // strnlen limits the read to the buffer, because a value that fills it completely has no
        // terminating zero.
        std::string s(reinterpret_cast<const char*>(m_abVarId), strnlen(reinterpret_cast<const char*>(m_abVarId), kVarIdBytes));
        const size_t b = s.find_first_not_of(" \t\r\n");
        const size_t end = s.find_last_not_of(" \t\r\n");
        // Blanks around the id are dropped from the text form, while m_abVarId keeps the bytes as
        // received. A value of blanks alone gives an empty text, and the npos test keeps substr
        // from being called with that position.
        m_szVarId = b == std::string::npos ? std::string() : s.substr(b, end - b + 1);
      }
    } else if (name == "VARID32_CURSIZE") {
      GetElementUInt32(e, m_nVarIdCurSize);
    } else if (name == "TC_USR_SOURCE") {
      dateInto(e, m_abUserTcOriginal);
      markDates();
    } else if (name == "TC_TOD_SOURCE") {
      dateInto(e, m_abLtcOriginal);
      markDates();
    } else if (name == "TC_USR_CURRENT") {
      dateInto(e, m_abUserTc);
      markDates();
    } else if (name == "TC_TOD_CURRENT") {
      dateInto(e, m_abLtc);
      markDates();
    } else if (name == "SOURCE_PRIMARY_TC") {
      GetElementUInt8(e, m_nPrimaryTcOriginal);
      markDates();
    } else if (name == "CURRENT_PRIMARY_TC") {
      GetElementUInt8(e, m_nPrimaryTc);
      markDates();
    } else if (name == "QUALITY") {
      int16_t v = static_cast<int16_t>(m_nRating);
      GetElementInt16(e, v);
      m_nRating = static_cast<uint16_t>(v);
    } else if (name == "CAMPREF") {
      GetElementUInt32(e, m_nCameraPref);
    } else if (name == "IN") {
      GetElementUInt32(e, m_ServerTable.nIn);
    } else if (name == "OUT") {
      GetElementUInt32(e, m_ServerTable.nOut);
    } else if (name == "AUDIOMODE") {
      GetElementUInt32(e, m_ServerTable.nAudioMode);
    } else if (name == "VIDEOCOMPRESSIONTYPE") {
      GetElementUInt32(e, m_ServerTable.nCompression);
    } else if (name == "ASPECTRATIO") {
      GetElementUInt32(e, m_ServerTable.nAspectRatio);
    } else if (name == "SEQ") {
      GetElementUInt32(e, m_ServerTable.nSeq);
    }
  }
}

void CMXF_Tarro_ClipInfo_Louth::LoadLouthXml(std::string sXml) {
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  parser.parse_memory(sXml);
  // The parser owns the document, so it has to live until the call returns.
  LoadLouthXml(parser->document);
}

void CMXF_Tarro_ClipInfo_Louth::LoadLouthXml(const char* pszXml) {
  // A null pointer is turned into an empty text, since building a std::string from null is
  // undefined.
  LoadLouthXml(std::string(pszXml != nullptr ? pszXml : ""));
}

void CMXF_Tarro_ClipInfo_Louth::LoadLouthXml(CString sXml) { LoadLouthXml(sXml.GetString()); }
