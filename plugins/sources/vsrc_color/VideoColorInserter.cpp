/*
 * Answers timecodes with one of two ready-made targets holding a single colour; no picture is made
 * per request. Open reads the options and the colour, builds the picture in a local frame, then
 * takes m_lock and stores it as a whole frame in the first target or as one field in each.
 * LockVideoTarget and LockRange return with m_lock still held, so each successful call needs its
 * matching unlock. Positions and durations are counted in fields, and a duration of 0 means
 * endless.
 */
#include "plugins/sources/vsrc_color/VideoColorInserter.h"

#include <charconv>
#include <cstring>
#include <sstream>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

// The whole text must be the number: an empty text, "12x", a leading blank or a value too large
// for T fails and leaves out untouched. Unsigned types also refuse a minus sign.
template <typename T>
bool ParseWhole(const std::string& text, T& out) {
  T value{};
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = value;
  return true;
}

// A picture dimension MemAlloc and the field split accept: even, 2 to 8192.
bool ParseDimension(const std::string& text, uint16_t& out) {
  uint16_t v = 0;
  // Reading into 16 bits makes 65537 fail as out of range instead of wrapping to 1.
  if (!ParseWhole(text, v) || v < 2 || v > 8192 || v % 2 != 0) return false;
  out = v;
  return true;
}

}  // namespace

bool ColorPictureSettings::Read(const char* options) {
  if (options == nullptr) return true;
  // Cut in a copy: the caller's text is left as it was.
  std::vector<std::string> tokens;
  const std::string text(options);
  size_t start = 0;
  // The <= lets a text that is empty or ends in a blank give a last, empty token. Double blanks
  // also give empty tokens: in "--width  720" the value is the empty one, which fails, and "720"
  // is then passed over as an unknown name.
  while (start <= text.size()) {
    const size_t blank = text.find(' ', start);
    const size_t end = blank == std::string::npos ? text.size() : blank;
    tokens.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  bool ok = true;
  // Moves the caller's index, so a value is not read again as a name. It takes whatever follows:
  // "--width --progressive" uses up the second name as a bad width. At the end of the text it
  // gives null, which leaves the setting without counting as an error.
  auto next = [&](size_t& i) -> const std::string* { return i + 1 < tokens.size() ? &tokens[++i] : nullptr; };
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "--width" || t == "--height") {
      uint16_t& target = t == "--width" ? width : height;
      // The parse stands before "&& ok" so that it still runs after an earlier value has failed.
      if (const std::string* v = next(i)) ok = ParseDimension(*v, target) && ok;
    } else if (t.rfind("--outputwidth=", 0) == 0) {
      // The offsets 14, 15 and 17 used here and below are the lengths of the names with their "=".
      // Both spellings write the same fields, so the last one in the text wins.
      ok = ParseDimension(t.substr(14), width) && ok;
    } else if (t.rfind("--outputheight=", 0) == 0) {
      ok = ParseDimension(t.substr(15), height) && ok;
    } else if (t == "--progressive") {
      progressive = true;
    } else if (t.rfind("--outputScantype=", 0) == 0) {
      if (t.substr(17) == "p") progressive = true;
    } else if (t == "--videosys") {
      if (const std::string* v = next(i)) {
        int vs = 0;
        // The range is checked before the cast, so no number outside 1 to 9 becomes a VideoSystem.
        const bool good = ParseWhole(*v, vs) && vs >= 1 && vs <= 9;
        if (good) videoSystem = static_cast<VrkTbx::VideoSystem>(vs);
        ok = good && ok;
      }
    } else if (t == "--duration") {
      if (const std::string* v = next(i)) ok = ParseWhole(*v, duration) && ok;
    } else if (t == "--TCIn") {
      if (const std::string* v = next(i)) ok = ParseWhole(*v, inPoint) && ok;
    }
  }
  return ok;
}

ColorSpec ColorSpec::FromPath(const char* path) {
  ColorSpec spec;
  if (path == nullptr) return spec;
  std::string text(path);
  for (char& c : text)
    if (c == '_') c = ' ';
  // Cutting at the last separator leaves only the file name: "/x/RGB_255_0_16" becomes "RGB 255 0
  // 16".
  const size_t slash = text.find_last_of("/\\");
  if (slash != std::string::npos) text.erase(0, slash + 1);
  std::istringstream words(text);
  std::string kind;
  words >> kind;
  if (kind != "RGB" && kind != "YUV") return spec;
  for (uint8_t& v : spec.v) {
    std::string word;
    int value = -1;
    // Read as int so that 256 or -1 is seen as out of range instead of wrapping. Any failure
    // returns a fresh spec, dropping components already stored: "RGB_10_20" gives kNone, and so
    // does "RGB_1_2_3.bmp" because of its last word. Words after the third value are not looked
    // at.
    if (!(words >> word) || !ParseWhole(word, value) || value < 0 || value > 255) return ColorSpec();
    v = static_cast<uint8_t>(value);
  }
  spec.kind = kind == "RGB" ? kRgb : kYuv;
  return spec;
}

CVideoColorInserter::CVideoColorInserter(std::string creationText)
    : m_first(new CVideoFrameInfos()), m_second(new CVideoFrameInfos()) {
  m_text = std::move(creationText);
}

CVideoColorInserter::~CVideoColorInserter() = default;

// The video system is kept only in the first target's infos, so that target must be described even
// when the second one is handed out.
VrkTbx::VideoSystem CVideoColorInserter::System() const {
  return VrkTbx::ClampVideoSystem(m_first.GetInfos()->frameRateCode);
}

int CVideoColorInserter::GetVideoSystem() { return System(); }

uint32_t CVideoColorInserter::EndField() const {
  // For PAL half a day is 50 x 43,200 = 2,160,000 fields.
  return m_inPoint + (m_duration != 0 ? m_duration : TcGetFieldsPerDay(System()) / 2);
}

double CVideoColorInserter::GetDuration() {
  const uint32_t fields = m_duration != 0 ? m_duration : TcGetFieldsPerDay(System()) / 2;
  return fields * TcGetFieldDuration(System()) * 1000.0;
}

bool CVideoColorInserter::Open(const char* path, const char* options) {
  ColorPictureSettings settings;
  // An unusable value is not fatal: it keeps its default, the other settings still apply, and Open
  // goes on.
  if (!settings.Read(options)) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t CVideoColorInserter::Open - unusable picture setting in ["
                                     << (options != nullptr ? options : "") << "], kept the defaults");
  }
  // The same number goes to the RGB conversion and into the infos, so the picture and its
  // description agree.
  const int matrix = settings.width <= 720 ? 5 : 1;
  CYUVFrame picture;
  if (picture.MemAlloc(settings.width, settings.height, 2, fourcc::YYUV) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoColorInserter::Open - cannot allocate " << settings.width << "x"
                                                                                         << settings.height);
  }
  picture.progressive = settings.progressive ? 1 : 0;
  CImageProcessor processor;
  const ColorSpec color = ColorSpec::FromPath(path);
  if (color.kind == ColorSpec::kRgb) {
    processor.FillWithRGBColor(&picture, color.v[0], color.v[1], color.v[2], matrix);
  } else if (color.kind == ColorSpec::kYuv) {
    processor.FillWithYUVColor(&picture, color.v[0], color.v[1], color.v[2]);
  } else {
    // No colour named: black rather than whatever the memory held.
    processor.FillWithYUVColor(&picture, 16, 128, 128);
  }

  // The picture was built without the lock, so readers wait only for the copying. A target in use
  // keeps m_lock held, so an Open on another thread waits here until it is given back.
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_duration = settings.duration;
  m_inPoint = settings.inPoint;
  m_fields = !settings.progressive;
  // Reset comes first so that nothing from an earlier Open stays in the infos. The identity is 3
  // for a whole frame, 1 and 2 for the first and second field.
  auto describe = [&](CVideoTarget& target, int identity) {
    CVideoFrameInfos* infos = target.GetInfos();
    infos->Reset();
    infos->chromaFormat = 2;
    infos->aspectCode = 2;
    infos->frameRateCode = static_cast<uint8_t>(settings.videoSystem);
    infos->matrixCoefficients = matrix;
    infos->pictureStructure = identity;
    target.ResetTimeCodes();
  };
  if (settings.progressive) {
    m_first.GetFrame()->CopyFrom(&picture);
    describe(m_first, 3);
    // A progressive picture lives in the first target alone; the second is emptied so that it does
    // not keep a field from an earlier Open.
    m_second.Reset();
    describe(m_second, 3);
  } else {
    processor.PrepareTargetAndConvert(&picture, m_first.GetFrame(), fourcc::YYUV, 0x31);
    processor.PrepareTargetAndConvert(&picture, m_second.GetFrame(), fourcc::YYUV, 0x32);
    describe(m_first, 1);
    describe(m_second, 2);
  }
  // Set last and under the lock, so no reader is handed a half-filled target.
  m_ready = true;
  return true;
}

// Waits for a target still in use on another thread. The in point and duration stay, so IsEof and
// IsBof go on answering from the last Open.
void CVideoColorInserter::Close() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_first.Reset();
  m_second.Reset();
  m_ready = false;
}

bool CVideoColorInserter::IsEof(const CTimeCode* tc) {
  if (tc == nullptr || !tc->IsValid() || m_duration == 0) return false;
  // The end is exclusive: with an in point of 100 and a duration of 8, field 107 is the last one
  // answered and 108 is the end.
  return tc->GetFieldCount() >= m_inPoint + m_duration;
}

bool CVideoColorInserter::IsBof(const CTimeCode* tc) {
  // Only the in point itself counts as the beginning; an earlier timecode does not.
  return tc != nullptr && tc->IsValid() && tc->GetFieldCount() == m_inPoint;
}

int CVideoColorInserter::GotoStart(CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (reached != nullptr) *reached = At(m_inPoint);
  return 0;
}

int CVideoColorInserter::GotoEnd(CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  // Gives the first field after the end. With a duration set, LockVideoTarget returns null for
  // that very timecode.
  if (reached != nullptr) *reached = At(EndField());
  return 0;
}

int CVideoColorInserter::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  // Any timecode is accepted without a range check; a null wish gives a default timecode.
  if (reached != nullptr) *reached = wanted != nullptr ? *wanted : CTimeCode();
  return 0;
}

CVideoTarget* CVideoColorInserter::LockVideoTarget(const CTimeCode* tc, int) {
  // Locked by hand because the lock must outlast the call. Each failing path releases it here, so
  // a caller that got null must not unlock.
  m_lock.Lock();
  if (!m_ready || tc == nullptr || !tc->IsValid() || IsEof(tc)) {
    m_lock.Unlock();
    return nullptr;
  }
  // Progressive pictures use the first target for both fields of a frame.
  CVideoTarget* target = m_fields && tc->IsSecondField() ? &m_second : &m_first;
  // The target is shared between requests, so its timecodes hold only until the caller unlocks.
  target->timeCode = *tc;
  target->secondTimeCode = *tc;
  target->thirdTimeCode = *tc;
  return target;
}

bool CVideoColorInserter::LockRange(CTimeCode* first, CTimeCode* last, char*, const CTimeCode*) {
  // Stays locked until UnlockRange, even when both pointers are null or nothing is open, as the
  // answer is true in those cases too. The last timecode is the exclusive end.
  m_lock.Lock();
  if (first != nullptr) *first = At(m_inPoint);
  if (last != nullptr) *last = At(EndField());
  return true;
}
