/*
 * Gives media readers a window of bytes that slides over an open file, with failing defaults for
 * what a concrete reader overrides. m_nBufferOffset is the file position of the window's first
 * byte, and m_pRead stands m_nBufferFilled - m_nBytesLeft bytes into it. The file pointer belongs
 * right behind the filled bytes, so each step that moves one must adjust the other. Opening ends
 * in Initialize, which the concrete reader supplies. Separate helpers find the sibling files of a
 * quadrant or stereo clip and turn in and out points into time limits.
 */
#include "vrkdatareader/base/VrkDataReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "vrkdatareader/base/ReaderLog.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/generic_parameters.h"
#include "zok/core/params/video_parameters.h"

namespace {

// The window is an anonymous mapping so that ResizeBuffer can grow it with mremap; it must be
// released with munmap, not free or delete. Size 0 gives null, as mmap refuses an empty mapping.
uint8_t* AllocWindow(uint32_t size) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

// size has to be the mapped size, which is why m_nBufferCapacity changes together with the
// pointer.
void FreeWindow(uint8_t* p, uint32_t size) {
  if (p) ::munmap(p, size);
}

class IDataReaderTimeLimitsCalculator {
 public:
  virtual ~IDataReaderTimeLimitsCalculator() = default;
  virtual zok::TimeLimits Calculate(uint32_t in, uint32_t out, int32_t system) = 0;
};

// Without a video system the value is in milliseconds (1500 gives 1.5); otherwise it is a timecode
// count in that system.
double UnitSeconds(uint32_t value, int32_t system) {
  if (system <= 0) return static_cast<double>(value) / 1000.0;
  return TcToSeconds(CTimeCode(value, VrkTbx::ClampVideoSystem(system)));
}

class VideoDataReaderTimeLimitsCalculator : public IDataReaderTimeLimitsCalculator {
 public:
  // in and out are already counts in the system's rate, so 100 and 350 give start 100 and length
  // 250 without going through seconds.
  zok::TimeLimits Calculate(uint32_t in, uint32_t out, int32_t system) override {
    const Rational r = MakeRateFromVideoSystem(static_cast<VrkTbx::VideoSystem>(system), false, 1);
    return zok::TimeLimits(static_cast<int64_t>(in), r.numerator, r.denominator,
                           static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(out - in))));
  }
};

class AudioDataReaderTimeLimitsCalculator : public IDataReaderTimeLimitsCalculator {
 public:
  explicit AudioDataReaderTimeLimitsCalculator(uint32_t rate) : m_nRate(rate) {}
  // Start and length are in samples: at rate 48000 with system 0, in 1000 and out 3000 give start
  // 48000 and length 96000. Fractions of a sample are cut off.
  zok::TimeLimits Calculate(uint32_t in, uint32_t out, int32_t system) override {
    const double a = UnitSeconds(in, system);
    const double b = UnitSeconds(out, system);
    return zok::TimeLimits(static_cast<int64_t>(m_nRate * a), 1, m_nRate, static_cast<int64_t>((b - a) * m_nRate));
  }

 private:
  uint32_t m_nRate;
};

class MicroSecondsTimeLimitsCalculator : public IDataReaderTimeLimitsCalculator {
 public:
  zok::TimeLimits Calculate(uint32_t in, uint32_t out, int32_t system) override {
    const double a = UnitSeconds(in, system);
    const double b = UnitSeconds(out, system);
    return zok::TimeLimits(static_cast<int64_t>(a * 1000000.0), 1, 1000000,
                           static_cast<int64_t>((b - a) * 1000000.0));
  }
};


}  // namespace

// ------------------------------------------------------------------ helpers

std::string GetQuadrantPositionString(int nIndex) {
  // The order fixes both the index of each quadrant and the order in which the 4k finder lists its
  // files.
  static const char* const kNames[] = {"4kTL", "4kTR", "4kBL", "4kBR"};
  if (nIndex < 0 || nIndex > 3) throw std::runtime_error("Bad index for GetQuadrantPositionString");
  return kNames[nIndex];
}

std::shared_ptr<zok::RawVideoParameters> MakeRawVideoParameters() { return std::make_shared<zok::RawVideoParameters>(); }

zok::TimeLimits TimeLimitsFromTimecode(const std::shared_ptr<const zok::IVideoParameters>& pParams, const CTimeCode& tc) {
  const uint32_t m = pParams ? pParams->GetNsslm() : 1;
  const Rational r = MakeRateFromVideoSystem(tc.GetVideoSystem(), false, m);
  // The hundredths are added before scaling and truncating, so part of a field can still count:
  // with m = 2, 10 fields and 50 hundredths give 2 * 10.5 = 21. Without parameters m is 1.
  const double start = static_cast<double>(m) * (static_cast<double>(tc.GetFieldCount()) + tc.GetHundredths() / 100.0);
  return zok::TimeLimits(static_cast<int64_t>(start), r.numerator, r.denominator, 1);
}


// ------------------------------------------------------------ file finders

namespace VrkDataReader {

namespace {
std::string QuadrantMarker(int i) { return "." + GetQuadrantPositionString(i) + "."; }
const char kFirstEye[] = "_3D0";

// Where the last MARKER of PATH's file name starts; the folders are not
// looked at (a folder named like a quadrant or an eye holds ordinary clips).
size_t MarkerInName(const std::string& path, const std::string& marker) {
  const size_t sep = path.find_last_of("/\\");
  const size_t name = sep == std::string::npos ? 0 : sep + 1;
  // The last match decides: in "/a.4kTL.b/clip" the marker starts at 2 but the name at 10, so
  // there is none.
  const size_t at = path.rfind(marker);
  return at != std::string::npos && at >= name ? at : std::string::npos;
}
}  // namespace

// Works only from the path of the first quadrant; any other gives an empty list. The given path is
// tested for existence like its siblings, and missing quadrants are skipped, so the list may hold
// fewer than four files.
std::list<std::string> VrkAssociatedFileFinder4k::GetAssociatedFiles() {
  std::list<std::string> files;
  const std::string marker = QuadrantMarker(0);
  const size_t at = MarkerInName(m_sPath, marker);
  if (at == std::string::npos) return files;
  for (int i = 0; i < 4; ++i) {
    std::string candidate = m_sPath;
    candidate.replace(at, marker.size(), QuadrantMarker(i));
    if (m_exists(candidate)) files.push_back(candidate);
  }
  return files;
}

// The given path is listed without an existence test; only the second eye has to be found.
std::list<std::string> VrkAssociatedFileFinder3D::GetAssociatedFiles() {
  std::list<std::string> files{m_sPath};
  const size_t at = MarkerInName(m_sPath, kFirstEye);
  if (at != std::string::npos) {
    std::string candidate = m_sPath;
    candidate.replace(at, 4, "_3D1");
    if (m_exists(candidate)) files.push_back(candidate);
  }
  return files;
}

std::unique_ptr<IVrkAssociatedFileFinder> CreateAssociatedFileFinder(std::string sPath, FileExistsTest exists) {
  // The quadrant marker is tested first, so a name with both markers is handled as a 4k clip.
  if (MarkerInName(sPath, QuadrantMarker(0)) != std::string::npos)
    return std::make_unique<VrkAssociatedFileFinder4k>(std::move(sPath), std::move(exists));
  if (MarkerInName(sPath, kFirstEye) != std::string::npos)
    return std::make_unique<VrkAssociatedFileFinder3D>(std::move(sPath), std::move(exists));
  return std::make_unique<VrkAssociatedFileFinderSingleFile>(std::move(sPath));
}

}  // namespace VrkDataReader

// ------------------------------------------------------------ CVrkDataReader

CVrkDataReader::CVrkDataReader(int32_t nDataKind, uint32_t nBufferCapacity, std::string sName)
    : m_sName(std::move(sName)), m_pParameters(zok::CreateGenericParameters()), m_nDataKind(nDataKind) {
  m_pBuffer = AllocWindow(nBufferCapacity);
  // A failed mapping does not throw; it leaves a reader with capacity 0.
  m_nBufferCapacity = m_pBuffer ? nBufferCapacity : 0;
  m_pRead = m_pBuffer;
}

CVrkDataReader::~CVrkDataReader() {
  delete m_pFileReader;
  FreeWindow(m_pBuffer, m_nBufferCapacity);
}

int32_t CVrkDataReader::Close() {
  if (!m_pFileReader) return -1;
  delete m_pFileReader;
  m_pFileReader = nullptr;
  return 0;
}

bool CVrkDataReader::IsOpen() { return m_pFileReader && m_pFileReader->IsOpen(); }

int32_t CVrkDataReader::Open(CVrkFileReader* pReader, int32_t nMode) {
  // The reader owns the file reader it is given. Passing the current one again must not delete it,
  // as it is about to be used.
  if (m_pFileReader != pReader) delete m_pFileReader;
  m_pFileReader = pReader;
  m_nBufferOffset = 0;
  return Initialize(nMode);
}

// Unlike Open, this does not delete the earlier file reader, so its ownership passes back to the
// caller. Attaching null detaches it and counts as success.
int32_t CVrkDataReader::AttachFileReader(CVrkFileReader* pReader) {
  m_pFileReader = pReader;
  m_nBufferOffset = 0;
  return pReader ? Initialize(0) : 0;
}

int32_t CVrkDataReader::ReopenFile(const char* pszPath, int32_t nMode) {
  // The old file goes first, so if the new one cannot be created the reader is left with no file
  // and returns 1.
  delete m_pFileReader;
  m_pFileReader = VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, m_sName);
  if (!m_pFileReader) return 1;
  m_nBufferOffset = 0;
  return Initialize(nMode);
}

int32_t CVrkDataReader::Seek(uint64_t nOffset) {
  if (!m_pFileReader) return -1;
  // The first comparison keeps the unsigned subtraction from wrapping. With offset 1000 and 400
  // bytes filled, 1399 is served from the window with 1 byte left, while 1400 goes to the file.
  if (nOffset >= m_nBufferOffset && nOffset - m_nBufferOffset < m_nBufferFilled) {
    const uint32_t into = static_cast<uint32_t>(nOffset - m_nBufferOffset);
    m_pRead = m_pBuffer + into;
    m_nBytesLeft = m_nBufferFilled - into;
    return 0;
  }
  const int r = m_pFileReader->SetFilePointer(&nOffset);
  m_nBufferFilled = 0;
  m_nBytesLeft = 0;
  m_pRead = m_pBuffer;
  // Taken after the call, which receives the address of nOffset and may change it. The window is
  // emptied even if the move failed.
  m_nBufferOffset = nOffset;
  OnBufferReset();
  return r;
}

int32_t CVrkDataReader::FillBuffer() {
  if (!m_pFileReader) return -1;
  // A window full of unread bytes has no room, which is reported as 1 just like a failed read.
  if (m_nBytesLeft >= m_nBufferCapacity) return 1;
  if (m_nBytesLeft && m_pRead != m_pBuffer) std::memmove(m_pBuffer, m_pRead, m_nBytesLeft);
  // The base advances by the consumed bytes. With offset 1000, 400 filled and 100 left, it becomes
  // 1300 and new data is appended behind the 100 bytes moved to the front.
  m_nBufferOffset += m_nBufferFilled - m_nBytesLeft;
  m_pRead = m_pBuffer;
  m_nBufferFilled = m_nBytesLeft;
  uint32_t got = 0;
  const int r = m_pFileReader->ReadFile(m_pBuffer + m_nBytesLeft, m_nBufferCapacity - m_nBytesLeft, &got);
  // The counters already describe the kept bytes, so after a failed read they can still be
  // consumed.
  if (r != 0) return 1;
  got = std::min(got, m_nBufferCapacity - m_nBytesLeft);
  m_nBytesLeft += got;
  m_nBufferFilled = m_nBytesLeft;
  return 0;
}

bool CVrkDataReader::EnsureBuffered(uint32_t n) {
  if (m_nBytesLeft < n) {
    // The result is ignored because only the byte count matters: a fill can succeed and still
    // bring too little. There is one attempt, and n above the capacity cannot be met.
    FillBuffer();
    return m_nBytesLeft >= n;
  }
  return true;
}

// Leaves m_nBufferOffset alone; the caller must set it to the new file position.
void CVrkDataReader::ResetBuffer() {
  m_nBufferFilled = 0;
  m_nBytesLeft = 0;
  m_pRead = m_pBuffer;
}

// Unread bytes move to the front of the resized window and consumed ones are dropped. If memory
// cannot be had, -1 is returned and the old window stays in use.
int32_t CVrkDataReader::ResizeBuffer(uint32_t nCapacity) {
  if (m_pBuffer && nCapacity > m_nBufferCapacity) {
    // Grown in place: the mapping keeps its pages and bytes (a reader that
    // learns its frame size from the first fill grew by copying all of it).
    void* grown = ::mremap(m_pBuffer, m_nBufferCapacity, nCapacity, MREMAP_MAYMOVE);
    if (grown == MAP_FAILED) return -1;
    uint8_t* p = static_cast<uint8_t*>(grown);
    // mremap may have moved the mapping, so the read position is carried over as a distance, not
    // as a pointer.
    const size_t from = static_cast<size_t>(m_pRead - m_pBuffer);
    m_nBufferOffset += m_nBufferFilled - m_nBytesLeft;
    if (m_nBytesLeft && from) std::memmove(p, p + from, m_nBytesLeft);
    m_pBuffer = m_pRead = p;
    m_nBufferCapacity = nCapacity;
    m_nBufferFilled = m_nBytesLeft;
    return 0;
  }
  uint8_t* p = AllocWindow(nCapacity);
  if (!p && nCapacity != 0) return -1;
  m_nBufferOffset += m_nBufferFilled - m_nBytesLeft;
  uint32_t keep = m_nBytesLeft;
  if (keep > nCapacity) {
    // Unread bytes that no longer fit are given back to the file: with 300 unread and a new
    // capacity of 200, the pointer steps back 100 so that the next fill reads them again.
    if (m_pFileReader) m_pFileReader->MoveFilePointer(-static_cast<int64_t>(keep - nCapacity));
    keep = nCapacity;
  }
  if (keep) std::memcpy(p, m_pRead, keep);
  FreeWindow(m_pBuffer, m_nBufferCapacity);
  m_pBuffer = p;
  m_nBufferCapacity = nCapacity;
  m_pRead = p;
  m_nBufferFilled = m_nBytesLeft = keep;
  return 0;
}

int32_t CVrkDataReader::SkipBytes(uint32_t n) {
  if (!m_pFileReader) return -1;
  if (n <= m_nBytesLeft) {
    Consume(n);
    return 0;
  }
  const uint32_t beyond = n - m_nBytesLeft;
  if (m_pFileReader->MoveFilePointer(beyond) != 0) return 1;
  // Must run before ResetBuffer clears the filled count. With offset 1000, 400 filled and 100
  // left, skipping 150 goes 50 beyond the window, and the new base is 1450.
  m_nBufferOffset = m_nBufferOffset + m_nBufferFilled + beyond;
  ResetBuffer();
  return 0;
}

// Places the window so that the wanted bytes lie at its end and the bytes before them are loaded
// too, letting further backward reads stay in memory. With capacity 1000, size 200 and offset
// 5000, it starts at 4200 and the read position is 800 bytes in.
int32_t CVrkDataReader::SeekForBackwardRead(uint64_t nOffset, uint32_t nSize) {
  if (!m_pFileReader) return -1;
  if (nOffset >= m_nBufferOffset && nOffset - m_nBufferOffset < m_nBufferFilled) return Seek(nOffset);
  const uint32_t n = std::min(nSize, m_nBufferCapacity);
  const uint32_t back = m_nBufferCapacity - n;
  // Near the beginning of the file the window starts at 0 instead of wrapping below it.
  const uint64_t start = nOffset > back ? nOffset - back : 0;
  uint64_t target = start;
  const int s = m_pFileReader->SetFilePointer(&target);
  m_nBufferOffset = start;
  ResetBuffer();
  OnBufferReset();
  if (s != 0) return s;
  const int r = FillBuffer();
  if (r == 0) {
    const uint64_t into = nOffset - start;
    // After a short read the wanted offset may lie past the data; the position then stops at the
    // end with nothing left.
    const uint32_t at = static_cast<uint32_t>(std::min<uint64_t>(into, m_nBufferFilled));
    m_pRead = m_pBuffer + at;
    m_nBytesLeft = m_nBufferFilled - at;
  }
  return r;
}

int32_t CVrkDataReader::GetAudioChannels(int32_t*, int32_t) { return -1; }
int32_t CVrkDataReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>&) { return -1; }
int32_t CVrkDataReader::SelectDataStream(int32_t) { return -1; }
// Unlike its neighbours this returns 0, a header of no bytes, and leaves the pointer unset.
int32_t CVrkDataReader::GetEssenceHeader(void**) { return 0; }
bool CVrkDataReader::GetDataDescriptor(void**, int32_t*) { return false; }
bool CVrkDataReader::GetVideoInfo(VrkDataReader::VideoInfo*) { return false; }
int32_t CVrkDataReader::GetNextData(uint8_t**, uint32_t, uint32_t*, double*) { return -1; }
int32_t CVrkDataReader::GetPrevData(uint8_t**, uint32_t, uint32_t*, double*) { return -1; }
int32_t CVrkDataReader::SkipNextData() { return -1; }
int32_t CVrkDataReader::SkipPrevData() { return -1; }
int32_t CVrkDataReader::GoToFieldOffset(int32_t, int32_t*) { return -1; }
int32_t CVrkDataReader::GoToTimeOffset(double*) { return -1; }
// Takes over count bytes read ahead into pre, which must follow the window's filled bytes in the
// file. Returns how many did not fit; those are moved to the front of pre.
uint32_t CVrkDataReader::TakeReadAhead(uint8_t* pre, uint32_t count, const std::function<uint8_t*(uint8_t*)>& swap) {
  const uint32_t consumed = m_nBufferFilled - m_nBytesLeft;
  uint32_t remaining = 0;
  if (m_nBytesLeft == 0) {
    // The buffer handed back becomes the window, so it must be a mapping of m_nBufferCapacity
    // bytes: the destructor unmaps it with that size.
    m_pBuffer = swap(m_pBuffer);  // no copy
    m_nBufferOffset += consumed;
    m_nBufferFilled = m_nBytesLeft = count;
  } else {
    if (m_pRead != m_pBuffer) std::memmove(m_pBuffer, m_pRead, m_nBytesLeft);
    m_nBufferOffset += consumed;
    // With capacity 1000, 300 bytes left and count 900, 700 are copied and 200 remain.
    const uint32_t n = std::min(count, m_nBufferCapacity - m_nBytesLeft);
    std::memcpy(m_pBuffer + m_nBytesLeft, pre, n);
    remaining = count - n;
    if (remaining > 0) std::memmove(pre, pre + n, remaining);
    m_nBufferFilled = m_nBytesLeft = m_nBytesLeft + n;
  }
  m_pRead = m_pBuffer;
  return remaining;
}

int32_t CVrkDataReader::GetInOut(uint32_t*, uint32_t*, int32_t*) { return -1; }
VrkDataReader::RationalTime CVrkDataReader::GetStartOffset() { return {}; }
void CVrkDataReader::SetParameters(std::shared_ptr<zok::IGenericParameters>) {}
int32_t CVrkDataReader::GetPictureFormat(int32_t*, int32_t*, uint8_t*) { return -1; }
int32_t CVrkDataReader::GoToDataStart() { return -1; }
int32_t CVrkDataReader::GoToDataEnd() { return -1; }
int32_t CVrkDataReader::Initialize(int32_t) { return -1; }

int32_t CVrkDataReader::GetNextSample(std::shared_ptr<zok::ISampleContainer> container) {
  return FillSample(container, true);
}
int32_t CVrkDataReader::GetPrevSample(std::shared_ptr<zok::ISampleContainer> container) {
  return FillSample(container, false);
}

// No container or no video sample returns 0 without reading, so 0 alone does not prove that data
// arrived.
int32_t CVrkDataReader::FillSample(const std::shared_ptr<zok::ISampleContainer>& container, bool bNext) {
  if (!container) return 0;
  const auto samples = container->GetVideoSampleList(MakeRawVideoParameters(), nullptr);
  if (samples.empty()) return 0;
  // The caller's own sample: the container hands it out read-only.
  auto sample = std::const_pointer_cast<zok::IVideoSample>(samples.front());
  auto buffer = sample->GetData();
  uint8_t* memory = buffer ? buffer->GetInnerBuffer() : nullptr;
  if (!memory) return -1;
  uint32_t size = 0;
  double seconds = 0;
  const int32_t r = bNext ? GetNextData(&memory, buffer->GetCapacity(), &size, &seconds)
                          : GetPrevData(&memory, buffer->GetCapacity(), &size, &seconds);
  auto params = sample->GetParameters();
  const VrkTbx::VideoSystem vs = params ? params->GetVideoSystem() : VrkTbx::VS_NONE;
  sample->GetTimeLimits() = TimeLimitsFromTimecode(params, TcFromSeconds(seconds, vs, false));
  // Keeps the data size within the buffer even if the reader reports more.
  buffer->SetDataSize(std::min(size, buffer->GetCapacity()));
  return r;
}

zok::TimeLimits CVrkDataReader::GetTimeLimits() {
  std::vector<VrkDataReader::AudioFormat> formats;
  // The result is not needed: a reader without audio formats leaves the list empty, and the rate
  // falls back to 48000.
  GetAudioFormats(formats);
  const uint32_t rate = formats.empty() || formats.front().sampleRate <= 0 ? 48000u
                                                                           : static_cast<uint32_t>(formats.front().sampleRate);
  std::shared_ptr<IDataReaderTimeLimitsCalculator> calc;
  if (m_nDataKind == 1 || m_nDataKind == 2) {
    calc = std::make_shared<VideoDataReaderTimeLimitsCalculator>();
  } else if (m_nDataKind == 3) {
    calc = std::make_shared<AudioDataReaderTimeLimitsCalculator>(rate);
  } else {
    calc = std::make_shared<MicroSecondsTimeLimitsCalculator>();
  }
  uint32_t in = 0, out = 0;
  int32_t system = 0;
  // The base GetInOut returns -1, so a reader that does not override it ends in this exception.
  if (GetInOut(&in, &out, &system) != 0) throw std::runtime_error("[Failed to get in out from datareader] \n");
  return calc->Calculate(in, out, system);
}
