/*
 * Converts title objects between a flat buffer of binary records, XML text and text areas held in
 * memory. A buffer starts with the object format; after it comes, for each text area, an area
 * format followed by style and character records, told apart by the size in their first four
 * bytes. From_XML builds such a buffer, To_XML writes one out as XML, and SetObjectData loads one
 * into m_TextAreas, with a matching slot per area in m_CharGens. Text fields are in the ANSI code
 * page in the buffer and in UTF-8 in the XML. Failures are logged and come back as -1; buffers
 * handed out are allocated with new[] and belong to the caller.
 */
#include "plugins/effects/CG/model/CCGContainer.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/model/CGLog.h"
#include "toolbox/log/CodePage.h"

namespace {

constexpr const char* kSource = "CGContainer";

void Fail(const char* op, const std::string& message) { cglog::Error(kSource, op, message); }

// The time as a Windows FILETIME: steps of 100 ns since 1601. Dividing by 100 turns nanoseconds
// into steps, and the constant moves the start from 1970 back to 1601.
int64_t SystemFileTime() {
  using namespace std::chrono;
  const auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  return since1970 / 100 + 116444736000000000LL;
}

using cglog::Format;

// One text area found in a buffer: its format record and element bytes.
struct AreaSpan {
  // Positions are counted from the start of the whole buffer, and the contents length is 0 for an
  // area without elements.
  int nFormatAt;
  int nContentsAt;
  int nContentsLength;
};

// Walks the text areas after the object format with the load checks, in
// their order; onArea is called for each complete area and may stop the
// walk by returning false. bDisplay: a character reaching beyond the end is
// "bad length3".
template <class OnArea>
bool WalkAreas(const unsigned char* p, int nLength, const char* op, bool bDisplay, OnArea onArea) {
  // Offsets have 64 bits, so adding a record size near the end of a very large buffer cannot
  // overflow.
  int64_t off = CGOBJECTFORMATSIZE;
  const int64_t len = nLength;
  while (off < len) {
    if (off + 4 >= len) return Fail(op, "bad format 1 for CG object"), false;
    // The size doubles as the record's type, so the walk depends on the area, character and style
    // records having different sizes.
    if (cgrec::GetU32(p + off) != CGTEXTAREAFORMATSIZE) return Fail(op, "TextAreaFormat not found"), false;
    if (off + CGTEXTAREAFORMATSIZE > len) return Fail(op, "bad length"), false;
    const int64_t at = off;
    off += CGTEXTAREAFORMATSIZE;
    const int64_t contents = off;
    while (off < len) {
      if (off + 4 >= len) return Fail(op, "bad format 2 for CG object"), false;
      const uint32_t size = cgrec::GetU32(p + off);
      // The next area's format ends this one. The offset stays on it, so the outer loop reads it
      // again as the start of a new area.
      if (size == CGTEXTAREAFORMATSIZE) break;
      if (size != CGCHARSIZE && size != CGTYPOSIZE) return Fail(op, "bad format 3 for CG object"), false;
      if (off + size > len) {
        return Fail(op, bDisplay && size == CGCHARSIZE ? "bad length3" : "bad length2"), false;
      }
      off += size;
    }
    // An area with one style and two characters has a contents length of CGTYPOSIZE + 2 *
    // CGCHARSIZE. Areas are reported as they are completed, so the callback has already seen the
    // earlier ones when a later one fails.
    const AreaSpan span{static_cast<int>(at), static_cast<int>(contents), static_cast<int>(off - contents)};
    if (!onArea(span)) return false;
  }
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The character map of one code page: UTF-8 of the bytes from 128.
struct CUtf8Map {
  // UTF-8 bytes packed with the first byte lowest; 0 means that the byte has no character. UTF8Map
  // holds the opposite direction.
  uint32_t aToUTF8[128] = {};
  std::map<uint32_t, uint16_t> UTF8Map;
};

// Built once per code page under the lock and kept until the library
// unloads, so that no conversion sees a map another thread released.
const CUtf8Map* CurrentUtf8Map() {
  static std::mutex lock;
  static std::map<uint32_t, std::unique_ptr<CUtf8Map>> maps;
  const uint32_t page = GetAnsiCodePage();
  std::lock_guard<std::mutex> guard(lock);
  // The returned pointer stays valid after the lock is released: the map object sits behind a
  // unique_ptr and does not move when other pages are added.
  std::unique_ptr<CUtf8Map>& slot = maps[page];
  if (!slot) {
    auto map = std::make_unique<CUtf8Map>();
    for (int b = 128; b < 256; ++b) {
      // Each byte is converted alone, so one that means nothing by itself, such as the first half
      // of a double-byte character, may give no text and keeps its 0.
      const std::wstring w = MultiByteToWide(std::string(1, static_cast<char>(b)), page);
      if (w.empty()) continue;
      const uint32_t c = static_cast<uint32_t>(w[0]) & 0xFFFF;  // its first UTF-16 unit
      uint32_t packed;
      // The shifts bind tighter than the ORs. U+00E9 becomes bytes C3 A9, packed as 0xA9C3; U+20AC
      // becomes E2 82 AC, packed as 0xAC82E2.
      if (c < 0x80) packed = c;
      else if (c < 0x800) packed = (0xC0 | (c >> 6)) | (0x80 | (c & 0x3F)) << 8;
      else packed = (0xE0 | (c >> 12)) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
      map->aToUTF8[b - 128] = packed;
      map->UTF8Map[packed] = static_cast<uint16_t>(b);
    }
    // Stored only when complete; if the build throws, the slot stays empty and the next call
    // builds the map again.
    slot = std::move(map);
  }
  return slot.get();
}

// The number of UTF-8 bytes in a packed value: 0xA9C3 gives 2, 0xAC82E2 gives 3, and 0 gives none,
// so an unmapped byte vanishes from the output.
int PackedLength(uint32_t v) { return v == 0 ? 0 : v < 0x100 ? 1 : v < 0x10000 ? 2 : 3; }

// The XML entity for a character, or null when it can be copied as it is.
const char* Escape(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '\'': return "&apos;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

// Numbers of the XML as the C library's readers take them.
const char* SkipSpace(const char* s) {
  while (*s != '\0' && IsSpace(*s)) ++s;
  return s;
}

// Text after the digits is ignored and text without digits gives 0. Values too large stop at
// 0xFFFFFFFF, and a minus sign wraps, so "-1" also gives 0xFFFFFFFF.
uint32_t ReadUnsigned(const std::string& text) {
  const char* s = SkipSpace(text.c_str());
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint64_t v = 0;
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    v = v * 10 + static_cast<uint64_t>(*s - '0');
    // Holding v at the limit keeps the next multiplication within 64 bits, however many digits
    // follow.
    if (v > 0xFFFFFFFFull) overflow = true, v = 0xFFFFFFFFull;
  }
  if (overflow) return 0xFFFFFFFFu;
  return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
}

// Wraps instead of stopping at a limit. To_XML writes some signed fields as unsigned, and this
// brings them back: -5 is written as 4294967291 and read as -5.
int32_t ReadSigned(const std::string& text) {
  const char* s = SkipSpace(text.c_str());
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  uint32_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint32_t>(*s - '0');
  return static_cast<int32_t>(negative ? 0u - v : v);
}

// Unlike the other number readers, it reports text without digits as a failure, so the caller can
// tell a bad value from a real 0.
bool ReadInt64(const std::string& text, int64_t& out) {
  const char* s = SkipSpace(text.c_str());
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  uint64_t v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = v * 10u + static_cast<uint64_t>(*s - '0');
  out = static_cast<int64_t>(negative ? 0u - v : v);
  return true;
}

// The fields of one record element, found by name among its children. A
// missing element or a broken rule ends the read (Broken).
struct Broken {};

// Keeps a reference to the node and the bare operation name, so both must outlive the reader;
// ReadRecordXml creates it just for one record.
class CFieldReader {
 public:
  CFieldReader(const MSXMLWrapper::CXmlNode& node, const char* op) : m_Node(node), m_pszOp(op) {}

  // The element's text (empty when it has none).
  std::string Raw(const char* name) const {
    MSXMLWrapper::CXmlNodePtr child = m_Node.SelectSingleNode(name);
    // A missing element breaks the record, while one that is present but empty gives an empty text
    // and lets the caller apply a default.
    if (!child || child->IsNull()) Stop(name);
    std::string text;
    child->GetText(text);
    return text;
  }
  uint32_t U(const char* name, uint32_t def = 0) const {
    const std::string t = Raw(name);
    // The default is for an empty element only: with a default of 100, an empty TextOpacity gives
    // 100, while "0" stays 0.
    return t.empty() ? def : ReadUnsigned(t);
  }
  int32_t S(const char* name) const { return ReadSigned(Raw(name)); }
  // Text in the ANSI code page, shorter than N bytes.
  template <size_t N>
  void Text(const char* name, char (&field)[N], const char* tooLong) const {
    const std::string t = Raw(name);
    const std::string ansi = t.empty() ? std::string() : Utf8ToAnsi(t);
    // The terminator must fit too: a field of 32 bytes holds at most 31. The length is checked
    // after the conversion, because UTF-8 can need more bytes than the ANSI text.
    if (ansi.size() >= N) Stop(tooLong);
    std::memcpy(field, ansi.c_str(), ansi.size() + 1);
  }
  [[noreturn]] void Stop(const char* message) const {
    Fail(m_pszOp, message);
    throw Broken();
  }

 private:
  const MSXMLWrapper::CXmlNode& m_Node;
  const char* m_pszOp;
};

// Runs fill on one element and turns a broken rule into -1, with the record possibly half filled.
// Other exceptions pass through to the caller.
template <class Fill>
int ReadRecordXml(const MSXMLWrapper::CXmlNodePtr& node, const char* op, Fill fill) {
  if (!node || node->IsNull()) return Fail(op, "no element"), -1;
  try {
    CFieldReader r(*node, op);
    fill(r);
    return 1;
  } catch (const Broken&) {
    return -1;
  }
}

// A readable form of a character code for the CVal element. The reader takes the code from Val, so
// this text is for people only. Codes from 33 to 255 are shown as the character itself, escaped
// for XML; a code of 300 without a name of its own would show as "0x12C".
std::string ReadableVal(uint32_t v) {
  switch (v) {
    case CG_SOFTCR: return "SOFTCR";
    case CG_FORCECR: return "FORCECR";
    case CG_RET: return "RET";
    case 32: return "SP";
    default: break;
  }
  if (v >= 33 && v <= 255) {
    const char byte[2] = {static_cast<char>(v), '\0'};
    return CCGContainer::To_UTF8(byte).str();
  }
  return Format("0x%X", v);
}

// A fixed field may be filled to its last byte without a terminator, so the length is limited to N
// before the text is copied and converted.
template <size_t N>
CString FieldUtf8(const char (&field)[N]) {
  return CCGContainer::To_UTF8(std::string(field, strnlen(field, N)).c_str());
}

// The reverse of the letters taken by ReadXML_CGTYPO. An unknown value is written as L, so the XML
// can still be read back.
const char* AlignmentText(uint16_t a) { return a == 2 ? "R" : a == 3 ? "C" : "L"; }

}  // namespace

CCGContainer::CCGContainer() : m_Clock(SystemFileTime) {
  m_ObjectFormat.Size = CGOBJECTFORMATSIZE;
  m_ObjectFormat.Version = CGCURRENTVERSION;
  m_ObjectFormat.ACP = GetAnsiCodePage();
  m_ObjectFormat.System = 3;
  m_ObjectFormat.VideoResolution = 2;
  m_ObjectFormat.AspectRatio = 2;
}

CCGContainer::~CCGContainer() { ReleasePlay(); }

void CCGContainer::SetSystemResolutionVideoRatio(int nSystem, int nResolution, int nAspectRatio) {
  // Kept twice on purpose: SetObjectData overwrites m_ObjectFormat with what it loads, while these
  // members survive and fill the default format when it is called without a buffer.
  m_nVideoSystem = nSystem;
  m_nVideoResolution = nResolution;
  m_nAspectRatio = nAspectRatio;
  m_ObjectFormat.System = static_cast<uint32_t>(nSystem);
  m_ObjectFormat.VideoResolution = static_cast<uint32_t>(nResolution);
  m_ObjectFormat.AspectRatio = static_cast<uint32_t>(nAspectRatio);
}

// Takes ownership of the engine and deletes the one it replaces, unless both are the same. An
// index out of range does nothing, and the engine then stays the caller's.
void CCGContainer::SetCharGenAt(int nIndex, CCharGen* pCharGen) {
  if (nIndex < 0 || nIndex >= static_cast<int>(m_CharGens.size())) return;
  CCharGen*& slot = m_CharGens[static_cast<size_t>(nIndex)];
  if (slot != nullptr && slot != pCharGen) delete slot;
  slot = pCharGen;
}

// Leaves the list empty rather than filled with nulls, so SetCharGenAt has no slot to fill until
// areas are loaded again.
void CCGContainer::RemoveAllCharGens() {
  while (!m_CharGens.empty()) {
    delete m_CharGens.back();
    m_CharGens.pop_back();
  }
}

void CCGContainer::FreeTextAreas() {
  while (!m_TextAreas.empty()) {
    CGTEXTAREA* area = m_TextAreas.back();
    // Each area owns its contents, which SetObjectData allocated with new[]; they must go before
    // the area that holds the pointer.
    delete[] area->stContents.buf;
    delete area;
    m_TextAreas.pop_back();
  }
  RemoveAllCharGens();
  FreeUTF8Map();
}

// Replaces the object in memory with the one in the buffer, or with an empty default object when
// pBuf is null. With bNewIds the areas get fresh identifiers instead of the stored ones.
int CCGContainer::SetObjectData(const CGBUF* pBuf, int bNewIds) {
  static constexpr const char* op = "CCGContainer::SetObjectData";
  // The old areas go first, so a failed load does not bring them back, and pBuf must not point
  // into contents this container owns.
  FreeTextAreas();
  int64_t seed = bNewIds != 0 ? m_Clock() : 0;

  unsigned char defaults[CGOBJECTFORMATSIZE] = {};
  const unsigned char* p = defaults;
  int nLength = CGOBJECTFORMATSIZE;
  if (pBuf == nullptr) {
    CGOBJECTFORMAT f;
    f.Size = CGOBJECTFORMATSIZE;
    f.Version = CGCURRENTVERSION;
    f.ACP = GetAnsiCodePage();
    f.System = static_cast<uint32_t>(m_nVideoSystem);
    f.VideoResolution = static_cast<uint32_t>(m_nVideoResolution);
    f.AspectRatio = static_cast<uint32_t>(m_nAspectRatio);
    // The default format is written out as bytes so that both cases continue through the same
    // reading code below.
    cgrec::Write(f, defaults);
  } else {
    p = pBuf->buf;
    nLength = pBuf->length;
    if (p == nullptr || nLength < static_cast<int>(CGOBJECTFORMATSIZE)) {
      Fail(op, "CGOBJECTFORMAT not present");
      return -1;
    }
  }
  cgrec::Read(p, m_ObjectFormat);
  // Older versions are accepted and newer ones refused. By then m_ObjectFormat already holds the
  // refused header.
  if (static_cast<int32_t>(m_ObjectFormat.Version) > static_cast<int32_t>(CGCURRENTVERSION)) {
    Fail(op, "bad objectformat version");
    return -1;
  }
  if (nLength == static_cast<int>(CGOBJECTFORMATSIZE)) return 1;

  const bool ok = WalkAreas(p, nLength, op, false, [&](const AreaSpan& span) {
    auto area = std::make_unique<CGTEXTAREA>();
    cgrec::Read(p + span.nFormatAt, area->Format);
    // The clock is read once and then counted up, so areas loaded within the same clock step still
    // differ: a seed of 1000 gives 1000, 1001, 1002.
    if (bNewIds != 0) area->Format.TextAreaId = seed++;
    if (span.nContentsLength > 0) {
      auto* contents = new (std::nothrow) unsigned char[static_cast<size_t>(span.nContentsLength)];
      // The area is still held by a unique_ptr here, so leaving early frees it.
      if (contents == nullptr) return Fail(op, "alloc stContents.buf"), false;
      std::memcpy(contents, p + span.nContentsAt, static_cast<size_t>(span.nContentsLength));
      area->stContents.buf = contents;
    }
    area->stContents.length = span.nContentsLength;
    m_TextAreas.push_back(area.release());
    // One empty slot per area keeps the indexes of both lists in step.
    m_CharGens.push_back(nullptr);
    return true;
  });
  // On failure the areas read before the bad record stay loaded.
  return ok ? 1 : -1;
}

// Builds a plain text of the title with one line per text area. Style records are stepped over. An
// object without areas succeeds and leaves strText as it was.
int CCGContainer::GetObjetDisplayText(const CGBUF* pBuf, CString& strText) {
  static constexpr const char* op = "CCGContainer::GetObjetDisplayText";
  if (pBuf == nullptr || pBuf->buf == nullptr || pBuf->length < static_cast<int>(CGOBJECTFORMATSIZE)) {
    Fail(op, "CGOBJECTFORMAT not present");
    return -1;
  }
  const unsigned char* p = pBuf->buf;
  // The version follows the four-byte size. It must match exactly here, whereas SetObjectData also
  // takes older ones.
  if (cgrec::GetU32(p + 4) != CGCURRENTVERSION) {
    Fail(op, "bad objectformat version");
    return -1;
  }
  std::vector<std::string> lines;
  const bool ok = WalkAreas(p, pBuf->length, op, true, [&](const AreaSpan& span) {
    std::string line;
    for (int off = span.nContentsAt; off < span.nContentsAt + span.nContentsLength;) {
      const uint32_t size = cgrec::GetU32(p + off);
      if (size == CGCHARSIZE) {
        const uint32_t val = cgrec::GetU32(p + off + 4);
        // Codes up to 32, which include control codes, become a space, and a run of them gives
        // just one: A, 10, 32, B reads "A B".
        if (val <= 32) {
          if (line.empty() || line.back() != ' ') line += ' ';
        } else {
          line += static_cast<char>(val & 0xFF);
        }
      }
      off += static_cast<int>(size);
    }
    size_t b = 0, e = line.size();
    while (b < e && IsSpace(line[b])) ++b;
    while (e > b && IsSpace(line[e - 1])) --e;
    // A blank area still takes a line, so the areas A, blank and B give "A", an empty line and
    // "B".
    lines.push_back(line.substr(b, e - b));
    return true;
  });
  if (!ok) return -1;
  if (!lines.empty()) {
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i == 0 ? "" : "\r\n") + lines[i];
    strText = CString(std::move(joined));
  }
  return 1;
}

// Builds the map for the current code page ahead of use; conversions would otherwise build it on
// first need.
int CCGContainer::InitializeUTF8Map() { return CurrentUtf8Map() != nullptr ? 1 : -1; }

// The maps stay until the library unloads (one per code page, a few KB):
// releasing them here would pull them from under another container's
// conversion.
void CCGContainer::FreeUTF8Map() {}

// Converts ANSI text to UTF-8 and, with bEscape, replaces the XML special characters. Returns the
// length without the terminator, and the caller frees the result with delete[]. The first pass
// measures and the second writes, so both must treat each byte alike or the buffer would overrun.
// With escaping in code page 1252, "A&" followed by byte E9 takes 1 + 5 + 2 = 8 bytes.
int CCGContainer::ToUTF8(const char* pszText, int bEscape, char** ppOut) {
  if (pszText == nullptr || ppOut == nullptr) return -1;
  *ppOut = nullptr;
  const CUtf8Map* map = CurrentUtf8Map();
  if (map == nullptr) return -1;
  size_t count = 0;
  bool changed = false;
  for (const char* s = pszText; *s != '\0'; ++s) {
    const auto b = static_cast<unsigned char>(*s);
    if (b >= 128) {
      count += static_cast<size_t>(PackedLength(map->aToUTF8[b - 128]));
      changed = true;
    } else if (const char* e = bEscape != 0 ? Escape(*s) : nullptr) {
      count += std::strlen(e);
      changed = true;
    } else {
      ++count;
    }
  }
  auto* out = new (std::nothrow) char[count + 1];
  if (out == nullptr) return -1;
  // Nothing to replace, so the text is copied in one piece.
  if (!changed) {
    std::memcpy(out, pszText, count);
  } else {
    char* d = out;
    for (const char* s = pszText; *s != '\0'; ++s) {
      const auto b = static_cast<unsigned char>(*s);
      if (b >= 128) {
        const uint32_t packed = map->aToUTF8[b - 128];
        // The lowest byte comes first, matching the way CurrentUtf8Map packs it.
        for (int i = 0; i < PackedLength(packed); ++i) *d++ = static_cast<char>(packed >> (8 * i));
      } else if (const char* e = bEscape != 0 ? Escape(*s) : nullptr) {
        const size_t n = std::strlen(e);
        std::memcpy(d, e, n);
        d += n;
      } else {
        *d++ = *s;
      }
    }
  }
  out[count] = '\0';
  *ppOut = out;
  return static_cast<int>(count);
}

// Always escapes, so the result can go straight into an XML element. A failed conversion gives an
// empty string.
CString CCGContainer::To_UTF8(const char* pszText) {
  char* out = nullptr;
  if (ToUTF8(pszText, 1, &out) < 0) return CString();
  CString s(out);
  delete[] out;
  return s;
}

// Escapes only: bytes from 128 up are copied unchanged, without the code page conversion of
// To_UTF8.
CString CCGContainer::HandleSpecialChars(const char* pszText) {
  if (pszText == nullptr) return CString();
  std::string s;
  for (const char* p = pszText; *p != '\0'; ++p) {
    const char* e = Escape(*p);
    s += e != nullptr ? std::string(e) : std::string(1, *p);
  }
  return CString(std::move(s));
}

int CCGContainer::ReadXML_CGOBJECTFORMAT(MSXMLWrapper::CXmlNodePtr pNode, CGOBJECTFORMAT* pRec) {
  *pRec = CGOBJECTFORMAT();
  return ReadRecordXml(pNode, "CCGContainer::ReadXML_CGOBJECTFORMAT", [pRec](const CFieldReader& r) {
    CGOBJECTFORMAT& f = *pRec;
    f.Size = r.U("Size");
    // Checked before the other fields, so a record of another layout is refused at once. The other
    // record readers do the same.
    if (f.Size != CGOBJECTFORMATSIZE) r.Stop("bad CGOBJECTFORMAT format");
    // The version is kept as written, because From_XML still needs it to scale the areas and
    // characters.
    f.Version = static_cast<uint32_t>(r.S("Version"));
    f.Id = static_cast<uint32_t>(r.S("Id"));
    f.ACP = static_cast<uint32_t>(r.S("ACP"));
    f.TemplateId = r.U("TemplateId");
    r.Text("TemplateLabel", f.TemplateLabel, "too long TemplateLabel");
    f.TCIn = r.U("TCIn");
    // Not part of the XML, so it is set here rather than read.
    f.Reserved = 0;
    f.Duration = r.U("Duration");
    f.InEffectType = r.U("InEffectType");
    f.InEffectDuration = r.U("InEffectDuration");
    f.OutEffectType = r.U("OutEffectType");
    f.OutEffectDuration = r.U("OutEffectDuration");
    f.System = r.U("System");
    f.VideoResolution = r.U("VideoResolution");
    f.AspectRatio = r.U("AspectRatio");
    r.Text("PictureName", f.PictureName, "too long PictureName");
    f.PictureId = r.U("PictureId");
    r.Text("PicturePath", f.PicturePath, "too long PicturePath");
  });
}

int CCGContainer::ReadXML_CGTEXTAREAFORMAT(MSXMLWrapper::CXmlNodePtr pNode, int nVersion, CGTEXTAREAFORMAT* pRec) {
  *pRec = CGTEXTAREAFORMAT();
  return ReadRecordXml(pNode, "CCGContainer::ReadXML_CGTEXTAREAFORMAT", [pRec, nVersion](const CFieldReader& r) {
    CGTEXTAREAFORMAT& f = *pRec;
    f.Size = r.U("Size");
    if (f.Size != CGTEXTAREAFORMATSIZE) r.Stop("bad CGTEXTAREAFORMAT format");
    f.RcLeft = r.S("RcLeft");
    f.RcRight = r.S("RcRight");
    f.RcTop = r.S("RcTop");
    f.RcBottom = r.S("RcBottom");
    f.AspectRatio = r.U("AspectRatio");
    f.ScreenH = r.U("ScreenH");
    f.ScreenW = r.U("ScreenW");
    f.HRScreenH = r.U("HRScreenH");
    // Any positive number counts as on. The cast makes "-1" negative again, so it counts as off.
    f.UseBackground = static_cast<int32_t>(r.U("UseBackground")) > 0 ? 1 : 0;
    f.BackgroundColor = r.U("BackgroundColor");
    f.BackgroundOpacity = r.U("BackgroundOpacity", 100);
    f.BackgroundBorderColor = r.U("BackgroundBorderColor");
    f.BackgroundBorderSize = r.U("BackgroundBorderSize");
    f.BackgroundBorderOpacity = r.U("BackgroundBorderOpacity", 100);
    // The identifier must be a number: reading bad text as 0 would give an area a false identity.
    if (!ReadInt64(r.Raw("TextAreaId"), f.TextAreaId)) r.Stop("invalid TextAreaId");
    // Version 100 holds coordinates six times as large. The division drops the remainder towards
    // zero, so 125 becomes 20 and -5 becomes 0. ReadXML_CGCHAR scales its positions and widths the
    // same way.
    if (nVersion == 100) {
      f.RcLeft /= 6;
      f.RcTop /= 6;
      f.RcRight /= 6;
      f.RcBottom /= 6;
    }
  });
}

int CCGContainer::ReadXML_CGTYPO(MSXMLWrapper::CXmlNodePtr pNode, int /*nVersion*/, CGTYPO* pRec) {
  *pRec = CGTYPO();
  return ReadRecordXml(pNode, "CCGContainer::ReadXML_CGTYPO", [pRec](const CFieldReader& r) {
    CGTYPO& t = *pRec;
    t.Size = r.U("Size");
    if (t.Size != CGTYPOSIZE) r.Stop("bad CGTYPO format");
    const std::string a = r.Raw("Alignment");
    // The letters are not stored in alphabetical or visual order: left is 1, right is 2 and centre
    // is 3, as AlignmentText expects.
    if (a == "L" || a == "l") t.Alignment = 1;
    else if (a == "C" || a == "c") t.Alignment = 3;
    else if (a == "R" || a == "r") t.Alignment = 2;
    else r.Stop("bad Alignment value");
    t.LeftIndent = r.S("LeftIndent");
    t.RightIndent = r.S("RightIndent");
    t.LeftIndentType = r.U("LeftIndentType");
    t.LineSpacing = r.S("LineSpacing");
    t.Zl = r.U("Zl");
    t.FtSize = r.U("FtSize");
    r.Text("LfFacename", t.Font.lfFaceName, "too long facename");
    t.Font.lfItalic = r.U("LfItalic") != 0 ? 1 : 0;
    t.Font.lfWeight = r.S("LfWeight");
    t.Font.lfQuality = r.U("LfAntialiasing") != 0 ? CG_ANTIALIASED_QUALITY : 0;
    // Keeps the low 16 bits with their sign: To_XML writes -3 as 4294967293, which is cut to
    // 0xFFFD and becomes -3 again.
    t.Spacing = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(r.S("Spacing")) & 0xFFFF));
    t.TextColor = r.U("TextColor");
    t.TextOpacity = r.U("TextOpacity", 100);
    t.EdgeColor = r.U("EdgeColor");
    t.EdgeOpacity = r.U("EdgeOpacity", 100);
    t.EdgeSize = r.U("EdgeSize");
    t.ShadowColor = r.U("ShadowColor");
    t.ShadowOpacity = r.U("ShadowOpacity", 100);
    t.ShadowXOffset = r.S("ShadowXOffset");
    t.ShadowYOffset = r.S("ShadowYOffset");
    t.ShadowType = r.U("ShadowType");
    t.Underlined = r.U("Underlined");
  });
}

int CCGContainer::ReadXML_CGCHAR(MSXMLWrapper::CXmlNodePtr pNode, int nVersion, CGCHAR* pRec) {
  *pRec = CGCHAR();
  return ReadRecordXml(pNode, "CCGContainer::ReadXML_CGCHAR", [pRec, nVersion](const CFieldReader& r) {
    CGCHAR& c = *pRec;
    c.Size = r.U("Size");
    if (c.Size != CGCHARSIZE) r.Stop("bad CGCHAR format");
    // The code comes from Val alone; the readable CVal beside it is not looked at.
    c.Val = r.U("Val");
    c.X = r.S("X");
    c.Y = r.S("Y");
    c.ABCa = r.S("ABCa");
    c.ABCb = r.S("ABCb");
    c.ABCc = r.S("ABCc");
    if (nVersion == 100) {
      c.X /= 6;
      c.Y /= 6;
      c.ABCa /= 6;
      c.ABCb /= 6;
      c.ABCc /= 6;
    }
  });
}

// Builds the flat buffer from XML and returns its length. A first pass over the elements adds up
// the sizes and a second fills the records in document order. The length argument is unused: the
// parser gets just the pointer.
int CCGContainer::From_XML(const unsigned char* pXml, int /*nLength*/, unsigned char** ppBuf) {
  static constexpr const char* op = "CCGContainer::From_XML";
  if (ppBuf == nullptr) return -1;
  *ppBuf = nullptr;
  if (pXml == nullptr) return Fail(op, "no XML"), -1;
  // Owns the memory until the very end, so each early return and each exception frees it.
  std::unique_ptr<unsigned char[]> buffer;
  try {
    MSXMLWrapper::CXml xml;
    if (!xml.LoadXml(reinterpret_cast<const char*>(pXml))) {
      Fail(op, "Error loading xml: " + xml.GetLastError() + "\r\n");
      return -1;
    }
    MSXMLWrapper::CXmlNodePtr root = xml.GetRootNode();
    if (!root || root->IsNull() || root->GetNodeName() != "CGOBJECT") {
      Fail(op, "Expecting <CGOBJECT> main tag");
      return -1;
    }
    MSXMLWrapper::CXmlNodePtr format = root->SelectSingleNode("CGOBJECTFORMAT");
    if (!format || format->IsNull()) {
      Fail(op, "Missing CGOBJECTFORMAT tag");
      return -1;
    }
    MSXMLWrapper::CXmlNodeListPtr areas = root->SelectNodes("CGTEXTAREA");
    // Both passes walk the same children.
    auto eachChild = [&](auto onChild) {
      for (int i = 0; i < areas->GetLength(); ++i) {
        MSXMLWrapper::CXmlNodePtr area = areas->GetItem(i);
        if (!area || area->IsNull()) return Fail(op, "Get CGTEXTAREA"), false;
        MSXMLWrapper::CXmlNodeListPtr children = area->GetChildNodes();
        for (int j = 0; j < children->GetLength(); ++j) {
          MSXMLWrapper::CXmlNodePtr child = children->GetItem(j);
          if (!child || child->IsNull()) return Fail(op, "Get a child"), false;
          if (!onChild(std::move(child))) return false;
        }
      }
      return true;
    };
    int64_t total = CGOBJECTFORMATSIZE;
    if (!eachChild([&](MSXMLWrapper::CXmlNodePtr child) {
          const std::string name = child->GetNodeName();
          // An unknown tag adds nothing here; the second pass refuses it.
          total += name == "CGCHAR" ? CGCHARSIZE : name == "CGTYPO" ? CGTYPOSIZE
                 : name == "CGTEXTAREAFORMAT" ? CGTEXTAREAFORMATSIZE : 0;
          // Keeps the size, including the 8 spare bytes, within a positive int, since the length
          // is returned as one.
          return total <= 0x7FFFFFF0;
        })) {
      if (total > 0x7FFFFFF0) Fail(op, "too large");
      return -1;
    }
    buffer.reset(new (std::nothrow) unsigned char[static_cast<size_t>(total) + 8]());
    if (!buffer) return Fail(op, "alloc buffer"), -1;

    CGOBJECTFORMAT objectFormat;
    if (ReadXML_CGOBJECTFORMAT(std::move(format), &objectFormat) < 0) {
      Fail(op, "read CGOBECTFORMAT");
      return -1;
    }
    // Taken before the version is replaced at the end: the readers need the version the XML was
    // written in.
    const int nVersion = static_cast<int32_t>(objectFormat.Version);
    // The XML carries no character set per style, so the one that belongs to the object's code
    // page is given to each of them.
    const auto charset = static_cast<uint8_t>(CCharGen::GetCharset(static_cast<int32_t>(objectFormat.ACP)));
    int64_t off = CGOBJECTFORMATSIZE;
    if (!eachChild([&](MSXMLWrapper::CXmlNodePtr child) {
          const std::string name = child->GetNodeName();
          // There is room for the record because the first pass counted the same size for this
          // tag.
          unsigned char* at = buffer.get() + off;
          if (name == "CGCHAR") {
            CGCHAR c;
            if (ReadXML_CGCHAR(std::move(child), nVersion, &c) < 0) return Fail(op, "read CGCHAR"), false;
            cgrec::Write(c, at);
            off += CGCHARSIZE;
          } else if (name == "CGTYPO") {
            CGTYPO t;
            if (ReadXML_CGTYPO(std::move(child), nVersion, &t) < 0) return Fail(op, "read CGTYPO"), false;
            t.Font.lfCharSet = charset;
            cgrec::Write(t, at);
            off += CGTYPOSIZE;
          } else if (name == "CGTEXTAREAFORMAT") {
            CGTEXTAREAFORMAT f;
            if (ReadXML_CGTEXTAREAFORMAT(std::move(child), nVersion, &f) < 0) {
              return Fail(op, "read CGTEXTAREAFORMAT"), false;
            }
            cgrec::Write(f, at);
            off += CGTEXTAREAFORMATSIZE;
          } else {
            return Fail(op, "unexpected tag"), false;
          }
          return true;
        })) {
      cglog::Debug(kSource, op, Format("delete pointer = %p", static_cast<void*>(buffer.get())));
      return -1;
    }
    // The coordinates have been converted by now, so the buffer is marked as current. Keeping 100
    // would have a later reader scale them a second time.
    objectFormat.Version = CGCURRENTVERSION;
    cgrec::Write(objectFormat, buffer.get());
    *ppBuf = buffer.release();
    return static_cast<int>(total);
  } catch (...) {
    // Also catches failures thrown by the XML library and by memory allocation, so the caller sees
    // only -1.
    Fail(op, "cannot load XML for CG");
    return -1;
  }
}

// Writes a record buffer as XML and returns the text length without the terminator; the caller
// frees the text with delete[]. A buffer holding just the object format gives a CGOBJECT without
// areas.
int CCGContainer::To_XML(const unsigned char* pBuf, int nLength, char** ppXml) {
  static constexpr const char* op = "CCGContainer::To_XML";
  if (ppXml == nullptr) return -1;
  *ppXml = nullptr;
  if (pBuf == nullptr || nLength < static_cast<int>(CGOBJECTFORMATSIZE)) {
    Fail(op, "CGOBJECTFORMAT not present");
    return -1;
  }
  CGOBJECTFORMAT f;
  cgrec::Read(pBuf, f);
  std::string xml = Format(
      "<CGOBJECT><CGOBJECTFORMAT><Size>%u</Size><Version>%u</Version><Id>%u</Id><ACP>%u</ACP><TemplateId>%u</"
      "TemplateId><TemplateLabel>%s</TemplateLabel><TCIn>%u</TCIn><Duration>%u</Duration><InEffectType>%u</"
      "InEffectType><InEffectDuration>%u</InEffectDuration><OutEffectType>%u</OutEffectType><OutEffectDuration>%u</"
      "OutEffectDuration><System>%u</System><VideoResolution>%u</VideoResolution><AspectRatio>%u</AspectRatio><"
      "PictureName>%s</PictureName><PictureId>%u</PictureId><PicturePath>%s</PicturePath></CGOBJECTFORMAT>",
      f.Size, f.Version, f.Id, f.ACP, f.TemplateId, FieldUtf8(f.TemplateLabel).GetString(), f.TCIn, f.Duration,
      f.InEffectType, f.InEffectDuration, f.OutEffectType, f.OutEffectDuration, f.System, f.VideoResolution,
      f.AspectRatio, FieldUtf8(f.PictureName).GetString(), f.PictureId, FieldUtf8(f.PicturePath).GetString());

  const int64_t len = nLength;
  int64_t off = CGOBJECTFORMATSIZE;
  // Gives 0 when fewer than four bytes are left. That matches no record size, so a cut-off tail
  // ends in an error instead of a read past the end.
  auto sizeAt = [&](int64_t at) -> uint32_t { return at + 4 <= len ? cgrec::GetU32(pBuf + at) : 0; };
  auto fits = [&](uint32_t size) { return off + size <= len; };
  while (off < len) {
    if (sizeAt(off) != CGTEXTAREAFORMATSIZE || !fits(CGTEXTAREAFORMATSIZE)) {
      Fail(op, Format("no text-area format at offset %" PRId64, off));
      return -1;
    }
    CGTEXTAREAFORMAT a;
    cgrec::Read(pBuf + off, a);
    off += CGTEXTAREAFORMATSIZE;
    xml += Format(
        "<CGTEXTAREA><CGTEXTAREAFORMAT><Size>%u</Size><RcLeft>%d</RcLeft><RcRight>%d</RcRight><RcTop>%d</"
        "RcTop><RcBottom>%d</RcBottom><AspectRatio>%u</AspectRatio><ScreenH>%u</ScreenH><ScreenW>%u</"
        "ScreenW><HRScreenH>%u</HRScreenH><UseBackground>%u</UseBackground><BackgroundColor>%u</"
        "BackgroundColor><BackgroundOpacity>%u</BackgroundOpacity><BackgroundBorderColor>%u</"
        "BackgroundBorderColor><BackgroundBorderSize>%u</BackgroundBorderSize><BackgroundBorderOpacity>%u</"
        "BackgroundBorderOpacity><TextAreaId>%" PRId64 "</TextAreaId></CGTEXTAREAFORMAT>",
        a.Size, a.RcLeft, a.RcRight, a.RcTop, a.RcBottom, a.AspectRatio, a.ScreenH, a.ScreenW, a.HRScreenH,
        a.UseBackground, a.BackgroundColor, a.BackgroundOpacity, a.BackgroundBorderColor, a.BackgroundBorderSize,
        a.BackgroundBorderOpacity, a.TextAreaId);
    while (off < len) {
      const uint32_t size = sizeAt(off);
      // The next area begins here; leaving the offset alone lets the outer loop close this element
      // and open the new one.
      if (size == CGTEXTAREAFORMATSIZE) break;
      if ((size != CGTYPOSIZE && size != CGCHARSIZE) || !fits(size)) {
        Fail(op, Format("bad record at offset %" PRId64, off));
        return -1;
      }
      if (size == CGTYPOSIZE) {
        CGTYPO t;
        cgrec::Read(pBuf + off, t);
        // The indents, line spacing, weight and spacing are signed but written as unsigned
        // numbers; ReadSigned restores the sign by wrapping.
        xml += Format(
            "<CGTYPO><Size>%u</Size><Alignment>%s</Alignment><LeftIndent>%u</LeftIndent><RightIndent>%u</"
            "RightIndent><LeftIndentType>%u</LeftIndentType><LineSpacing>%u</LineSpacing><Zl>%u</Zl><FtSize>%u</"
            "FtSize><LfFacename>%s</LfFacename><LfItalic>%u</LfItalic><LfWeight>%u</LfWeight><LfAntialiasing>%u</"
            "LfAntialiasing><Spacing>%u</Spacing><TextColor>%u</TextColor><TextOpacity>%u</TextOpacity><EdgeColor>%u</"
            "EdgeColor><EdgeOpacity>%u</EdgeOpacity><EdgeSize>%u</EdgeSize><ShadowColor>%u</ShadowColor><"
            "ShadowOpacity>%u</ShadowOpacity><ShadowXOffset>%d</ShadowXOffset><ShadowYOffset>%d</"
            "ShadowYOffset><ShadowType>%u</ShadowType><Underlined>%u</Underlined></CGTYPO>",
            t.Size, AlignmentText(t.Alignment), static_cast<uint32_t>(t.LeftIndent),
            static_cast<uint32_t>(t.RightIndent), t.LeftIndentType, static_cast<uint32_t>(t.LineSpacing), t.Zl,
            t.FtSize, FieldUtf8(t.Font.lfFaceName).GetString(), t.Font.lfItalic != 0 ? 1u : 0u,
            static_cast<uint32_t>(t.Font.lfWeight), t.Font.lfQuality == CG_ANTIALIASED_QUALITY ? 1u : 0u,
            static_cast<uint32_t>(static_cast<int32_t>(t.Spacing)), t.TextColor, t.TextOpacity, t.EdgeColor,
            t.EdgeOpacity, t.EdgeSize, t.ShadowColor, t.ShadowOpacity, t.ShadowXOffset, t.ShadowYOffset,
            t.ShadowType, t.Underlined);
      } else {
        CGCHAR c;
        cgrec::Read(pBuf + off, c);
        xml += Format(
            "<CGCHAR><Size>%u</Size><CVal>%s</CVal><Val>%u</Val><X>%d</X><Y>%d</Y><ABCa>%d</ABCa><ABCb>%d</"
            "ABCb><ABCc>%d</ABCc></CGCHAR>",
            c.Size, ReadableVal(c.Val).c_str(), c.Val, c.X, c.Y, c.ABCa, c.ABCb, c.ABCc);
      }
      off += size;
    }
    xml += "</CGTEXTAREA>";
  }
  xml += "</CGOBJECT>";
  auto* out = new (std::nothrow) char[xml.size() + 1];
  if (out == nullptr) return Fail(op, "alloc result"), -1;
  // The extra byte copies the terminator along with the text.
  std::memcpy(out, xml.c_str(), xml.size() + 1);
  *ppXml = out;
  return static_cast<int>(xml.size());
}
