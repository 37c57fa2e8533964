/*
 * Serves a still picture, a numbered sequence of pictures or a movie as video frames asked for by
 * timecode. Open reads the options, settles the picture type and loads the first picture through
 * Load, which branches to the RGB, raw or movie route. These routes fill m_work, and Deliver
 * converts it into m_first and, for two-field output, m_second. LockVideoTarget turns a timecode
 * into a picture number, loads that picture if it is not the current one and hands out one of the
 * two targets. m_lock guards the targets, and LockVideoTarget and LockRange return with it held.
 * Positions are counted in fields, but duration, leadIn and leadOut in frames.
 */
#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace qvn::stills;
using Opt = CAVSourceHelper::OutputOptions;

namespace {

// The whole token must be a number: "12a" fails and leaves out as it was. "-5" is read here and
// refused by the range test of the caller.
bool ReadNumber(const std::string& text, long long& out) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end) return false;
  out = v;
  return true;
}

std::vector<std::string> SplitAtSpaces(const std::string& text) {
  std::vector<std::string> tokens;
  std::istringstream in(text);
  std::string t;
  while (in >> t) tokens.push_back(t);
  return tokens;
}

// Compares only the first n characters, so longer tokens with the same start match too. The casts
// are needed because tolower is undefined for negative char values.
bool SameNoCase(const std::string& a, const char* b, size_t n) {
  if (a.size() < n || std::strlen(b) < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// 43200000 ms, the length given to a source without a duration.
constexpr int kHalfDayMs = 12 * 3600 * 1000;

}  // namespace

void BitmapOptions::Read(const char* text) {
  *this = BitmapOptions();
  if (text == nullptr) return;
  const std::vector<std::string> tokens = SplitAtSpaces(text);
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    // Takes the following token as the value and skips it only when it is a number from 0 to
    // 0x7FFFFFFF. In "--width --height 576" the width keeps its default and "--height" is still
    // read as an option.
    auto number = [&](auto& target) {
      long long v = 0;
      if (i + 1 < tokens.size() && ReadNumber(tokens[i + 1], v) && v >= 0 && v <= 0x7FFFFFFF) {
        target = static_cast<std::remove_reference_t<decltype(target)>>(v);
        ++i;
      }
    };
    if (t == "--width") number(width);
    else if (t == "--height") number(height);
    else if (t == "--progressive") progressive = true;
    else if (t == "--sequence") sequence = true;
    else if (t == "--duration") number(duration);
    else if (t == "--GBIn") number(leadIn);
    else if (t == "--GBOut") number(leadOut);
    else if (t == "--key") key = true;
    else if (t.compare(0, 8, "--system") == 0 && t.size() >= 8) {
      // The number goes into a copy, so system keeps its value when ClampVideoSystem answers
      // VS_NONE.
      int vs = system;
      number(vs);
      if (VrkTbx::ClampVideoSystem(vs) != VrkTbx::VS_NONE) system = vs;
    } else if (SameNoCase(t, "--TCIn", 6)) {
      // This value is a field count: it is compared with GetFieldCount and used to build timecodes
      // without any scaling.
      number(tcIn);
    }
  }
}

// Splits a path around its last group of digits before the extension. "/clips/shot0012.tga" gives
// folder "/clips/", prefix "shot", digits 4, first 12 and suffix ".tga". Without a digit there it
// answers false, with folder and suffix already set.
bool StillSequence::Parse(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const size_t stem = dot == std::string::npos ? name.size() : dot;
  suffix = name.substr(stem);
  // Walks back over at most 6 digits, which also keeps std::stoul below from overflowing. In
  // "a12345678.png" the number is 345678 and "a12" is the prefix.
  size_t begin = stem;
  while (begin > 0 && stem - begin < 6 && std::isdigit(static_cast<unsigned char>(name[begin - 1]))) --begin;
  digits = static_cast<int>(stem - begin);
  if (digits == 0) return false;
  prefix = name.substr(0, begin);
  first = static_cast<uint32_t>(std::stoul(name.substr(begin, digits)));
  return true;
}

// Pads with zeros to the width found by Parse: 12 with 4 digits gives "0012". A number with more
// digits is written in full, so 100 with 2 digits gives "100".
std::string StillSequence::NameOf(uint32_t number) const {
  std::string n = std::to_string(number);
  if (n.size() < static_cast<size_t>(digits)) n.insert(0, static_cast<size_t>(digits) - n.size(), '0');
  return folder + prefix + n + suffix;
}

// Tells how many matching names have a number of at least first. It does not look for gaps, so the
// result is no proof that the numbers are consecutive.
uint32_t StillSequence::Count() const {
  namespace fs = std::filesystem;
  // With the error code overloads a missing or unreadable folder ends the loop instead of
  // throwing, and Open then sees a count of 0 if nothing was found before.
  std::error_code ec;
  uint32_t count = 0;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Requires at least one character between prefix and suffix, which also keeps the lengths in
    // the substr call below from wrapping.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // Only names with exactly as many digits as the first file count: with 4 digits, 0999 does and
    // 10000 does not.
    if (middle.size() != static_cast<size_t>(digits) || middle.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (std::stoul(middle) >= first) ++count;
  }
  return count;
}

CVideoBitmapSource::CVideoBitmapSource(std::string creationText)
    : m_first(new CVideoFrameInfos()), m_second(new CVideoFrameInfos()), m_work(new CVideoFrameInfos()) {
  m_text = std::move(creationText);
}

CVideoBitmapSource::~CVideoBitmapSource() = default;

int CVideoBitmapSource::FieldsPerFrame() const { return CTimeCode(0, System()).GetFieldsPerFrame(); }

// An explicit scan option wins over the progressive flag, and its value 0 asks for two fields.
// LoadRaw may change the flag, so the answer can differ after a raw file is loaded.
bool CVideoBitmapSource::TwoFields() const {
  const int32_t scan = m_helper.ownOptions[Opt::kScan];
  if (scan == CAVSourceHelper::kUnset) return !m_options.progressive;
  return scan == 0;
}

// The length in fields, without tcIn; 0 means no fixed end. A lead-in of 10, a duration of 100 and
// a lead-out of 5 make 115 frames, or 230 at two fields per frame.
uint32_t CVideoBitmapSource::EndCount() const {
  if (m_options.duration == 0) return 0;
  const uint32_t total = static_cast<uint32_t>(m_options.leadIn) + m_options.duration + m_options.leadOut;
  return total * static_cast<uint32_t>(FieldsPerFrame());
}

bool CVideoBitmapSource::Open(const char* path, const char* options) {
  {
    // The inner block releases the lock before the loading below, where the loaders take it
    // themselves.
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    m_helper.optionTexts.clear();
    m_helper.ownOptions = Opt();
    ParseOptionText(options, &m_helper.optionTexts);
    ReadOutputOptions(m_helper.optionTexts, m_helper.ownOptions);
    m_options.Read(options);
    // Zero lets the next RGB picture set the byte size that later ones must match.
    m_workBytes = 0;
    m_loaded = false;
    m_lastLoadOk = true;
    m_count = 0;
    m_first.Reset();
    m_second.Reset();
  }
  const std::string file = path != nullptr ? path : "";
  const size_t dot = file.rfind('.');
  // Only the lower-case extension selects the movie route.
  if (dot != std::string::npos && file.compare(dot + 1, std::string::npos, "mov") == 0) {
    m_type = kStillMovie;
    return OpenMovie(file);
  }
  if (m_options.sequence) {
    if (!m_sequence.Parse(file)) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - no sequence number in " << file);
      return false;
    }
    m_count = m_sequence.Count();
    if (m_count == 0) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - no file of the sequence " << file);
      return false;
    }
    const std::string firstFile = m_count == 1 ? file : m_sequence.NameOf(m_sequence.first);
    // The type is settled once from the first file and used for every later picture of the
    // sequence.
    m_type = StillTypeByName(firstFile);
    if (m_type == kStillUnknown) {
      std::vector<uint8_t> head;
      // The result needs no test: when the file cannot be opened, head stays empty and the type
      // remains unknown.
      ReadWholeFile(firstFile, head, 16);
      m_type = StillTypeBySignature(head);
    }
    if (m_type == kStillUnknown) return false;
    // Recorded before the load, so the first LockVideoTarget for this number reuses the picture
    // instead of reading it again.
    m_loadedNumber = m_sequence.first;
    return Load(m_type, firstFile) == 0;
  }
  m_type = StillTypeByName(file);
  if (m_type == kStillUnknown) {
    std::vector<uint8_t> head;
    ReadWholeFile(file, head, 16);
    m_type = StillTypeBySignature(head);
  }
  return Load(m_type, file) == 0;
}

bool CVideoBitmapSource::OpenMovie(const std::string& path) {
  m_movie = std::make_unique<CQTRLEVideoReader>();
  const int32_t rc = m_movie->OpenMovie(path);
  if (rc != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - cannot read the movie " << path << " (" << rc
                                                                                            << ")");
    m_movie.reset();
    return false;
  }
  uint32_t in = 0;
  uint32_t out = 0;
  int32_t system = 0;
  m_movie->GetInOut(&in, &out, &system);
  // The movie's own range replaces any duration from the options. The comparison keeps the
  // unsigned difference from wrapping when out is not after in.
  m_options.duration = static_cast<int>(out > in ? out - in : 0);
  // A range from 500 to 700 gives 100 for a system below 6 and 200 otherwise.
  if (m_options.system < 6) m_options.duration /= 2;
  // The sequence flag makes LockVideoTarget call Load whenever the number changes. The file name
  // it builds plays no part, because a movie is read through m_movie.
  m_options.sequence = true;
  m_sequence = StillSequence();
  m_loadedNumber = 0;
  return Load(kStillMovie, path) == 0;
}

// Takes the frame that GetNextData delivers next. The number wanted by LockVideoTarget does not
// reach this method, so a change of number means one more read, not a seek.
int CVideoBitmapSource::LoadMovieFrame() {
  if (!m_movie) return -1;
  uint8_t* picture = nullptr;
  uint32_t size = 0;
  double time = 0;
  const int32_t rc = m_movie->GetNextData(&picture, 8294400, &size, &time);
  if (rc != 0) return rc;
  const int width = m_movie->Width();
  const int height = m_movie->Height();
  const int matrix = width < 721 ? 5 : 1;
  // The reader's picture is the base of its next delta frame: it is read
  // in place, or copied when the key or an odd width must change it.
  if (!m_options.key && (width & 1) == 0 && size >= static_cast<uint64_t>(width) * height * 4)
    return ConvertPixels(picture, width, height, matrix);
  StillPicture frame;
  frame.width = width;
  frame.height = height;
  frame.fourChannels = true;
  frame.bgra.assign(picture, picture + size);
  if (m_options.key) AlphaToGrey(frame);
  return ConvertRgb(frame, matrix);
}

// The one place that records the outcome of a load. LockVideoTarget consults m_lastLoadOk before
// it reuses a picture; m_loadedNumber is left to the callers.
int CVideoBitmapSource::Load(StillType type, const std::string& path) {
  int rc = 0;
  switch (type) {
    case kStillMovie: rc = LoadMovieFrame(); break;
    case kStillRawYuv8:
    case kStillRawUvy16:
    case kStillRawYyuv:
    case kStillRawYy2f:
    case kStillRawYu2f: rc = LoadRaw(type, path); break;
    case kStillUnknown:
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - picture type of " << path << " not recognised");
      rc = 1;
      break;
    default: rc = LoadRgb(type, path); break;
  }
  m_lastResult = rc;
  m_lastLoadOk = rc == 0;
  return rc;
}

int CVideoBitmapSource::LoadRgb(StillType type, const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open failed to open " << path);
    return type == kStillJpeg || type == kStillBmp ? 1 : -1;
  }
  StillPicture picture;
  const int rc = DecodeStill(type, bytes, picture);
  if (rc != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - " << picture.error << " : " << path);
    return rc;
  }
  const size_t bytesNeeded = picture.bgra.size();
  // Every picture since Open must have as many bytes as the first one decoded; the comparison is
  // of bytes, not of sides. The error code depends on the type.
  if (m_workBytes != 0 && m_workBytes != bytesNeeded) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - Invalid Buffer Size !! [ input frame resolution "
                                  "changed ? ].");
    return type == kStillBmp ? 2 : -15;
  }
  m_workBytes = bytesNeeded;
  // The key replaces colour by alpha, so types without a real alpha are left out. A PNG without
  // one was filled with 255 and would turn plain white.
  const bool keyed = m_options.key && type != kStillBmp && type != kStillJpeg &&
                     (type != kStillPng || picture.fourChannels);
  if (keyed) AlphaToGrey(picture);
  // The matrix follows the width before an odd column is dropped: 721 selects 1, although 720
  // columns are converted.
  return ConvertRgb(picture, picture.width < 721 ? 5 : 1);
}

int CVideoBitmapSource::ConvertRgb(StillPicture& picture, int matrix) {
  // The conversion takes pixel pairs: an odd width loses its last column.
  int width = picture.width & ~1;
  if (width != picture.width) {
    for (int y = 0; y < picture.height; ++y)
      std::memmove(picture.bgra.data() + static_cast<size_t>(y) * width * 4,
                   picture.bgra.data() + static_cast<size_t>(y) * picture.width * 4, static_cast<size_t>(width) * 4);
  }
  return ConvertPixels(picture.bgra.data(), width, picture.height, matrix);
}

int CVideoBitmapSource::ConvertPixels(const uint8_t* bgra, int width, int height, int matrix) {
  // Both sides have to fit in 16 bits, and a picture one pixel wide arrives here with width 0.
  if (width == 0 || width > 0xFFFF || height > 0xFFFF) return -1;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  // If either output side is unset, both are chosen from this picture and stored, so later
  // pictures keep the same output size until Open resets the options. A 352 x 288 picture keeps
  // its size, 720 x 576 with system 3 gives 720 x 576, and 1280 x 720 gives 1280 x 720 when
  // progressive but 1920 x 1080 otherwise.
  if (!m_helper.ownOptions.IsSet(Opt::kWidth) || !m_helper.ownOptions.IsSet(Opt::kHeight)) {
    int w = 1920;
    int h = 1080;
    if (width <= 360) {
      w = width;
      h = height;
    } else if (height < 720) {
      w = 720;
      h = m_options.system == 3 ? 576 : 480;
    } else if (m_options.progressive && height < 1080) {
      w = 1280;
      h = 720;
    }
    m_helper.ownOptions[Opt::kWidth] = w;
    m_helper.ownOptions[Opt::kHeight] = h;
  }
  CVideoFrameInfos* infos = m_work.GetInfos();
  infos->Reset();
  infos->aspectCode = 2;
  infos->chromaFormat = 2;
  infos->frameRateCode = static_cast<uint8_t>(m_options.system);
  infos->matrixCoefficients = matrix;
  // LockVideoTarget treats the value 3 in the infos of m_first as a whole frame, which then serves
  // both fields.
  infos->pictureStructure = 3;
  CImageProcessor processor;
  const uint32_t k = 0x1000000;
  if (processor.ConvertFromRGB_packed(bgra, 32, width, height, m_work.GetFrame(), infos,
                                      fourcc::YYUV, k, k, k, k, k, matrix) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - RGB conversion failed");
    return -1;
  }
  m_work.GetFrame()->aspectCode = width > 720 ? 3 : 2;
  m_work.GetFrame()->progressive = m_options.progressive ? 1 : 0;
  return Deliver(m_work);
}

// Called under the buffer lock.
int CVideoBitmapSource::Deliver(CVideoTarget& work) {
  // Decided at each delivery, after the loader has settled the progressive flag. Without two
  // fields m_second is not passed and so not refreshed.
  const bool two = TwoFields();
  const int rc = m_helper.ConvertFrame(&work, true, &m_first, two ? &m_second : nullptr, m_helper.ownOptions, two,
                                       1, 0, 0);
  if (rc != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - output conversion failed (" << rc << ")");
    return rc;
  }
  // Set only on success and not cleared on failure, so after a failed later load it still speaks
  // of an earlier picture. For a sequence m_lastLoadOk covers that case.
  m_loaded = true;
  return 0;
}

int CVideoBitmapSource::LoadRaw(StillType type, const std::string& path) {
  uint32_t fourCC = fourcc::YUY2;
  int aspect = 2;
  if (type == kStillRawUvy16) fourCC = fourcc::UY16;
  if (type == kStillRawYy2f || type == kStillRawYyuv) {
    fourCC = fourcc::YY2F;
    aspect = 3;
  }
  // These two types are always handled as interlaced. The flag must change before Deliver, which
  // reads it through TwoFields.
  if (type == kStillRawYuv8 || type == kStillRawYy2f) m_options.progressive = false;
  // A raw file carries no size of its own, so the options supply it, with 1280 x 720 when a side
  // is 0.
  const int width = m_options.width != 0 ? m_options.width : 1280;
  const int height = m_options.height != 0 ? m_options.height : 720;
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  CYUVFrame* frame = m_work.GetFrame();
  // The range is tested before the casts, since 65536 would turn into 0 in 16 bits.
  if (width > 0xFFFF || height > 0xFFFF || frame->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                                                           2, fourCC) != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open - Could not allocate memory");
    return -1;
  }
  std::vector<uint8_t> bytes;
  // The limit is the size of the frame, so the surplus of a longer file is ignored and the copy
  // below cannot run past the buffer.
  if (!ReadWholeFile(path, bytes, frame->TotalSize())) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoBitmapSource::Open failed to open " << path);
    return -1;
  }
  std::memset(frame->buffer, 0, frame->TotalSize());
  // A file shorter than the frame (even empty) fills its start.
  if (!bytes.empty()) std::memcpy(frame->buffer, bytes.data(), bytes.size());
  frame->progressive = m_options.progressive ? 1 : 0;
  CVideoFrameInfos* infos = m_work.GetInfos();
  infos->Reset();
  infos->aspectCode = static_cast<uint8_t>(aspect);
  infos->chromaFormat = 2;
  infos->frameRateCode = static_cast<uint8_t>(m_options.system);
  infos->matrixCoefficients = width <= 720 ? 5 : 1;
  infos->pictureStructure = 3;
  return Deliver(m_work);
}

// With m_loaded cleared, LockVideoTarget answers null until another Open succeeds. The options and
// the sequence stay as they are.
void CVideoBitmapSource::Close() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  m_first.Reset();
  m_second.Reset();
  m_loaded = false;
  m_movie.reset();
}

// The end is exclusive: with tcIn 100 and 230 fields, field 330 is the first one past the end.
// Without a duration the end is the half day. A null or invalid timecode is never the end.
bool CVideoBitmapSource::IsEof(const CTimeCode* tc) {
  if (tc == nullptr || !tc->IsValid()) return false;
  if (m_options.duration == 0) return TcToMilliseconds(*tc) > kHalfDayMs;
  return tc->GetFieldCount() >= m_options.tcIn + EndCount();
}

// Only the exact first field counts; an earlier timecode answers false.
bool CVideoBitmapSource::IsBof(const CTimeCode* tc) {
  return tc != nullptr && tc->IsValid() && tc->GetFieldCount() == m_options.tcIn;
}

int CVideoBitmapSource::GotoStart(CTimeCode* reached) {
  if (reached != nullptr) *reached = CTimeCode(m_options.tcIn, System());
  // Only the movie has a position to rewind. Still pictures are found from the timecode alone.
  if (m_movie) m_movie->GoToDataStart();
  return 0;
}

int CVideoBitmapSource::GotoEnd(CTimeCode* reached) {
  if (reached == nullptr) return 0;
  if (m_options.duration == 0)
    *reached = TcFromMilliseconds(kHalfDayMs, System(), false);
  else
    *reached = CTimeCode(m_options.tcIn + EndCount(), System());
  return 0;
}

// Nothing moves here; the wanted timecode is confirmed as it stands, or an empty one when there is
// none.
int CVideoBitmapSource::GotoTC(const CTimeCode* wanted, CTimeCode* reached) {
  if (reached != nullptr) *reached = wanted != nullptr ? *wanted : CTimeCode();
  return 0;
}

double CVideoBitmapSource::GetDuration() {
  if (m_options.duration == 0) return kHalfDayMs;
  return TcToMilliseconds(CTimeCode(EndCount(), System()));
}

int CVideoBitmapSource::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  // The range the source answers: out is the end timecode, so a still
  // without a duration reports its half day rather than an empty range.
  if (in != nullptr) *in = CTimeCode(m_options.tcIn, System());
  if (out != nullptr) GotoEnd(out);
  return 0;
}

// Keeps the lock when it returns, so each call needs a matching unlock. The range starts at 0 and
// does not include tcIn. Without a duration it spans twice the half day, 24 hours.
bool CVideoBitmapSource::LockRange(CTimeCode* first, CTimeCode* last, char*, const CTimeCode*) {
  m_lock.Lock();
  if (first != nullptr) *first = CTimeCode(0, System());
  if (last != nullptr) {
    if (m_options.duration == 0)
      *last = TcFromMilliseconds(2.0 * kHalfDayMs, System(), false);
    else
      *last = CTimeCode(EndCount(), System());
  }
  return true;
}

CVideoTarget* CVideoBitmapSource::LockVideoTarget(const CTimeCode* tc, int) {
  // Taken by hand because it must stay held when a target is returned; every path that answers
  // null releases it first.
  m_lock.Lock();
  if (!m_loaded || tc == nullptr || !tc->IsValid()) {
    m_lock.Unlock();
    return nullptr;
  }
  uint32_t position = 0;
  if (m_options.duration != 0) {
    // A timecode before tcIn counts as field 0, so the unsigned subtraction cannot wrap.
    const uint32_t fields = tc->GetFieldCount() >= m_options.tcIn ? tc->GetFieldCount() - m_options.tcIn : 0;
    const uint32_t frame = fields / static_cast<uint32_t>(FieldsPerFrame());
    const uint32_t leadIn = static_cast<uint32_t>(m_options.leadIn);
    const uint32_t duration = static_cast<uint32_t>(m_options.duration);
    // With tcIn 100, two fields per frame, a lead-in of 10, a duration of 100 and a lead-out of 5,
    // field 140 is frame 20 and position 10. In the lead-in the position stays 0, so the first
    // picture is held. Field 320 is position 100, in the lead-out, and holds picture 99. Field 330
    // is position 105 and gets null.
    if (frame >= leadIn) {
      position = frame - leadIn;
      if (position >= duration) {
        if (position >= duration + static_cast<uint32_t>(m_options.leadOut)) {
          m_lock.Unlock();
          return nullptr;
        }
        position = duration - 1;
      }
    }
  }
  if (m_options.sequence) {
    const uint32_t number = position + m_sequence.first;
    // A second field uses whatever picture is loaded, so that both fields of a frame match and a
    // movie does not advance twice. Without a duration the sequence stays on its current picture.
    const bool reuse = tc->IsSecondField() || number == m_loadedNumber || m_options.duration == 0;
    if (reuse) {
      // After a failed load the targets may still hold an earlier picture, which must not go out
      // under this number.
      if (!m_lastLoadOk) {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t Last load image failed : " << m_sequence.NameOf(m_loadedNumber));
        m_lock.Unlock();
        return nullptr;
      }
    } else {
      // The loaders take the lock themselves.
      m_lock.Unlock();
      const int rc = Load(m_type, m_sequence.NameOf(number));
      m_lock.Lock();
      // Recorded even when the load failed, so asking again for the same number ends in the test
      // of m_lastLoadOk instead of reading the file again.
      m_loadedNumber = number;
      if (rc != 0) {
        LOG4CXX_ERROR(SourceLogger(), "ERROR\t Failed to load image : " << m_sequence.NameOf(number));
        m_lock.Unlock();
        return nullptr;
      }
    }
  }
  const bool wholeFrame = m_first.GetInfos()->pictureStructure == 3;
  // The pointer leads to a member that the next load overwrites, so it is good only while the lock
  // is held.
  CVideoTarget* target = tc->IsSecondField() && !wholeFrame ? &m_second : &m_first;
  target->timeCode = *tc;
  // Seconds since tcIn, with 0 for anything earlier.
  target->GetInfos()->time = TcToMilliseconds(CTimeCode(tc->GetFieldCount() >= m_options.tcIn
                                                            ? tc->GetFieldCount() - m_options.tcIn
                                                            : 0,
                                                        System())) /
                             1000.0;
  if (!m_options.sequence) {
    target->secondTimeCode = *tc;
    target->thirdTimeCode = *tc;
  }
  return target;
}
