/*
 * Plays a clip made of one MXF video file and separate audio files, and delivers pictures and
 * sound in the server's layout. OpenSrc gathers the audio readers before opening the video,
 * Initialize sets up the buffers, and InitVrkData derives the format from the edit unit size and
 * the first frame. Reading video depends on the read size set there, and reading sound on the
 * cadence and channel count. GoToSrcFieldOffset moves pictures, audio files and embedded sound
 * together. Files still being written are followed by waiting and retrying.
 */
#include "formathandlers/handlers/opatom/FormatOPAtomHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/CodecTraits.h"
#include "platform/mxf/MxfDictionary.h"
#include "platform/paths/below_root.h"
#include "platform/sizes/CheckedSize.h"
#include "platform/sizes/PictureAspect.h"
#include "platform/win32/WriterProbe.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"

#define OPA_LOC(op) "CFormatOPAtomHandler::" op " (FormatOPAtomHandler): "

namespace {

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

bool Among(uint32_t v, std::initializer_list<uint32_t> list) { return std::find(list.begin(), list.end(), v) != list.end(); }

// A member file must lie in the folder tree of the clip's video file.
bool InsideFolderOf(const std::string& sVideo, const std::string& sMember) {
  namespace fs = std::filesystem;
  // With the error_code overloads a path that cannot be resolved leads to a refusal instead of an
  // exception.
  std::error_code ec;
  // Both paths are resolved before the comparison, so links and ".." cannot hide where a file
  // lies. A video path without a folder stands for the current directory.
  const fs::path base = fs::weakly_canonical(fs::path(sVideo).parent_path().empty() ? fs::path(".")
                                                                                     : fs::path(sVideo).parent_path(),
                                             ec);
  if (ec) return false;
  const fs::path member = fs::weakly_canonical(fs::path(sMember), ec);
  if (ec) return false;
  // Compares whole path components, not characters: /media/clip10/a.mxf is not inside
  // /media/clip1, although the text begins the same.
  auto b = base.begin(), m = member.begin();
  for (; b != base.end(); ++b, ++m)
    if (m == member.end() || *b != *m) return false;
  // Something must remain after the base, so the folder itself does not count as a member.
  return m != member.end();
}

}  // namespace

// Recognises the essence by the exact edit unit size. The IMX lists hold two frame sizes per bit
// rate, each also rounded up to a multiple of 4096: 250000 becomes 62 * 4096 = 253952.
OPAtomEditUnitClass ClassifyOPAtomEditUnit(uint32_t e) {
  if (Among(e, {125125, 126976, 150000, 151552})) return {OPAtomEssence::Imx, 30, 0};
  if (Among(e, {166834, 167936, 200000, 200704})) return {OPAtomEssence::Imx, 40, 0};
  if (Among(e, {208542, 208896, 250000, 253952})) return {OPAtomEssence::Imx, 50, 0};
  // This size alone does not settle the codec: InitVrkData looks into the first frame to tell
  // DVCPRO50 from 720-line DVCPRO HD.
  if (e == 240000) return {OPAtomEssence::DvSd720, 0, 4};
  if (e == 288000) return {OPAtomEssence::DvSd720, 0, 3};
  if (e == 480000) return {OPAtomEssence::DvHd1080, 0, 4};
  if (e == 576000) return {OPAtomEssence::DvHd1080, 0, 3};
  if (Among(e, {303104, 458752, 606208, 917504})) return {OPAtomEssence::DnxHd, 0, 0};
  if (Among(e, {116224, 140288, 232448, 236032, 280576, 284160, 472064, 568320})) return {OPAtomEssence::AvcIntra, 0, 0};
  return {};
}

// Strips zeros and the 60 0D C0 DE signature from the end, in whatever order they occur, so
// padding before and after the signature goes too. The result never drops below four bytes, and
// input of four or fewer is returned as it is.
uint32_t TrimOPAtomFrame(const uint8_t* p, uint32_t n) {
  uint32_t end = n;
  while (end > 4) {
    // Zero padding of a frame runs to hundreds of kilobytes: eight bytes a step.
    std::uint64_t word = 1;
    // Below 12 bytes word keeps its value 1, which disables the eight-byte step and leaves the
    // rest to the branches below.
    if (end >= 12) std::memcpy(&word, p + end - 8, 8);
    if (word == 0) {
      end -= 8;
    } else if (p[end - 1] == 0) {
      --end;
    } else if (end >= 8 && p[end - 4] == 0x60 && p[end - 3] == 0x0D && p[end - 2] == 0xC0 && p[end - 1] == 0xDE) {
      end -= 4;
    } else {
      break;
    }
  }
  return end;
}

// Walks KLV items until a sound element turns up. Returns 1 with value pointer and length, 0 if
// there is none, -1 on a malformed length. The outputs are set only for 1, and the pointer leads
// into the caller's buffer.
int FindOPAtomSoundElement(const uint8_t* p, uint64_t n, const uint8_t** ppValue, uint64_t* pLength) {
  const auto& kElementPrefix = Vrk_Mxf::Dictionary::kElementKeyPrefix;
  for (uint64_t at = 0; at + 17 <= n;) {
    const uint8_t* key = p + at;
    uint64_t len = key[16];
    uint64_t head = 17;
    // Long-form BER: the low seven bits give the number of length bytes. 83 01 00 04 means three
    // bytes, a length of 65540 and a head of 20. A count of zero is the indefinite form, and more
    // than eight bytes would not fit the variable.
    if (len & 0x80) {
      const uint32_t bytes = static_cast<uint32_t>(len & 0x7F);
      if (bytes == 0 || bytes > 8 || at + 17 + bytes > n) return -1;
      len = 0;
      for (uint32_t b = 0; b < bytes; ++b) len = (len << 8) | key[17 + b];
      head += bytes;
    }
    // Written as a subtraction because at + head + len could wrap round with a huge length.
    if (len > n - at - head) return -1;
    if (std::memcmp(key, kElementPrefix.data(), kElementPrefix.size()) == 0 && (key[12] == 0x06 || key[12] == 0x16)) {
      *ppValue = key + head;
      *pLength = len;
      return 1;
    }
    at += head + len;
  }
  return 0;
}

// The default hooks sleep for real and ask the system whether a writer still holds the file;
// SetWaitHooks can replace either.
CFormatOPAtomHandler::CFormatOPAtomHandler(qvn::media::MediaFile nFileType)
    : CFormatHandler(nFileType),
      COPAtomVideoReader(""),
      m_sleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }),
      m_closed([](const std::string& p) { return !qvn::platform::IsFileHeldByWriter(p); }) {}

CFormatOPAtomHandler::~CFormatOPAtomHandler() {
  if (FileReaderPtr() != nullptr) CloseSrc();
}

// An empty function leaves the present hook in place.
void CFormatOPAtomHandler::SetWaitHooks(Sleeper sleep, ClosedTest closed) {
  if (sleep) m_sleep = std::move(sleep);
  if (closed) m_closed = std::move(closed);
}

int CFormatOPAtomHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return 1;
  CVrkFileReader* reader = VrkAccessHandler::CreateFileReaderWithSettings(pszPath, 0, "");
  if (reader == nullptr) return 1;
  m_szSrcPath = pszPath;
  return OpenSrc(reader);
}

// Takes ownership of the reader at once, so the early returns below also delete it. The audio
// files come first because Initialize decides by m_audio whether the clip has separate sound.
int CFormatOPAtomHandler::OpenSrc(CVrkFileReader* pReader) {
  if (pReader == nullptr) return 1;
  std::unique_ptr<CVrkFileReader> owned(pReader);
  m_sVideoPath = pReader->GetFileName();
  m_szSrcPath = m_sVideoPath;
  m_audio.clear();
  m_audioPaths.clear();
  std::vector<std::string> files;
  // Finding no files, or failing to search, is no error: the clip is then opened without separate
  // audio.
  if (VrkDataReader::FindMediaFiles(m_sVideoPath, files) <= 0) files.clear();
  for (const std::string& f : files) {
    // A file outside the folder is skipped with a warning, whereas one inside that cannot be
    // opened makes the whole clip fail.
    if (!InsideFolderOf(m_sVideoPath, f)) {
      LOG4CXX_WARN(FormatHelperLogger(), OPA_LOC("OpenSrc") << "audio file outside the clip's folder ignored [" << f << "]");
      continue;
    }
    std::FILE* fp = qvn::platform::FopenBelowRoot(f, "rb");
    if (fp == nullptr) return -1;
    long size = 0;
    // Gives a file that is still empty about thirty seconds, 61 tries at 500 ms, to receive its
    // first bytes.
    for (int attempt = 0; attempt < 61; ++attempt) {
      // The writer is asked for before the size is measured. The other way round, a file filled
      // and closed between the two steps would look empty and finished.
      const bool closed = IsFileClosed(f);
      std::fseek(fp, 0, SEEK_END);
      size = std::ftell(fp);
      if (size > 0 || closed) break;
      m_sleep(500);
    }
    std::fclose(fp);
    if (size <= 0) return -1;
    AudioEntry e;
    e.path = f;
    e.reader = std::make_unique<COPAtomAudioReader>(MediaFileType::kOpAtomAudio, true, "");
    CVrkFileReader* ar = VrkAccessHandler::CreateFileReaderWithSettings(f.c_str(), 0, "");
    if (ar == nullptr || e.reader->Open(ar, 1) != 0) return -1;
    e.buffer.resize(kAudioReadBytes);
    m_audio.push_back(std::move(e));
    m_audioPaths.push_back(f);
  }
  // One channel per audio file for now; InitVrkData rounds this up to a channel count the server
  // knows.
  m_nAudioChannels = static_cast<int32_t>(m_audio.size());
  return OpenCatching(owned.release(), OPA_LOC("OpenSrc"), [&] { return Open(pReader, 1); });
}

void CFormatOPAtomHandler::CloseSrc() {
  if (FileReaderPtr() != nullptr) CVrkDataReader::Close();
  m_frame.Free();
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<uint8_t>().swap(m_embedded);
  std::vector<uint8_t>().swap(m_embeddedUnit);
  m_pEmbeddedReader.reset();
  ResetEmbeddedSound();
  m_audio.clear();
}

int32_t CFormatOPAtomHandler::Initialize(int32_t nMode) {
  // The sound descriptor hook runs inside the reader's initialisation.
  m_nAudioBits = 0;
  const int32_t r = COPAtomVideoReader::Initialize(nMode);
  if (r != 0) return r;
  // Without audio files a tiny or zero edit unit is refused; with them the decision is left to
  // InitVrkData.
  if (m_audio.empty() && GetEditUnitSize() <= 3) return -1;
  // At least 2 MiB, or four edit units if that is more: 4 * 576000 = 2304000.
  ResizeBuffer(std::max<uint32_t>(2097152, 4 * GetEditUnitSize()));
  if (!m_frame.Assign(kFrameBufferBytes)) return -1;
  m_pFrameData = m_frame.data();
  // The negative value makes GetNextVideoData refuse to work until InitVrkData has set the real
  // size.
  m_nReadSize = -1;
  m_nEditUnit = GetEditUnitSize();
  m_nCadenceIndex = 0;
  // The size is also a limit: ExtractEmbeddedSound rejects an element whose sound does not fit.
  m_embedded.assign(VideoSystem() == 3 ? 61440 : 57664, 0);
  ResetEmbeddedSound();
  m_nEmbeddedPos = PackageStart();
  m_pEmbeddedReader.reset();
  // Only 16 and 24 bits are usable. If the descriptor gave neither, the first audio file is asked,
  // and InitVrkData tries once more.
  if (m_nAudioBits != 16 && m_nAudioBits != 24) {
    m_nAudioBits = 0;
    if (!m_audio.empty()) m_nAudioBits = static_cast<int32_t>(m_audio.front().reader->QuantisationBits());
  }
  return 0;
}

uint64_t CFormatOPAtomHandler::PackageStart() const {
  // The first content package starts with the body's first KLV item; the
  // essence start lies behind that item's key and length.
  return m_nCurrentSegment < m_segments.size() ? m_segments[m_nCurrentSegment].essenceStart : EssenceStart();
}

// Scans the descriptor's local set, a two-byte tag and two-byte length before each value, for the
// quantisation bits in tag 0x3D01. The base class then gets the same bytes.
int CFormatOPAtomHandler::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  for (uint64_t i = 0; pValue != nullptr && i + 4 <= nLength;) {
    const uint16_t tag = static_cast<uint16_t>((pValue[i] << 8) | pValue[i + 1]);
    const uint32_t len = (uint32_t(pValue[i + 2]) << 8) | pValue[i + 3];
    // An item reaching past the end stops the scan; what was found so far remains.
    if (len > nLength - i - 4) break;
    // The value is big-endian, so its last byte is enough: 00 00 00 18 gives 24.
    if (tag == 0x3D01 && len >= 1) m_nAudioBits = pValue[i + 4 + len - 1];
    i += 4 + len;
  }
  return COPAtomVideoReader::OnSoundDescriptor(pValue, nLength);
}

// Reads one complete content package and copies out its sound. It uses a reader and position of
// its own, so picture reading is not disturbed. Returns 0 on success, 100 at the end and -1 on
// failure.
int CFormatOPAtomHandler::ExtractEmbeddedSound() {
  const uint32_t unit = m_nEditUnit;
  if (unit == 0 || m_embedded.empty()) return -1;
  if (!m_pEmbeddedReader) {
    m_pEmbeddedReader.reset(VrkAccessHandler::CreateFileReaderWithSettings(m_sVideoPath.c_str(), 0, ""));
    if (!m_pEmbeddedReader) return -1;
  }
  const uint64_t footer = FooterOffset();
  // Stops where no whole package fits before the footer. The first comparison protects the
  // unsigned subtraction after it. The footer is ignored while the file is being followed, and
  // zero means there is no position to compare with.
  if (!FollowsFileSize() && footer != 0 && (footer < m_nEmbeddedPos || footer - m_nEmbeddedPos < unit)) return 100;
  m_embeddedUnit.resize(unit);
  uint64_t pos = m_nEmbeddedPos;
  if (!m_pEmbeddedReader->SeekFile(&pos, 0)) return -1;
  uint32_t got = 0;
  // A read may return less than requested, so the parts are collected; zero bytes mean the end of
  // the file.
  while (got < unit) {
    uint32_t n = 0;
    if (m_pEmbeddedReader->ReadFile(m_embeddedUnit.data() + got, unit - got, &n) != 0) return -1;
    if (n == 0) return 100;
    got += n;
  }
  // Moved on before the package is examined, so one without usable sound is passed over by the
  // next call.
  m_nEmbeddedPos += unit;
  const uint8_t* value = nullptr;
  uint64_t len = 0;
  if (FindOPAtomSoundElement(m_embeddedUnit.data(), unit, &value, &len) != 1) return -1;
  // The first four bytes are the element's header; the count is taken from it below and only the
  // rest is copied.
  if (len < 4 || len - 4 > m_embedded.size()) {
    LOG4CXX_ERROR(FormatHelperLogger(), OPA_LOC("GetAudioBuffer") << "sound element of " << len << " bytes refused");
    return -1;
  }
  std::memcpy(m_embedded.data(), value + 4, static_cast<size_t>(len - 4));
  m_nEmbeddedBytes = static_cast<uint32_t>(len - 4);
  m_nEmbeddedSamples = static_cast<uint32_t>(value[1] | (value[2] << 8));
  return 0;
}

void CFormatOPAtomHandler::ResetEmbeddedSound() {
  m_nEmbeddedBytes = 0;
  m_nEmbeddedSamples = 0;
  m_bEmbeddedHandedOut = false;
}

// Returns the sound of the next package, in a buffer that is overwritten by a later call. Packages
// declaring no samples are skipped. A null pointer with size 0 means the end or an error.
uint8_t* CFormatOPAtomHandler::GetAudioBuffer(int* pSize) {
  if (pSize) *pSize = 0;
  if (m_embedded.empty()) return nullptr;
  // Each package's sound is handed out once: the call after moves on to the next package.
  if (m_bEmbeddedHandedOut) ResetEmbeddedSound();
  while (m_nEmbeddedSamples == 0) {
    if (ExtractEmbeddedSound() != 0) return nullptr;
  }
  m_bEmbeddedHandedOut = true;
  if (pSize) *pSize = static_cast<int>(m_nEmbeddedBytes);
  return m_embedded.data();
}

int CFormatOPAtomHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  const int r = COPAtomVideoReader::GetInOut(&in, &out, &vs);
  if (pIn) *pIn = static_cast<int>(in);
  if (pOut) *pOut = static_cast<int>(out);
  if (pVideoSystem) *pVideoSystem = vs;
  return r;
}

// Leaves the first frame in m_frame for inspection and puts the read position back, whether or not
// the read succeeded.
int CFormatOPAtomHandler::ReadFirstFrame(uint32_t* pSize) {
  const uint64_t keep = ReadPosition();
  Seek(EssenceStart());
  uint8_t* p = m_frame.data();
  const int r = COPAtomDataReader::GetNextData(&p, static_cast<uint32_t>(m_frame.size()), pSize, nullptr);
  Seek(keep);
  return r;
}

int CFormatOPAtomHandler::DescriptorBitRate() const {
  static const uint8_t kTag[] = {0x80, 0x01, 0x00, 0x01, 0x01, 0x80, 0x02, 0x00, 0x04};
  const auto& d = Descriptor();
  auto it = std::search(d.begin(), d.end(), std::begin(kTag), std::end(kTag));
  // The pattern is 9 bytes long and the value behind it 4, hence 13. A missing or cut-off entry
  // gives 0.
  if (it == d.end() || d.end() - it < 13) return 0;
  // The value is in bit/s: 02 FA F0 80 is 50000000 and is returned as 50.
  return static_cast<int>(Be32(&*it + 9) / 1000000);
}

// Works out codec, raster, scan mode and bit rate, then the audio layout and the clip's limits.
// The descriptor supplies starting values, the edit unit class replaces them, and for DV, DNxHD
// and AVC-Intra the first frame has the last word. Initialize must have allocated m_frame and set
// m_nEditUnit.
int CFormatOPAtomHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                      const std::tm* pCreation) {
  if (pInfo == nullptr || pFieldsPerFrame == nullptr) return -1;
  try {
    const uint32_t e = m_nEditUnit;
    // Variable edit units (long GOP) are the toolkit handler's.
    if (e == 0) return -1;
    const OPAtomEditUnitClass cls = ClassifyOPAtomEditUnit(e);
    VrkDataReader::VideoInfo vi;
    const bool haveInfo = GetVideoInfo(&vi);
    m_nWidth = haveInfo ? static_cast<int32_t>(vi.width) : 0;
    // Lines are counted per field for interlaced material and per frame for progressive.
    m_nLinesPerField = haveInfo ? static_cast<int32_t>(vi.progressive ? vi.height : vi.height / 2) : 0;
    m_nAspect = haveInfo && vi.aspect == 3 ? 3 : 2;
    int vs = VideoSystem();
    int standard = 0, progressive = 0, bitrate = DescriptorBitRate(), fields = 2, dnxKind = 0, depth = 0;
    using qvn::media::OvxVideoCodec;
    m_nCompression = OvxVideoCodec::kNotSet;
    m_bFieldReads = false;
    uint32_t firstSize = 0;
    switch (cls.essence) {
      case OPAtomEssence::Imx:
        m_nCompression = OvxVideoCodec::kImx;
        standard = vs == 3 ? 2 : 1;
        m_nWidth = 720;
        bitrate = cls.bitRate;
        // At 50 Mbit/s this is 250000 bytes for video system 3 and 208542 otherwise.
        if (pMaxFrameSize) *pMaxFrameSize = vs == 3 ? bitrate * 5000 : static_cast<int>(std::lround(bitrate * 125000 / 29.97));
        break;
      case OPAtomEssence::DvSd720: {
        // Byte 451 is examined below, so a shorter frame cannot be classified.
        if (ReadFirstFrame(&firstSize) != 0 || firstSize < 456) return -1;
        const uint8_t* h = m_frame.data();
        // The frame's own display mode stands over the descriptor's.
        if (const uint8_t own = qvn::platform::DvFrameAspectCode(h, firstSize); own != qvn::platform::kAspectUnknown)
          m_nAspect = own;
        // The signal type separates the two formats that share these sizes: 0x18 is 720-line
        // progressive, everything else DVCPRO50.
        if ((h[451] & 0x1F) == 0x18) {
          m_nCompression = OvxVideoCodec::kDvcProHdP;
          standard = 3;
          progressive = 1;
          bitrate = 100;
          m_nWidth = 960;
          m_nLinesPerField = 720;
          fields = 1;
          vs = e == 240000 ? 7 : 6;
        } else {
          m_nCompression = OvxVideoCodec::kDvcPro50;
          bitrate = 50;
          m_nWidth = 720;
          m_nLinesPerField = e == 240000 ? 240 : 288;
          vs = cls.videoSystem;
          standard = e == 240000 ? 1 : 2;
        }
        break;
      }
      case OPAtomEssence::DvHd1080:
        m_nCompression = OvxVideoCodec::kDvcProHdI;
        standard = 4;
        bitrate = 100;
        m_nAspect = 3;
        m_nWidth = e == 480000 ? 1280 : 1440;
        m_nLinesPerField = 540;
        vs = cls.videoSystem;
        break;
      case OPAtomEssence::DnxHd: {
        m_nCompression = OvxVideoCodec::kDnxhd;
        dnxKind = 1;
        depth = 1;
        standard = m_nWidth == 1920 ? 4 : 3;
        // The compression ID occupies bytes 40 to 43. If the frame cannot be read or the ID is not
        // listed, the values set above remain: kind 1, depth 1, interlaced.
        if (ReadFirstFrame(&firstSize) == 0 && firstSize >= 44) {
          switch (Be32(m_frame.data() + 40)) {
            case 1235: progressive = 1; standard = 4; dnxKind = 3; depth = 2; break;
            case 1237: progressive = 1; standard = 4; dnxKind = 1; break;
            case 1238: progressive = 1; standard = 4; dnxKind = 2; break;
            case 1241: standard = 4; dnxKind = 3; depth = 2; break;
            case 1243: standard = 4; dnxKind = 2; break;
            case 1250: progressive = 1; standard = 3; dnxKind = 3; depth = 2; break;
            case 1251: progressive = 1; standard = 3; dnxKind = 2; break;
            case 1252: progressive = 1; standard = 3; dnxKind = 1; break;
            default: break;
          }
        }
        bitrate = dnxKind == 1 ? ((vs == 3 || vs == 6) ? 120 : 145) : ((vs == 3 || vs == 6) ? 185 : 220);
        fields = 1;
        // Interlaced DNxHD is delivered field by field: GetNextVideoData reads a whole unit and
        // hands out one half per call.
        m_bFieldReads = progressive == 0;
        m_nAspect = 3;
        break;
      }
      case OPAtomEssence::AvcIntra: {
        m_nAspect = 3;
        if (ReadFirstFrame(&firstSize) == 0) {
          const int mode = DetectAVCIntraMode(m_frame.data(), firstSize);
          struct Row {
            int modes[2];
            OvxVideoCodec code;
            int vs[2], width, standard;
          };
          // Each row covers two modes that differ in video system, matched by position: mode 11 is
          // the second of {10, 11}, so it takes video system 4, with width 1920 and standard 4.
          static const Row kRows[] = {{{0, 1}, OvxVideoCodec::kAvcIntra50P, {6, 7}, 960, 3},
                                      {{2, 3}, OvxVideoCodec::kAvcIntra50I, {3, 4}, 1440, 4},
                                      {{4, 5}, OvxVideoCodec::kAvcIntra50P, {3, 4}, 1440, 4},
                                      {{8, 9}, OvxVideoCodec::kAvcIntra100P, {6, 7}, 1280, 3},
                                      {{10, 11}, OvxVideoCodec::kAvcIntra100I, {3, 4}, 1920, 4},
                                      {{12, 13}, OvxVideoCodec::kAvcIntra100P, {3, 4}, 1920, 4}};
          for (const Row& row : kRows) {
            if (mode != row.modes[0] && mode != row.modes[1]) continue;
            m_nCompression = row.code;
            vs = row.vs[mode == row.modes[0] ? 0 : 1];
            m_nWidth = row.width;
            standard = row.standard;
            bitrate = GetAVCIntraBitRateMbps(mode);
            progressive = IsAVCIntraProgressive(mode) ? 1 : 0;
          }
          if (m_nCompression != OvxVideoCodec::kNotSet) {
            const AVCIntraModeRow& mr = AVCIntraMode(mode);
            m_nLinesPerField = static_cast<int32_t>(progressive ? mr.height : mr.height / 2);
          }
        }
        fields = progressive ? 1 : 2;
        break;
      }
      case OPAtomEssence::Unknown:
        LOG4CXX_ERROR(FormatHelperLogger(), OPA_LOC("InitVrkData") << "edit units of " << e << " bytes are no server format");
        return -1;
    }
    // If neither the reader nor the essence gave a video system, 3 is assumed.
    if (vs <= 0) vs = 3;
    m_nVideoSystemUsed = vs;
    m_nFieldsPerFrameOut = fields;
    *pFieldsPerFrame = fields;
    // With field reads this is half a unit: 606208 becomes 303104.
    m_nReadSize = static_cast<int32_t>(m_bFieldReads ? e / 2 : e);
    if (m_nLinesPerField == 0 && haveInfo) m_nLinesPerField = static_cast<int32_t>(vi.height / 2);
    for (BlockVideoInfo& v : m_videoInfo)
      v = BlockVideoInfo{qvn::media::Code(m_nCompression), 0, m_nWidth, fields * m_nLinesPerField,
                         m_nCompression == OvxVideoCodec::kDvcProHdP ? 1 : 2, 0};
    if (m_bFieldReads)
      for (BlockVideoInfo& v : m_videoInfo) v.nHeight = m_nLinesPerField;
    pInfo->m_nAspectRatio = m_nAspect;
    pInfo->m_byNumberOfVideos = 1;
    pInfo->m_byVideosPerClip = 0;
    pInfo->m_nVideoCodec = m_nCompression;
    pInfo->m_nVideoStandard = standard;
    pInfo->m_nProgressive = progressive;
    pInfo->m_nVideoBitrate = bitrate;
    if (dnxKind) {
      pInfo->m_nDnxHdKind = dnxKind;
      pInfo->m_nEncodingDepth = depth;
    }
    if (m_nAudioBits != 16 && m_nAudioBits != 24 && !m_audio.empty()) {
      int32_t rate = 0, bits = 0;
      m_audio.front().reader->GetPictureFormat(&rate, &bits, nullptr);
      m_nAudioBits = bits;
    }
    SetAudioCadence(vs);
    int n = m_nAudioChannels;
    // The server takes 4, 8 or 16 channels, so two files become four channels. GetNextAudioData
    // fills the added ones with silence.
    if (n >= 1 && n <= 3) n = 4;
    else if (n >= 5 && n <= 7) n = 8;
    else if (n >= 9 && n <= 16) n = 16;
    m_nAudioChannels = n;
    SetAudioInfos(n);
    // Room for two fields, the most one call of GetNextAudioData delivers. The minimum of one
    // channel keeps the buffer from being empty in a clip without sound.
    m_audioOut.assign(static_cast<size_t>(2) * std::max(n, 1) * m_nChannelBlockBytes, 0);
    // A track groups four channels: eight channels make two tracks.
    pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(n / 4);
    pInfo->m_nAudioType = n == 0 ? 0 : n == 8 ? 4 : n == 16 ? 5 : 3;
    pInfo->m_nAudioChannels = n;

    uint32_t in = 0, out = 0;
    int32_t readerVs = 0;
    COPAtomVideoReader::GetInOut(&in, &out, &readerVs);
    int inField = static_cast<int>(in), outField = static_cast<int>(out);
    // Without a video system of its own the reader's limits are not in fields; they are converted
    // by the field duration and rounded to the nearest field.
    if (readerVs <= 0) {
      const double rate = 1000.0 * TcGetFieldDuration(static_cast<VrkTbx::VideoSystem>(vs));
      inField = static_cast<int>(in / rate + 0.5);
      outField = static_cast<int>(out / rate + 0.5);
      readerVs = vs;
    }
    // -1 marks an open end, for a file still growing or a range that is empty. In the unsigned
    // limit field below it becomes 4294967295.
    if (FollowsFileSize() || outField <= inField) outField = -1;
    pInfo->SetVideoSystem(vs);
    pInfo->m_ulMediaLimitIn = static_cast<uint32_t>(inField);
    pInfo->m_nIn = inField;
    pInfo->m_nFileFirstField = inField;
    pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(outField);
    pInfo->m_nOut = outField;
    pInfo->m_nFileEndField = outField;
    FillClipInfo(pInfo, inField, outField, readerVs, pCreation);
    return 0;
  } catch (const std::exception& ex) {
    LOG4CXX_ERROR(FormatHelperLogger(), OPA_LOC("InitVrkData") << ex.what());
    return -1;
  }
}

// Returns 0 when positioned, 1 when the field is past the end or the seek fails, and 100 when a
// growing file has not got that far yet. pReached receives the requested number, even a negative
// one that is then treated as 0.
int CFormatOPAtomHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  if (pReached) *pReached = nField;
  if (nField < 0) nField = 0;
  // Both fields of a frame lead to the same edit unit: fields 100 and 101 give unit 50.
  const int64_t unit = FieldsPerFrame() == 2 ? nField / 2 : nField;
  if (unit >= Duration()) {
    if (!FollowsFileSize()) return 1;
    const int64_t size = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
    // If the size is the same as at the last check, there can be no new unit, and the caller is
    // told to try again later.
    if (size < 0 || static_cast<uint64_t>(size) == m_nLastSize) return 100;
    m_nLastSize = static_cast<uint64_t>(size);
    // The division counts complete units only, so one still being written is not offered.
    const int64_t count = m_nEditUnit ? (size - static_cast<int64_t>(EssenceStart())) / m_nEditUnit : 0;
    if (unit >= count) return 100;
    m_nDuration = count;
  }
  if (Seek(EssenceStart() + static_cast<uint64_t>(unit) * m_nEditUnit) != 0) return 1;
  // Embedded sound has its own read position and must be moved to the same unit as the picture.
  m_nEmbeddedPos = PackageStart() + static_cast<uint64_t>(unit) * m_nEditUnit;
  ResetEmbeddedSound();
  // A jump starts again with the first field and the first step of the cadence.
  m_nFieldHalf = 0;
  m_nCadenceIndex = 0;
  for (AudioEntry& a : m_audio) {
    a.reader->GoToFieldOffset(static_cast<int32_t>(nField), nullptr);
    // Dropping the buffered samples forces a fresh read from the new position.
    a.left = 0;
    a.position = 0;
  }
  return 0;
}

// Delivers one frame, or one field for interlaced DNxHD, in which case a single read serves two
// calls. With bExact the data is rearranged, extracted or trimmed according to the codec;
// otherwise it is handed out at the fixed read size. The pointer refers to a reused buffer.
int CFormatOPAtomHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData, AncillarySampleList*,
                                           bool bExact) {
  if (m_nReadSize < 0) return -1;
  if (!m_bFieldReads || m_nFieldHalf == 0) {
    uint8_t* p = m_frame.data();
    uint32_t got = 0;
    int r = 0;
    for (int attempt = 0;; ++attempt) {
      r = COPAtomDataReader::GetNextData(&p, static_cast<uint32_t>(m_frame.size()), &got, nullptr);
      if (r != 100) break;
      // Waiting makes sense only while the file is growing and its writer still holds it; after
      // sixty pauses of 500 ms it ends with 100.
      if (!FollowsFileSize() || IsFileClosed(m_sVideoPath) || attempt >= 60) return 100;
      m_sleep(500);
    }
    if (r != 0) return r;
    m_nFrameSize = got;
  }
  uint8_t* frame = m_frame.data() + (m_bFieldReads ? m_nFieldHalf * static_cast<uint32_t>(m_nReadSize) : 0);
  uint32_t size = static_cast<uint32_t>(m_nReadSize);
  // Flipped only after a successful read, so a failed call is repeated for the same field.
  if (m_bFieldReads) m_nFieldHalf ^= 1;
  m_pFrameData = frame;
  // Only when the height is still unknown is it taken from the sequence header: 02 40 in bytes 5
  // and 6 gives 576 lines.
  if (m_nCompression == qvn::media::OvxVideoCodec::kImx && m_nLinesPerField == 0 && size >= 8 && Be32(frame) == 0x000001B3) {
    const int lines = ((frame[5] & 0x0F) << 8) | frame[6];
    for (BlockVideoInfo& v : m_videoInfo) v.nHeight = lines;
  }
  if (bExact) {
    if (qvn::media::IsDvcProHdOr50(m_nCompression)) {
      // The layout is analysed once; a failure leaves the flag unset, so the next call tries
      // again.
      if (!m_bDvAnalysed) {
        if (!m_dv.AnalyseDIFHeader(frame, size, static_cast<uint8_t>(m_nVideoSystemUsed))) return -10;
        m_bDvAnalysed = true;
      }
      uint32_t out = 0;
      // The rearranged sequences need a buffer apart from the source frame; it only grows and is
      // reused.
      if (m_dvOut.size() < size) m_dvOut.resize(size);
      if (!m_dv.ExtractDIFSequences(frame, size, m_dvOut.data(), &out)) return -11;
      m_pFrameData = m_dvOut.data();
      size = out;
    } else if (qvn::media::IsAvcIntra(m_nCompression)) {
      const uint8_t* out = nullptr;
      uint32_t n = 0;
      if (!m_avc.ExtractSlices(frame, size, out, n)) return -11;
      m_pFrameData = const_cast<uint8_t*>(out);
      size = n;
    } else {
      size = TrimOPAtomFrame(frame, size);
      if (m_nCompression == qvn::media::OvxVideoCodec::kDnxhd && size > 640 && size >= 369) {
        // Trimming changed the length, so the table entry selected by byte 365 is rewritten with
        // the bytes behind the first 640. Index 34 lies at 368 + 136 = 504. The write goes into
        // m_frame itself and is skipped if it would pass the trimmed end.
        const uint32_t at = 368 + 4 * uint32_t(frame[365]);
        if (at + 4 <= size) {
          const uint32_t v = size - 640;
          frame[at] = uint8_t(v >> 24);
          frame[at + 1] = uint8_t(v >> 16);
          frame[at + 2] = uint8_t(v >> 8);
          frame[at + 3] = uint8_t(v);
        }
      }
    }
  }
  m_videoInfo[0].nSize = static_cast<int32_t>(size);
  m_videoInfo[0].nFieldCount = 2;
  if (pCount) *pCount = 1;
  if (ppInfo) *ppInfo = m_videoInfo;
  if (ppData) *ppData = m_pFrameData;
  return 0;
}

// Reads nothing: it returns the whole unit last read by GetNextVideoData, with both fields, or
// null if there has been none.
uint8_t* CFormatOPAtomHandler::GetNextVideoFrame(int* pSize) {
  if (m_nFrameSize == 0) return nullptr;
  if (pSize) *pSize = static_cast<int>(m_nFrameSize);
  return m_frame.data();
}

// Takes one sample from the channel's buffer and refills it from the file when empty. The value is
// in the signed 24-bit range for both sample widths. Codes other than 0 leave pValue untouched.
int CFormatOPAtomHandler::NextAudioSample(AudioEntry& e, int32_t* pValue) {
  const uint32_t bytes = m_nAudioBits == 24 ? 3 : 2;
  if (e.left == 0) {
    uint32_t got = 0;
    int r = 0;
    for (int attempt = 0;; ++attempt) {
      uint8_t* p = e.buffer.data();
      r = e.reader->GetNextData(&p, static_cast<uint32_t>(e.buffer.size()), &got, nullptr);
      if (r == 101) {
        // The size the file claims for a unit, checked before it sizes the buffer.
        if (got <= e.buffer.size() || got > qvn::platform::kMaxOutsideBufferBytes) return r;
        // Only a larger size within the limit gets here, so the repeated read has a buffer that
        // fits; it counts as one of the attempts.
        e.buffer.resize(got);
        continue;
      }
      if (r != 100) break;
      if (!e.reader->FollowsFileSize() || IsFileClosed(e.path) || attempt >= 60) return 100;
      m_sleep(500);
    }
    if (r != 0) return r;
    e.position = 0;
    // An incomplete sample at the end is dropped: 5761 bytes at three each give 1920 samples.
    e.left = got / bytes;
    if (e.left == 0) return 100;
  }
  const uint8_t* s = e.buffer.data() + static_cast<size_t>(e.position) * bytes;
  if (bytes == 3) {
    int32_t v = (int32_t(s[2]) << 16) | (s[1] << 8) | s[0];
    // Extends the sign from bit 23: FF FF FF becomes 16777215 - 16777216 = -1.
    if (v & 0x800000) v -= 0x1000000;
    *pValue = v;
  } else {
    *pValue = int32_t(int16_t(s[0] | (s[1] << 8))) * 256;
  }
  ++e.position;
  --e.left;
  return 0;
}

// Builds one or two fields of sound, a block per channel. All blocks of the first field come
// before those of the second: with eight channels, channel 2 of the second field is block 10.
int CFormatOPAtomHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  if (m_nAudioChannels == 0) return 0;
  const int fields = qvn::media::IsTwoFieldFrame(m_nCompression) ? 2 : 1;
  const size_t block = static_cast<size_t>(m_nChannelBlockBytes);
  const size_t need = static_cast<size_t>(fields) * m_nAudioChannels * block;
  if (m_audioOut.size() < need) m_audioOut.assign(need, 0);
  for (int f = 0; f < fields; ++f) {
    // The number of samples can vary from field to field. The index carries over between calls, so
    // the sequence continues without a break until a seek resets it.
    const int n = m_nSamplesPerField[m_nCadenceIndex];
    m_nCadenceIndex = (m_nCadenceIndex + 1) % m_nCadenceLength;
    for (int c = 0; c < m_nAudioChannels; ++c) {
      uint8_t* b = m_audioOut.data() + (static_cast<size_t>(f) * m_nAudioChannels + c) * block;
      std::memset(b, 0, block);
      // The block starts with a 24-bit count whose top byte stays zero: 960 is stored as 00 03 C0.
      b[1] = static_cast<uint8_t>(n >> 8);
      b[2] = static_cast<uint8_t>(n);
      // Channels added by rounding have no file; they keep the count and zeros, which is silence.
      if (c >= static_cast<int>(m_audio.size())) continue;
      for (int i = 0; i < n; ++i) {
        int32_t v = 0;
        const int r = NextAudioSample(m_audio[static_cast<size_t>(c)], &v);
        if (r != 0) return r;
        uint8_t* s = b + 3 + 3 * i;
        s[0] = static_cast<uint8_t>(v >> 16);
        s[1] = static_cast<uint8_t>(v >> 8);
        s[2] = static_cast<uint8_t>(v);
      }
    }
  }
  if (pCount) *pCount = fields;
  if (ppInfo) *ppInfo = m_audioInfo;
  if (ppData) *ppData = m_audioOut.data();
  return 0;
}

// Passes a 1 for every output channel, the silent ones included: two files rounded up to four
// channels give four entries.
int CFormatOPAtomHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(m_nAudioChannels), 1));
}
