/*
 * Turns the XML description of a P2 clip into file paths and timing, and reads picture or sound
 * units from the MXF files. For picture, the XML reader parses the description, replaces its own
 * file reader with one on the video file and then runs the normal video start-up. Forward and
 * backward reads share one path that stays between the essence start and the essence end and gives
 * the first unit extra bytes where needed. The video reader adds a read-ahead thread that uses the
 * same file reader, so a move first waits for the thread and afterwards keeps or drops what it
 * read. Sound takes the same path in fixed-size chunks and without that thread. Initialize has to
 * succeed before units are read.
 */
#include "vrkdatareader/p2/P2Readers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "platform/sizes/PictureAspect.h"
#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/params/generic_parameters.h"

namespace fs = std::filesystem;
using namespace Vrk_Mxf;

namespace {

// Divisible by 2, 3 and 4, so a full read ends on a whole sample at 16, 24 or 32 bits; at 24 bits
// it holds 32772 / 3 = 10924 samples.
constexpr uint32_t kAudioReadBytes = 32772;
// Exactly four reads: 4 * 32772 = 131088 = 0x20010. Change the two constants together.
constexpr uint32_t kAudioBufferBytes = 0x20010;
// Upper limit for the unit size taken from the file. It bounds the video buffer of four units at 4
// * 16777215 = 67108860 bytes, which still fits in 32 bits.
constexpr uint32_t kMaxVideoEditUnit = 0xFFFFFF;
// A clip XML is a few KB; a larger file is not read (the XML parser's time
// grows with the square of a token's length).
constexpr uintmax_t kMaxClipXmlBytes = 512u << 10;
constexpr uint8_t kAvcIntraStart[11] = {0x00, 0x00, 0x00, 0x01, 0x09, 0x10, 0x00, 0x00, 0x00, 0x01, 0x67};

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The entry of FOLDER named NAME regardless of case, else NAME itself.
std::string ChildNoCase(const std::string& folder, const std::string& name) {
  // With the error_code overloads an unreadable or missing folder ends the loop instead of
  // throwing. The caller then gets the name as asked for, and the resulting path fails later when
  // it is opened.
  std::error_code ec;
  const std::string want = Lower(name);
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    if (Lower(n) == want) return n;
  }
  return name;
}

bool Exists(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

bool PlainFileName(const std::string& name) {
  // The explicit length 3 puts the NUL byte into the set; without it the literal would end before
  // the NUL. Dots inside a longer name, as in "a..b", are accepted.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos && name != "." && name != "..";
}

}  // namespace

// ---------------------------------------------------------------------------
// CP2XMLParser

int CP2XMLParser::OpenXmlFile(const std::string& sPath) {
  // The order of the steps matters: the fields are read first, then the clip name is checked, then
  // the folder layout is chosen, because ScanP2CardFolders builds the paths from all three
  // results.
  audioCount = 0;
  progressive = false;
  aspectCode = 0;
  MSXMLWrapper2::CXml xml;
  std::error_code sizeError;
  const uintmax_t bytes = fs::file_size(sPath, sizeError);
  // If the size cannot be read, the XML is not loaded either; only a file that is too large is
  // logged here.
  const bool small = !sizeError && bytes <= kMaxClipXmlBytes;
  if (!sizeError && !small)
    LOG4CXX_ERROR(VrkReaderLogger(), "CP2XMLParser::OpenXmlFile P2Readers clip XML of " << bytes << " bytes not read: " << sPath);
  if (small && xml.Load(sPath)) {
    std::string prefix = "//";
    if (auto root = xml.GetRootNode()) {
      // In XPath an unprefixed name does not match elements in a default namespace. When the root
      // declares one, it is bound to the local prefix P2 and the queries use "//P2:" instead of
      // "//".
      const std::string ns = root->GetAttribute("xmlns");
      if (!ns.empty()) {
        xml.SetSelectionNamespaces("xmlns:P2='" + ns + "'");
        prefix = "//P2:";
      }
    }
    auto node = [&](const char* name) { return xml.SelectSingleNode(prefix + name); };
    if (auto n = node("ClipName"); n && !n->IsNull()) clipName = n->GetText();
    // Counts fields: 250 frames become 500. ScanP2CardFolders halves the value again for
    // progressive clips, where a frame is one unit.
    if (auto n = node("Duration"); n && !n->IsNull()) duration = static_cast<uint32_t>(n->GetIntValue(0)) * 2;
    if (auto n = node("StartTimecode"); n && !n->IsNull()) {
      std::sscanf(n->GetText().c_str(), "%hu:%hu:%hu:%hu", &startHours, &startMinutes, &startSeconds, &startFrames);
    }
    if (auto n = node("FrameRate"); n && !n->IsNull()) {
      std::string text = n->GetText("25.0");
      if (text.empty()) text = "25.0";
      // A rate may end in a scan letter: "59.94i" gives 59.94 interlaced and "50p" gives 50
      // progressive. A bare number such as "25.0" leaves progressive false.
      if (text.find_first_not_of("0123456789.") != std::string::npos) {
        progressive = text.back() != 'i';
        text.pop_back();
      }
      frameRate = std::atof(text.c_str());
    }
    if (auto n = node("AspectRatio"); n && !n->IsNull()) {
      int a = 0, b = 0;
      char c = 0;
      // The separator can be any single character, so "16:9" and "16/9" both give three items. The
      // sign test below has to come before the casts, as a negative number would turn into a huge
      // unsigned one.
      if (std::sscanf(n->GetText().c_str(), "%i%c%i", &a, &c, &b) == 3) {
        // The nearer of 4:3 and 16:9 to the ratio the clip gives.
        if (a > 0 && b > 0)
          aspectCode = qvn::platform::AspectCodeOfDisplayRatio(static_cast<uint64_t>(a), static_cast<uint64_t>(b));
      }
    }
    if (auto n = node("Codec"); n && !n->IsNull()) {
      codec = n->GetText();
      codecClass = n->GetAttributeInt("Class", 0);
    }
    if (auto list = xml.SelectNodes(prefix + "Audio")) audioCount = static_cast<int32_t>(list->GetLength());
  }
  // A clip name is joined to folders: it may not lead out of them.
  if (!PlainFileName(clipName)) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CP2XMLParser::OpenXmlFile: refused clip name [" << clipName << "]");
    return -5;
  }

  std::error_code ec;
  // The layout is judged by the name of the parent folder, which a bare file name does not carry,
  // so the path is made absolute first.
  const fs::path full = fs::absolute(fs::path(sPath), ec);
  if (ec || sPath.empty()) return -5;
  const std::string folder = full.parent_path().string();
  const std::string stem = Lower(full.stem().string());
  const std::string pattern = (full.parent_path() / (full.stem().string() + ".m*")).string();
  bool found = false;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = Lower(it->path().filename().string());
    // A media file beside the XML marks the flat layout. The name must be the stem of the XML file
    // plus ".m" and at least one more character: for "0001ab.xml", "0001ab.mxf" counts and
    // "0001ab.m" does not. The pattern string above serves the log only.
    if (n.size() > stem.size() + 2 && n.compare(0, stem.size() + 2, stem + ".m") == 0) found = true;
  }
  if (found) {
    LOG4CXX_INFO(VrkReaderLogger(), "File [" << pattern << "] Found -> Flat P2 Structure !");
    structuredLayout = false;
    baseFolder = folder;
  } else {
    LOG4CXX_INFO(VrkReaderLogger(), "File [" << pattern << "] NOT Found, looking for \\Clip\\... structure !");
    // In the card layout "/card/CLIP/0001AB.XML" makes "/card" the base, and the media folders are
    // looked up beside CLIP. With any other parent folder the clip is treated as flat, even though
    // no media file was found.
    if (Lower(full.parent_path().filename().string()) == "clip") {
      LOG4CXX_INFO(VrkReaderLogger(), "P2 \\Clip\\... Directory structure found !");
      structuredLayout = true;
      baseFolder = full.parent_path().parent_path().string();
    } else {
      LOG4CXX_INFO(VrkReaderLogger(), "No \\Clip\\... directory -> Flat P2 structure !?!?");
      structuredLayout = false;
      baseFolder = folder.empty() ? "." : folder;
    }
  }
  const int r = ScanP2CardFolders();
  if (r != 0) {
    videoPath.clear();
    audioPaths.clear();
    proxyPath.clear();
  }
  return r;
}

int CP2XMLParser::ScanP2CardFolders() {
  // Gives the folder for one kind of media, with a trailing slash. In a flat layout it is the base
  // folder for every kind.
  auto sub = [&](const char* name) {
    return structuredLayout ? baseFolder + "/" + ChildNoCase(baseFolder, name) + "/" : baseFolder + "/";
  };
  // Cards written elsewhere name their files in upper case ("0001AB.MXF"):
  // file names match without case like the folders.
  auto file = [](const std::string& dir, const std::string& name) { return dir + ChildNoCase(dir, name); };
  videoPath = file(sub("Video"), clipName + ".mxf");
  audioPaths.clear();
  const std::string audio = sub("Audio");
  // Track numbers below 10 occur with one or two digits. For clip "0001AB", track 0 is
  // "0001AB00.mxf" if that file exists, else "0001AB0.mxf"; from track 10 on both forms are the
  // same. A missing file is not reported here and shows up only when it is opened.
  for (int j = 0; j < std::min(audioCount, kMaxAudio); ++j) {
    const std::string plain = file(audio, clipName + std::to_string(j) + ".mxf");
    if (j < 10) {
      const std::string padded = file(audio, clipName + "0" + std::to_string(j) + ".mxf");
      audioPaths.push_back(Exists(padded) ? padded : plain);
    } else {
      audioPaths.push_back(plain);
    }
  }
  proxyPath = file(sub("Proxy"), clipName + ".mp4");
  // Only 50 and 59.94 name a system; a rate beyond any int (or not a number) is none.
  const double hundredths = frameRate * 100 + 0.5;
  // Adding 0.5 before the cut rounds to the nearest hundredth, since 59.94 * 100 may fall just
  // below 5994. The range test must precede the cast, because converting a NaN or an out-of-range
  // double to int is undefined; a NaN fails the comparison.
  const int rate = hundredths >= 0 && hundredths < 1e9 ? static_cast<int>(hundredths) : 0;
  videoSystem = rate == 5000 ? (progressive ? 6 : 3) : rate == 5994 ? (progressive ? 7 : 4) : 0;
  startTimecode = CTimeCode(startHours, startMinutes, startSeconds, progressive ? startFrames * 2 : startFrames, false,
                            VrkTbx::ClampVideoSystem(videoSystem));
  // Undoes the doubling done while parsing, so this function may run only once per parse. A 50p
  // clip of 500 frames goes 500, 1000, 500 and lasts 10 s; a 50i clip of 250 frames keeps 500
  // fields and also lasts 10 s.
  if (progressive) duration /= 2;
  durationSeconds = frameRate > 0 ? duration / frameRate : 0;
  return 0;
}

int CP2XMLParser::GetVideoFormat() const {
  // The codec name takes precedence over the rate: a name with "_1080" gives 4 even at 25 frames.
  // Only without either mark does the rate decide, with 0.1 of tolerance around 25.
  if (codec.find("_720") != std::string::npos) return 3;
  if (codec.find("_1080") != std::string::npos) return 4;
  if (frameRate > 24.9 && frameRate < 25.1) return 2;
  return 1;
}

// ---------------------------------------------------------------------------
// CP2DataReader

CP2DataReader::CP2DataReader(int32_t nDataKind, std::string sName) : CMXFClipReader(nDataKind, std::move(sName)) {}

uint64_t CP2DataReader::EssenceEnd() const {
  // With essence starting at 1000, a length of 5000 and a footer at 8192, the end is 6000. If the
  // length is not known it is 8192, and without a header it is 0, so that reads find no data.
  uint64_t end = m_pHeader ? m_pHeader->footerPartition : 0;
  if (m_nEssenceLength > 0) end = std::min<uint64_t>(end, m_nEssenceStart + static_cast<uint64_t>(m_nEssenceLength));
  return end;
}

int32_t CP2DataReader::GoToDataEnd() {
  const int32_t r = CMXFDataReader::GoToDataEnd();
  if (r != 0) return r;
  const uint64_t end = EssenceEnd();
  // The base class may stop in the filling behind the essence, where a backward read would return
  // bytes that are not picture or sound.
  return ReadPosition() > end ? Seek(end) : 0;
}

int32_t CP2DataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  // The capacity is checked against a full unit before anything moves, so a caller told the needed
  // size can retry at the same position. The check is skipped when *ppData is null.
  const uint64_t unit = m_nEditUnitSize + (m_bAtFirstUnit ? static_cast<uint64_t>(m_nFirstUnitExtra) : 0);
  if (ppData && *ppData && nCapacity < unit) {
    if (pnSize) *pnSize = static_cast<uint32_t>(unit);
    return kVrkBufferTooSmall;
  }
  const uint64_t offset = ReadPosition();
  // The essence ends at the footer, or sooner at the end of its element
  // (writers may fill up to the footer's grid).
  const uint64_t footer = EssenceEnd();
  if (footer <= offset) return kVrkNoMoreData;
  uint64_t n = std::min<uint64_t>(footer - offset, m_nEditUnitSize);
  // With units of 1000 bytes and 512 extra, the first read returns 1512 bytes and later ones 1000.
  // The flag is cleared here so that the extra is added once; code that moves back to the start
  // must set it again.
  if (m_bAtFirstUnit) {
    n += static_cast<uint64_t>(m_nFirstUnitExtra);
    m_bAtFirstUnit = false;
  }
  n = std::min<uint64_t>(n, m_nBufferCapacity);
  // Refills only when the buffer holds less than the wanted bytes. If it still falls short
  // afterwards, the caller gets a shorter unit, and nothing at all counts as the end of data.
  if (m_nBytesLeft < n) ReadNextData();
  n = std::min<uint64_t>(n, m_nBytesLeft);
  if (n == 0) return kVrkNoMoreData;
  HandOut(ppData, n);
  Consume(static_cast<uint32_t>(n));
  if (pnSize) *pnSize = static_cast<uint32_t>(n);
  // Uses the offset saved before Consume moved the position, so the time is that of the unit's
  // start.
  if (pTime) *pTime = GetTimeAtOffset(offset);
  return kVrkOk;
}

int32_t CP2DataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || !m_pHeader) return kVrkNotOpen;
  const uint64_t offset = ReadPosition();
  if (offset <= m_nEssenceStart) return kVrkNoMoreData;
  // The first unit carries the extra bytes backward too.
  uint64_t n = m_nEditUnitSize;
  bool first = false;
  // With units of 1000 bytes and 512 extra, a position 1512 bytes past the start steps back 1512
  // in one go, while one at 2512 steps back 1000 and lands on 1512. Without this case the last
  // step would stop 512 bytes inside the first unit.
  if (offset - m_nEssenceStart <= m_nEditUnitSize + static_cast<uint64_t>(m_nFirstUnitExtra)) {
    n = offset - m_nEssenceStart;
    first = true;
  }
  if (ppData && *ppData && nCapacity < n) {
    if (pnSize) *pnSize = static_cast<uint32_t>(n);
    return kVrkBufferTooSmall;
  }
  if (n > m_nBufferCapacity || n == 0) return kVrkNoMoreData;
  if (!StepBack(offset, static_cast<uint32_t>(n), true)) return kVrkNoMoreData;
  HandOut(ppData, n);
  // The position is now the start of the unit just returned, so the flag tells the next forward
  // read whether to add the extra bytes again.
  m_bAtFirstUnit = first;
  if (pnSize) *pnSize = static_cast<uint32_t>(n);
  if (pTime) *pTime = GetTimeAtOffset(offset - n);
  return kVrkOk;
}

// ---------------------------------------------------------------------------
// CP2VideoReader

CP2VideoReader::CP2VideoReader(std::string sName) : CP2DataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

// The thread uses the file reader and the buffers, so it must end before they are destroyed. Close
// stops it first for the same reason.
CP2VideoReader::~CP2VideoReader() { Stop(); }

int32_t CP2VideoReader::Close() {
  Stop();
  return CP2DataReader::Close();
}

// File offset just past the last buffered byte. It is where the read-ahead data begins, so
// comparing it before and after a move shows whether that data still fits.
uint64_t CP2VideoReader::BufferEnd() const { return m_nBufferOffset + m_nBufferFilled; }

void CP2VideoReader::DropReadAhead() {
  // Call this only while the thread is idle, after WaitForData, because the count and the file
  // pointer are shared with it.
  if (PreloadCount() == 0) return;
  SetPreloadCount(0);
  // The thread read on past the buffer's end; the next refill starts there.
  if (m_pFileReader) {
    const uint64_t end = BufferEnd();
    m_pFileReader->SetFilePointer(&end);
  }
}

void CP2VideoReader::SettleReadAhead(bool bHad, uint64_t nEndBefore, bool bOk) {
  // The read-ahead follows the buffer's last byte: it stays valid while the
  // buffer holds the same bytes.
  if (bOk && bHad && PreloadCount() > 0 && BufferEnd() == nEndBefore) {
    KeepData();
    return;
  }
  DropReadAhead();
}

int32_t CP2VideoReader::ReadNextData() {
  int32_t r = 0;
  // Waiting comes first, because FillBuffer below reads through the same file reader as the
  // thread.
  const bool had = WaitForData();
  const uint32_t count = PreloadCount();
  if (had && count > 0) {
    // TakeReadAhead may leave bytes over, so its result becomes the new count. This path reports
    // success; only a direct fill can return an error.
    SetPreloadCount(TakeReadAhead(PreloadBuffer(), count, [this](uint8_t* b) { return SwapPreloadBuffer(b); }));
  } else {
    SetPreloadCount(0);
    r = FillBuffer();
    if (r != 0) LOG4CXX_ERROR(VrkReaderLogger(), "LoadData returned an error ! " << r);
  }
  // The thread appends to what is left in its buffer, from where the file
  // reader stands (just after those bytes).
  if (IsStarted()) RequestRead();
  return r;
}

int32_t CP2VideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const bool had = WaitForData();
  const uint64_t before = BufferEnd();
  const int32_t r = CP2DataReader::GetPrevData(ppData, nCapacity, pnSize, pTime);
  // Passes true whatever the result: a refused read, for instance into too small a buffer, leaves
  // the buffer's end unchanged and the read-ahead usable. If the step did change the buffer, the
  // comparison of the ends catches it.
  SettleReadAhead(had, before, true);
  return r;
}

int32_t CP2VideoReader::GoToDataStart() {
  const bool had = WaitForData();
  const uint64_t before = BufferEnd();
  const int32_t r = CP2DataReader::GoToDataStart();
  SettleReadAhead(had, before, r == 0);
  return r;
}

int32_t CP2VideoReader::GoToDataEnd() {
  WaitForData();
  const int32_t r = CP2DataReader::GoToDataEnd();
  DropReadAhead();
  return r;
}

int CP2VideoReader::OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) {
  // Kept as raw bytes and interpreted only when GetVideoInfo asks.
  m_descriptor.assign(pValue, pValue + nLength);
  return 0;
}

int32_t CP2VideoReader::Initialize(int32_t nMode) {
  // Cleared before the base call, so that a repeated Initialize does not carry over values from
  // the file read before.
  m_descriptor.clear();
  m_nFirstUnitExtra = 0;
  const int32_t r = CP2DataReader::Initialize(nMode);
  if (r != 0) return r;
  m_nEditUnitSize = m_nEditUnitByteCount;
  if (m_nEditUnitSize == 0 || m_nEditUnitSize > kMaxVideoEditUnit) return -1;
  // The thread must not be running while its buffer is replaced and the file pointer is moved.
  Stop();
  if (ResizeBuffer(4 * m_nEditUnitSize) != 0) return -1;
  Seek(m_nEssenceStart);
  EnsureBuffered(11);
  // The length test keeps the comparison within the buffered bytes; essence shorter than 11 bytes
  // simply gets no extra. On a match the first unit is 512 bytes longer than the rest.
  if (m_nBytesLeft > 10 && std::memcmp(m_pRead, kAvcIntraStart, 11) == 0) m_nFirstUnitExtra = 512;
  // Starts the thread last, once the seek and the first fill are done with the file reader.
  return Start(m_nEditUnitSize, m_pFileReader, m_nBufferCapacity);
}

bool CP2VideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  return VideoInfoFromDescriptor(m_descriptor, pInfo);
}

int32_t CP2VideoReader::SkipNextData() {
  // Sized for the largest unit, the first one with its extra bytes, so the read cannot fail for
  // lack of room. Skipping through GetNextData also keeps the first-unit flag and the read-ahead
  // in step.
  m_skip.resize(m_nEditUnitSize + static_cast<size_t>(m_nFirstUnitExtra));
  uint8_t* p = m_skip.data();
  uint32_t size = 0;
  return GetNextData(&p, static_cast<uint32_t>(m_skip.size()), &size, nullptr);
}

int32_t CP2VideoReader::SkipPrevData() {
  m_skip.resize(m_nEditUnitSize + static_cast<size_t>(m_nFirstUnitExtra));
  uint8_t* p = m_skip.data();
  uint32_t size = 0;
  return GetPrevData(&p, static_cast<uint32_t>(m_skip.size()), &size, nullptr);
}

int32_t CP2VideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  const bool had = WaitForData();
  const uint64_t before = BufferEnd();
  if (nField < 0) nField = 0;
  int64_t frame = nField;
  if (m_nFieldsPerFrame == 2) frame >>= 1;
  // Frames against frames: the position must lie inside the known duration.
  if (m_nDuration <= frame) {
    // Nothing has moved, so the read-ahead that was waited for is still valid.
    if (had) KeepData();
    return 1;
  }
  // Only the first unit is longer, so the extra is added once for any later frame. With two fields
  // per frame, units of 1000 bytes and 512 extra, field 7 is frame 3 and lies at start + 3512;
  // fields 0 and 1 both lead to the start itself.
  uint64_t offset = m_nEssenceStart + static_cast<uint64_t>(frame) * m_nEditUnitSize;
  if (frame != 0) offset += static_cast<uint64_t>(m_nFirstUnitExtra);
  m_bAtFirstUnit = frame == 0;
  if (pnReached) *pnReached = nField;
  const int32_t r = Seek(offset);
  SettleReadAhead(had, before, r == 0);
  return r;
}

int32_t CP2VideoReader::GoToTimeOffset(double* pSeconds) { return GoToFieldTime(pSeconds); }

double CP2VideoReader::GetTimeAtOffset(uint64_t nOffset) { return FrameTimeAtOffset(nOffset); }

// ---------------------------------------------------------------------------
// CP2XMLVideoReader

int32_t CP2XMLVideoReader::Initialize(int32_t nMode) {
  // The reader is first opened on the XML file, and its file name is all that is taken from it.
  if (!m_pFileReader) return -1;
  std::string xmlPath;
  m_pFileReader->GetFileName(xmlPath);
  const int r = m_parser.OpenXmlFile(xmlPath);
  if (r != 0) return r;
  CVrkFileReader* video = VrkAccessHandler::CreateFileReaderWithSettings(m_parser.videoPath.c_str(), 0, m_sName);
  if (!video) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CP2XMLVideoReader::Initialize: cannot open " << m_parser.videoPath);
    return 1;
  }
  // The old reader is deleted only after the new one has opened, so a failure above leaves this
  // object with a valid file reader.
  delete m_pFileReader;
  m_pFileReader = video;
  // Offset and buffered bytes still belong to the XML file; kept, they would be taken for the
  // start of the video file.
  m_nBufferOffset = 0;
  ResetBuffer();
  return CP2VideoReader::Initialize(nMode);
}

int32_t CP2XMLVideoReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  const int32_t r = CMXFDataReader::GetInOut(pIn, pOut, pVideoSystem);
  // In and out come from the XML and replace the values of the base class, which still supplies
  // the video system and the result code. A start at field count 1000 with a duration of 500 gives
  // an out of 1500, one past the last.
  const uint32_t in = m_parser.startTimecode.GetFieldCount();
  if (pIn) *pIn = in;
  if (pOut) *pOut = in + m_parser.duration;
  return r;
}

// ---------------------------------------------------------------------------
// CP2AudioReader

CP2AudioReader::CP2AudioReader(std::string sName) : CP2DataReader(VrkDataReader::kDataKindAudio, std::move(sName)) {
  // A negative rate stands for "not given" until SetParameters stores a real one.
  m_pParameters->AddDouble("EditRate", -1.0);
}

int CP2AudioReader::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  ForEachItem(pValue, nLength, [&](uint16_t tag, const uint8_t* v, uint64_t len) {
    // The item is a four-byte big-endian number, so the last byte is enough for depths up to 255:
    // 00 00 00 18 gives 24.
    if (tag == 0x3D01 && len == 4) m_nQuantisationBits = v[3];
    return true;
  });
  return 0;
}

int32_t CP2AudioReader::Initialize(int32_t nMode) {
  const int32_t r = CP2DataReader::Initialize(nMode);
  if (r != 0) return r;
  m_nEditUnitSize = kAudioReadBytes;
  if (ResizeBuffer(kAudioBufferBytes) != 0) return -1;
  Seek(m_nEssenceStart);
  // 250 units at 25 per second give 10 s. A missing rate or duration gives 0, which fails the
  // call, because GoToTimeOffset checks its target against this length.
  m_dDurationSeconds = m_dEditRate > 0 && m_nDuration > 0 ? static_cast<double>(m_nDuration) / m_dEditRate : 0;
  return m_dDurationSeconds == 0 ? -1 : 0;
}

int32_t CP2AudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  if (pChannels && nCapacity > 0) pChannels[0] = 1;
  return 1;
}

int32_t CP2AudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  VrkDataReader::AudioFormat f;
  // GoToTimeOffset and GetTimeAtOffset calculate with the same fixed rate, so the three must
  // change together.
  f.sampleRate = 48000;
  f.bitsPerSample = static_cast<int32_t>(m_nQuantisationBits);
  f.channels = 1;
  formats.assign(1, f);
  return 1;
}

int32_t CP2AudioReader::GoToFieldOffset(int32_t nField, int32_t*) {
  // Field 100 at 50 fields per second becomes 2 s. With no field rate known, the target is the
  // start.
  double seconds = m_dFieldRate > 0 ? nField / m_dFieldRate : 0;
  return GoToTimeOffset(&seconds);
}

int32_t CP2AudioReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (*pSeconds > m_dDurationSeconds) {
    LOG4CXX_ERROR(VrkReaderLogger(), "*** Offset: " << *pSeconds << " / Duration: " << m_dDurationSeconds);
    return 1;
  }
  // The correction is also written back to the caller. It must come before the cast, since
  // converting a negative double to an unsigned type is undefined.
  if (*pSeconds < 0) *pSeconds = 0;
  // Cutting to whole samples before multiplying by the sample size keeps the position on a sample
  // boundary: 0.5 s at 24 bits is 24000 samples, or 72000 bytes.
  const uint64_t samples = static_cast<uint64_t>(*pSeconds * 48000);
  return Seek(m_nEssenceStart + m_nQuantisationBits / 8 * samples) == 0 ? 0 : 1;
}

int32_t CP2AudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  // For sound the two outputs carry the sample rate and the bits per sample. If either pointer is
  // null, neither is written.
  if (!pRate || !pUnitSize) return 1;
  *pRate = 48000;
  *pUnitSize = static_cast<int32_t>(m_nQuantisationBits);
  return 0;
}

void CP2AudioReader::SetParameters(std::shared_ptr<zok::IGenericParameters> params) {
  if (!params || !params->HasDouble("EditRate")) return;
  const double rate = params->GetDouble("EditRate");
  m_pParameters->SetDouble("EditRate", rate);
  m_nFieldsPerFrame = 2;
  // The given rate counts fields, two per frame: 50 makes an edit rate of 25. The duration is
  // worked out again because it depends on that rate; 250 units then last 10 s.
  m_dEditRate = rate * 0.5;
  m_dDurationSeconds = m_dEditRate > 0 ? static_cast<double>(m_nDuration) / m_dEditRate : 0;
}

double CP2AudioReader::GetTimeAtOffset(uint64_t nOffset) {
  const uint32_t bytes = m_nQuantisationBits / 8;
  // Guards the division against an unknown sample size and the unsigned subtraction against
  // wrapping. Otherwise this is the inverse of GoToTimeOffset: 72000 bytes at 24 bits give 72000 /
  // 144000 = 0.5 s.
  if (bytes == 0 || nOffset < m_nEssenceStart) return -1.0;
  return static_cast<double>(nOffset - m_nEssenceStart) / (bytes * 48000.0);
}
