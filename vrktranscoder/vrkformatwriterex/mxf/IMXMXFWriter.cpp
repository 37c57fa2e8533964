/*
 * Builds a D-10 file by patching bytes of templates held in memory, then sending fixed-size blocks
 * to the data writer. Open picks the destination and the template folder; Initialize picks one of
 * six variants, writes the patched header and prepares a package buffer that is reused for the
 * frames. WriteVideoFrame queues audio, fills that buffer and writes it, waiting first if a
 * transfer rate is set. CloseWriter appends the footer, then seeks back to rewrite the header, so
 * the destination must allow seeking. An empty m_package marks a writer that is not ready for
 * frames.
 */
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "mediavocab/settings/MachineSettings.h"
#include "platform/mxf/MxfDictionary.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"
#include "toolbox/text/Secrets.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef QVN_IMX_TEMPLATES_INSTALL_DIR
#define QVN_IMX_TEMPLATES_INSTALL_DIR "/usr/local/share/quorvane/mxf-templates/"
#endif

namespace {

using Id = std::array<std::uint8_t, 16>;

namespace dict = Vrk_Mxf::Dictionary;
constexpr dict::UL kPictureKey = dict::ElementKey(0x05, 0x01, 0x01, 0x00);
constexpr dict::UL kSoundKey = dict::ElementKey(0x06, 0x01, 0x10, 0x00);
// The D-10 files carry the version 1 fill key, as their templates do.
constexpr dict::UL kFillKey = dict::kFillKeyV1;
constexpr auto& kUmidLabel = Vrk_Mxf::Dictionary::kUmidHead;  // the templates' UMID head
constexpr std::size_t kSystemBytes = 1024;
// PatchIndexSegment's last write is four bytes at offset 131, so a segment needs 131 + 4 = 135
// bytes.
constexpr std::size_t kIndexPatchEnd = 135;

// Package size and sound offset are multiples of 512. The gap between them must hold the sound
// element and a closing fill item: 61952 bytes for the first three rows, 51712 for the others.
// VariantIndex relies on this row order.
const ImxMxf::Variant kVariants[6] = {
    {212992, 151040, 0x05}, {262656, 200704, 0x03}, {312832, 250880, 0x01},
    {177664, 125952, 0x06}, {219136, 167424, 0x04}, {261120, 209408, 0x02},
};

// Stores the low BYTES bytes of V big-endian, as MXF numbers are: 1920 in four bytes becomes 00 00
// 07 80. Higher bits are dropped silently.
void Be(std::uint8_t* p, std::uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

// Long-form BER length: 0x83 announces three length bytes, so the field takes four bytes whatever
// the value, and V must stay below 16777216.
void Ber3(std::uint8_t* p, std::uint32_t v) {
  p[0] = 0x83;
  Be(p + 1, v, 3);
}

// Packs two decimal digits into one byte: 29 becomes 0x29. Hundreds are lost.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

class SteadyPacingClock : public IImxPacingClock {
 public:
  std::chrono::steady_clock::time_point Now() override { return std::chrono::steady_clock::now(); }
  void SleepUntil(std::chrono::steady_clock::time_point when) override { std::this_thread::sleep_until(when); }
};

// Writers keep a plain pointer to this clock, so it is a static that outlives any single writer.
SteadyPacingClock& DefaultClock() {
  static SteadyPacingClock clock;
  return clock;
}

// A file shorter than LIMIT still counts as success, because reaching the end sets eof and fail
// but not bad. Callers must therefore check the size themselves.
bool ReadFileBytes(const std::string& name, std::vector<std::uint8_t>& out, std::size_t limit = SIZE_MAX) {
  qvn::platform::InFileBelowRoot in;
  try {
    in.open(qvn::platform::MapWindowsPath(name), std::ios::binary);
  } catch (const std::exception&) {
    return false;
  }
  if (!in) return false;
  out.clear();
  char chunk[65536];
  while (out.size() < limit && in) {
    in.read(chunk, static_cast<std::streamsize>(std::min<std::size_t>(sizeof chunk, limit - out.size())));
    out.insert(out.end(), chunk, chunk + in.gcount());
  }
  return !in.bad();
}

std::string XmlEscape(const std::string& s) {
  std::string o;
  for (const char c : s) {
    switch (c) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      default: o += c;
    }
  }
  return o;
}

}  // namespace

void CIMXMXFWriter::NewUuid(std::uint8_t out[16]) {
  if (m_uuids) {
    m_uuids(out);
    return;
  }
  uuid_t u;
  uuid_generate_time(u);
  std::memcpy(out, u, 16);
}

namespace ImxMxf {

// Clamping means the refused index -1 yields row 0 and not an out-of-range read, so callers have
// to test for -1 before this.
const Variant& VariantOf(int index) { return kVariants[std::clamp(index, 0, 5)]; }

// Only three exact bit rates and systems 3 to 5 pass. 40000000 gives 4, which stays 4 for systems
// 4 and 5 and becomes 1 for system 3.
int VariantIndex(std::int32_t bitRate, std::uint8_t videoSystem) {
  if (videoSystem < 3 || videoSystem > 5) return -1;
  if (bitRate != 30000000 && bitRate != 40000000 && bitRate != 50000000) return -1;
  const int index = bitRate / 10000000;
  return videoSystem == 3 ? index - 3 : index;
}

// Bytes per frame are the bit rate divided by 8 and by the frame rate: 50000000 / 200 is 250000 at
// 25 frames. 239.76 is 8 times 29.97, rounded to nearest, so 50000000 gives 208541.875 and then
// 208542. The result must leave at least 552 bytes before the variant's sound offset.
std::uint32_t PictureBytes(std::int32_t bitRate, std::uint8_t videoSystem) {
  if (videoSystem == 3) return static_cast<std::uint32_t>(bitRate / 200);
  return static_cast<std::uint32_t>(std::floor(bitRate / 239.76 + 0.5));
}

// Both depths put the sample's top bit at bit 27, leaving the low four bits for the channel
// number: 0.5 on channel 2 gives 0x04000002 at 16 and at 24 bits. CHANNEL must stay below 16 or it
// would run into the sample.
std::uint32_t Aes3Word(float sample, std::uint32_t bits, std::uint32_t channel) {
  const double x = std::isnan(sample) ? 0.0 : static_cast<double>(sample);
  if (bits == 16) {
    const auto v = static_cast<std::int32_t>(std::clamp(std::trunc(x * 32768.0), -32768.0, 32767.0));
    return (static_cast<std::uint32_t>(v) & 0xFFFFu) << 12 | channel;
  }
  const auto v = static_cast<std::int32_t>(std::clamp(std::trunc(x * 8388608.0), -8388608.0, 8388607.0));
  return (static_cast<std::uint32_t>(v) & 0xFFFFFFu) << 4 | channel;
}

}  // namespace ImxMxf

// Any depth other than 16 is treated as 24 bits, with four channels declared where 16 bits has
// eight. The audio buffer never holds fewer than 3840 slots, two 25-fps frames, even if
// audioBufferBytes asks for less.
CIMXMXFWriter::CIMXMXFWriter(int audioBits, std::shared_ptr<IVrkFormatDataWriterFactory> factory,
                             std::string templateFolder, std::uint32_t audioBufferBytes)
    : CVrkFormatWriter(factory ? std::move(factory) : std::make_shared<VrkFormatDataWriterFactoryImpl>(false), 1),
      m_sTemplateFolder(std::move(templateFolder)),
      m_nBits(audioBits == 16 ? 16 : 24),
      m_nChannels(audioBits == 16 ? 8 : 4),
      m_nAudioSlots(std::max<std::uint32_t>(audioBufferBytes / 32, 2 * 1920)),
      m_pClock(&DefaultClock()) {
  if (m_sTemplateFolder.size() > 259) m_sTemplateFolder.resize(259);
}

// A writer dropped while still open is finished here, footer and header rewrite included. Being in
// the destructor, the call runs this class's CloseWriter and no later override.
CIMXMXFWriter::~CIMXMXFWriter() {
  if (m_pWriter) CloseWriter();
}

// The clock is not owned: it has to live as long as the writer may pace on it.
void CIMXMXFWriter::SetPacingClock(IImxPacingClock* clock) { m_pClock = clock ? clock : &DefaultClock(); }

std::string CIMXMXFWriter::TemplateFolderBeside(const std::string& programFolder) {
  if (programFolder.empty()) return {};
  std::error_code ec;
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(std::filesystem::path(programFolder) / ".." / "share" / "quorvane" / "mxf-templates", ec);
  if (ec || !std::filesystem::is_regular_file(folder / "IMX_Header.MXF", ec)) return {};
  return folder.string() + "/";
}

std::string CIMXMXFWriter::InstalledTemplateFolder() {
  // A program run from its build folder (or installed under another prefix)
  // has its templates beside its bin folder, not in the configured prefix.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::string beside = TemplateFolderBeside(self.parent_path().string());
    if (!beside.empty()) return beside;
  }
  return QVN_IMX_TEMPLATES_INSTALL_DIR;
}

int CIMXMXFWriter::Open(const std::string& path) {
  ReportMasterFile(path, m_pReportHandler);
  m_sPath = path;
  m_pWriter = m_pDataWriterFactory->CreateDataWriter(path, kDataWriterSize, m_pReportHandler);
  if (!m_pWriter) {
    Report(VrkCommon::kError, "CIMXMXFWriter::Open - Failed to create DataWriter !", VrkCommon::kCodeDataWriterFailed);
    return 3;
  }
  // A folder given to the constructor wins, then the machine setting, then the installed one. The
  // choice is kept in the member, so a later Open does not look again.
  if (m_sTemplateFolder.empty()) {
    m_sTemplateFolder = qvn::settings::MxfSamplesPath();
    if (m_sTemplateFolder.empty()) m_sTemplateFolder = InstalledTemplateFolder();
  }
  const char last = m_sTemplateFolder.back();
  // File names are appended directly, so the folder must end in a separator. Its first character
  // decides the style: "/opt/t" gets a slash, "D:\t" a backslash.
  if (last != '\\' && last != '/') m_sTemplateFolder += m_sTemplateFolder.front() == '/' ? '/' : '\\';
  return 0;
}

int CIMXMXFWriter::SetMaxTransferRate(std::uint32_t rate) {
  // RATE counts units of 100 kbit/s, as the factor 800 and ArmTimer's 100 ns ticks show. Zero
  // switches pacing off and forgets the pending deadline; another value leaves an armed deadline
  // alone and takes effect when the timer is next armed.
  m_nPacingRate = rate;
  if (!rate) m_timerDue.reset();
  return 0;
}

std::string CIMXMXFWriter::GetWriterInfoXml() {
  std::ostringstream x;
  const auto item = [&](const char* name, const std::string& value) {
    x << "  <" << name << ">" << value << "</" << name << ">\n";
  };
  x << "<?xml version=\"1.0\"?>\n<FormatWriterInfo>\n";
  item("VideoCodec", "4");
  item("VideoBitRate", std::to_string(m_nBitRate));
  // The path is the only free text in this XML, so it alone is escaped; the item helper writes
  // values as they come.
  item("VideoFileName", XmlEscape(VrkTbx::MaskSecrets(m_sPath)));
  item("AudioTracks", std::to_string(m_nAudioChannels));
  item("IsStereo", "0");
  const std::string origin = std::to_string(m_startTimecode.IsValid() ? m_startTimecode.GetFieldCount() : 0);
  item("AudioOrigin", origin);
  item("VideoOrigin", origin);
  item("WrittenVideoSamples", std::to_string(m_nFramesWritten));
  item("VideoSystem", std::to_string(m_nVideoSystem));
  item("VideoDuration", std::to_string(m_nDuration));
  item("VideoWidth", std::to_string(m_nWidth));
  item("VideoHeight", std::to_string(m_nHeight));
  item("AudioBitsPerSample", std::to_string(m_nBits));
  x << "</FormatWriterInfo>\n";
  return x.str();
}

// Needs a successful Open first, otherwise it returns -1. Refused parameters give 5, and template
// or write failures pass through from InitializeTemplates. The counters restart here, so the
// written-frame count in the report sent below is zero.
int CIMXMXFWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  m_nAspect = init.aspectRatio;
  if (!m_pWriter) return -1;
  m_nVariant = ImxMxf::VariantIndex(init.bitRate, init.videoSystem);
  if (init.videoSystem > 5 || init.height >= 720 || m_nVariant < 0) {
    LOG4CXX_ERROR(WriterLogger(), "*** INVALID Resolution / Frame Rate parameters !!! ***");
    return 5;
  }
  m_nVideoSystem = init.videoSystem;
  m_nBitRate = init.bitRate;
  m_nAudioChannels = init.audioChannels;
  m_nWidth = init.width;
  m_nHeight = init.height;
  m_nDuration = init.length;
  m_nPictureBytes = ImxMxf::PictureBytes(init.bitRate, init.videoSystem);

  m_nFramesWritten = 0;
  m_nContinuity = 0;
  m_nBytesWritten = 0;
  m_nBuffered = 0;
  m_nPatternPos = 0;
  const auto vs = static_cast<VrkTbx::VideoSystem>(init.videoSystem);
  m_startTimecode = init.startTimecode.IsValid() ? init.startTimecode : CTimeCode(0u, vs);
  m_timecode = m_startTimecode;
  // At 48 kHz a 25-fps frame lasts exactly 1920 samples. At 30000/1001 it lasts 1601.6, so five
  // frames share 1602 + 1601 + 1602 + 1601 + 1602 = 8008.
  m_pattern = init.videoSystem == 3 ? std::vector<std::uint32_t>{1920}
                                    : std::vector<std::uint32_t>{1602, 1601, 1602, 1601, 1602};
  m_audio.assign(static_cast<std::size_t>(m_nAudioSlots) * 32, 0);

  const int result = InitializeTemplates();
  if (result) return result;
  Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
  return 0;
}

// Both templates are read and checked before a byte goes out, so a missing or short one leaves
// nothing written. The order after that matters: tags and UMIDs are prepared, the walk applies
// them, the index is patched, and then the header is written.
int CIMXMXFWriter::InitializeTemplates() {
  if (!ReadFileBytes(m_sTemplateFolder + "IMX_Header.MXF", m_header)) {
    Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to Open IMX_Header !", VrkCommon::kCodeOpenFailed);
    return 1;
  }
  std::vector<std::uint8_t> system;
  if (!ReadFileBytes(m_sTemplateFolder + "IMX_System.MXF", system, kSystemBytes)) {
    Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to Open IMX_System !", VrkCommon::kCodeBufferFailed);
    return 2;
  }
  const ImxMxf::Variant& v = ImxMxf::VariantOf(m_nVariant);
  // The fixed patches at offsets 44 and 122 index the header directly, so a short file has to be
  // refused first. CloseWriter tests the same 512 bytes.
  if (m_header.size() < 512) {
    Report(VrkCommon::kError, "CIMXMXFWriter: Corrupted Header File ?!", VrkCommon::kCodeCorruptedPart);
    return 4;
  }
  if (system.size() < kSystemBytes) {
    Report(VrkCommon::kError, "CIMXMXFWriter: Corrupted System File ?!", VrkCommon::kCodeCorruptedPart);
    return 4;
  }
  // The footer's position is unknown until close, so the field is zeroed here and CloseWriter
  // fills in the same eight bytes.
  Be(&m_header[44], 0, 8);
  m_header[122] = v.labelByte;

  HeaderTags(false);
  m_ids.clear();
  // Zero in m_nDescriptor means no source package has been met. It cannot be a real index, since
  // three track ids are always stored ahead of the descriptor's.
  m_nTrackCursor = m_nTrackEnd = m_nDescriptor = 0;
  // A UMID here is a 16-byte label followed by a 16-byte UUID. Both must exist before the walk,
  // because OnSet copies them into the packages and clips.
  std::memcpy(m_fileUmid.data(), kUmidLabel.data(), 16);
  std::memcpy(m_materialUmid.data(), kUmidLabel.data(), 16);
  NewUuid(m_fileUmid.data() + 16);
  NewUuid(m_materialUmid.data() + 16);
  // Identifiers are renewed in this walk only. RewriteHeader walks the same buffer with the flag
  // off, so the closing header keeps the ids already in the file.
  m_bRenewIds = true;
  std::uint8_t* cursor = m_header.data();
  const std::size_t walked = Update(cursor, m_header.size());
  m_bRenewIds = false;
  if (!walked || !PatchIndexSegment(walked)) {
    Report(VrkCommon::kError, "CIMXMXFWriter: Corrupted Header File ?!", VrkCommon::kCodeCorruptedPart);
    return 4;
  }

  std::uint32_t written = 0;
  if (const int rc = m_pWriter->WriteData(m_header.data(), static_cast<std::uint32_t>(m_header.size()), written)) {
    Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to Write IMX Header !!", rc);
    return rc;
  }
  // From here on this is also the offset of the next append, which is how WriteFooter knows its
  // own position.
  m_nBytesWritten = m_header.size();

  // Filled only after the header was written, so a failed first Initialize leaves it empty and
  // frames are refused. Just the first 512 of the 1024 system bytes survive: the picture key goes
  // to 512 and the frame data overwrites what follows.
  m_package.assign(v.packageBytes, 0);
  std::copy(system.begin(), system.end(), m_package.begin());
  m_package[21] = m_nVariant < 3 ? 4 : 7;
  m_package[41] = v.labelByte;
  std::memcpy(&m_package[512], kPictureKey.data(), 16);
  std::memcpy(&m_package[v.soundOffset], kSoundKey.data(), 16);

  // The header's own bytes count against the rate, so the first frame waits for them.
  if (m_nPacingRate) ArmTimer(static_cast<std::uint64_t>(m_header.size()) * 800 / m_nPacingRate);
  return 0;
}

// Stages the values that the next Update walk puts into the header sets. The closing pass stages
// only the duration and the aspect ratio, returning before the dates so that no new creation time
// is staged.
void CIMXMXFWriter::HeaderTags(bool closing) {
  Reset();
  const bool ntsc = m_nVariant >= 3;
  const ImxMxf::Variant& v = ImxMxf::VariantOf(m_nVariant);
  std::uint8_t b[24];
  Be(b, static_cast<std::uint64_t>(m_nFramesWritten), 8);
  SetTag(0x0202, b, 8);
  const bool wide = m_nAspect == 3;
  Be(b, wide ? 16 : 4, 4);
  Be(b + 4, wide ? 9 : 3, 4);
  SetTag(0x320E, b, 8);
  if (closing) return;

  const dict::UL container = dict::Container(0x01, 0x01, v.labelByte, 0x01);
  const dict::UL coding = dict::Coding(0x01, 0x02, 0x01, 0x02, 0x01, v.labelByte);
  // A batch value starts with its item count and item size, so one 16-byte label takes 24 bytes.
  Be(b, 1, 4);
  Be(b + 4, 16, 4);
  std::memcpy(b + 8, container.data(), 16);
  SetTag(0x3B0A, b, 24);
  SetTag(0x3004, container.data(), 16);
  SetTag(0x3201, coding.data(), 16);

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::uint8_t date[8];
  Be(date, static_cast<std::uint64_t>(local.tm_year + 1900), 2);
  date[2] = static_cast<std::uint8_t>(local.tm_mon + 1);
  date[3] = static_cast<std::uint8_t>(local.tm_mday);
  date[4] = static_cast<std::uint8_t>(local.tm_hour);
  date[5] = static_cast<std::uint8_t>(local.tm_min);
  // tm_sec can be 60 in a leap second, which is held at 59.
  date[6] = static_cast<std::uint8_t>(std::min(local.tm_sec, 59));
  date[7] = 0;
  for (const std::uint16_t tag : {0x3B02, 0x3C06, 0x4405, 0x4404}) SetTag(tag, date, 8);
  const std::uint8_t company[8] = {0, 'V', 0, 'r', 0, 'k', 0, ' '};
  const std::uint8_t product[8] = {0, 'Q', 0, 'D', 0, 'X', 0, ' '};
  SetTag(0x3C01, company, 8);
  SetTag(0x3C02, product, 8);
  Be(b, m_startTimecode.GetFrameCount(), 8);
  SetTag(0x1501, b, 8);
  Be(b, ntsc ? 30000 : 25, 4);
  Be(b + 4, ntsc ? 1001 : 1, 4);
  SetTag(0x4B01, b, 8);
  SetTag(0x3001, b, 8);
  Be(b, ntsc ? 30 : 25, 2);
  SetTag(0x1502, b, 2);
  b[0] = m_nVideoSystem == 4 ? 1 : 0;
  SetTag(0x1503, b, 1);
  // These line counts are per field and must agree: display height plus top offset equals the
  // stored height, 243 + 13 = 256 or 288 + 16 = 304.
  Be(b, ntsc ? 256 : 304, 4);
  SetTag(0x3202, b, 4);
  SetTag(0x3204, b, 4);
  Be(b, ntsc ? 243 : 288, 4);
  SetTag(0x3208, b, 4);
  Be(b, ntsc ? 13 : 16, 4);
  SetTag(0x320B, b, 4);
  Be(b, 2, 4);
  Be(b + 4, 4, 4);
  Be(b + 8, 7, 4);
  Be(b + 12, ntsc ? 270 : 320, 4);
  SetTag(0x320D, b, 16);
  const dict::UL transfer = dict::Transfer(ntsc ? 0x02 : 0x01);
  SetTag(0x3210, transfer.data(), 16);
  Be(b, static_cast<std::uint64_t>(m_nChannels), 4);
  SetTag(0x3D07, b, 4);
  Be(b, m_nBits, 4);
  SetTag(0x3D01, b, 4);
}

// Finding no index key at AT is not an error: there is nothing to patch and the result is true.
// Since packages have one fixed size, the index needs only that size and the sound element's
// offset, not an entry per frame.
bool CIMXMXFWriter::PatchIndexSegment(std::size_t at) {
  if (at + 16 > m_header.size() || std::memcmp(&m_header[at], dict::kIndexKey.data(), 16) != 0) return true;
  if (at + kIndexPatchEnd > m_header.size()) return false;
  const bool ntsc = m_nVariant >= 3;
  const ImxMxf::Variant& v = ImxMxf::VariantOf(m_nVariant);
  std::uint8_t* p = &m_header[at];
  Be(p + 44, ntsc ? 30000 : 25, 4);
  Be(p + 48, ntsc ? 1001 : 1, 4);
  Be(p + 80, v.packageBytes, 4);
  Be(p + 131, v.soundOffset, 4);
  return true;
}

// The reference points into m_ids and the next NewId may reallocate it. Use it at once or copy it,
// as OnSet does with u0, u3 and u4.
const Id& CIMXMXFWriter::NewId() {
  Id id{};
  NewUuid(id.data());
  m_ids.push_back(id);
  return m_ids.back();
}

// Replaces the template's identifiers while keeping the links between sets intact: a parent stores
// new ids in m_ids, and the child met later takes its own from there. This depends on the
// template's set order. Preface stores 0 to 2 and ContentStorage 3 to 5, which is why the cases
// below use fixed indexes. An id that is not there leaves the child's instance id untouched.
void CIMXMXFWriter::OnSet(const std::uint8_t* key, std::uint8_t* value, std::size_t length) {
  if (!m_bRenewIds) return;
  // Overwrites an item only if the set has it and it is long enough; the set never changes size.
  const auto put = [&](std::uint16_t tag, const std::uint8_t* bytes, std::size_t n, std::size_t offset = 0) {
    std::size_t have = 0;
    std::uint8_t* item = FindItem(value, length, tag, &have);
    if (item && offset + n <= have) std::memcpy(item + offset, bytes, n);
  };
  const auto putId = [&](std::uint16_t tag, const Id& id) { put(tag, id.data(), 16); };
  // The 8 skips the batch's count and item size: entry 1 starts at 8 + 16 = 24.
  const auto putBatch = [&](std::uint16_t tag, std::size_t index, const Id& id) { put(tag, id.data(), 16, 8 + 16 * index); };
  const auto at = [&](std::size_t i) -> const Id* { return i < m_ids.size() ? &m_ids[i] : nullptr; };
  const auto putInstance = [&](const Id* id) {
    if (id) putId(0x3C0A, *id);
  };
  switch (key[14]) {
    case 0x2F: {  // Preface
      const Id u0 = NewId();
      putId(0x3C0A, u0);
      putBatch(0x3B06, 0, NewId());
      putId(0x3B03, NewId());
      break;
    }
    case 0x30:  // Identification
      if (const Id* u1 = at(1)) {
        putId(0x3C0A, *u1);
        putId(0x3C09, *u1);
      }
      break;
    case 0x18: {  // ContentStorage
      putInstance(at(2));
      const Id u3 = NewId();
      const Id u4 = NewId();
      putBatch(0x1901, 0, u3);
      putBatch(0x1901, 1, u4);
      putBatch(0x1902, 0, NewId());
      break;
    }
    case 0x23:  // EssenceContainerData
      putInstance(at(5));
      put(0x2701, m_fileUmid.data(), 32);
      break;
    case 0x36: {  // material package
      putInstance(at(3));
      put(0x4401, m_materialUmid.data(), 32);
      // Track ids are reserved together, so a cursor hands them out as the Track sets arrive. With
      // the material package first, they are 6, 7 and 8.
      m_nTrackCursor = m_ids.size();
      for (std::size_t i = 0; i < 3; ++i) putBatch(0x4403, i, NewId());
      m_nTrackEnd = m_ids.size();
      break;
    }
    case 0x37: {  // source package
      putInstance(at(4));
      put(0x4401, m_fileUmid.data(), 32);
      m_nTrackCursor = m_ids.size();
      for (std::size_t i = 0; i < 3; ++i) putBatch(0x4403, i, NewId());
      m_nTrackEnd = m_ids.size();
      m_nDescriptor = m_ids.size();
      putId(0x4701, NewId());
      break;
    }
    case 0x3B:  // Track
      // A Track takes its reserved id and then stores one for its Sequence, which takes the newest
      // id and stores one for its component. Track 6 thus leads to Sequence 9 and component 10.
      // The three sets must follow one another, or the newest id would belong to something else.
      if (m_nTrackCursor < m_nTrackEnd) putInstance(at(m_nTrackCursor++));
      putId(0x4803, NewId());
      break;
    case 0x0F:  // Sequence
      if (!m_ids.empty()) putInstance(&m_ids.back());
      putBatch(0x1001, 0, NewId());
      break;
    case 0x14:  // TimecodeComponent
      if (!m_ids.empty()) putInstance(&m_ids.back());
      break;
    case 0x11: {  // SourceClip
      if (!m_ids.empty()) putInstance(&m_ids.back());
      std::size_t have = 0;
      std::uint8_t* clip = FindItem(value, length, 0x1101, &have);
      // An all-zero package id ends the chain of references and must stay zero. Other clips are
      // pointed at this file's source package.
      if (clip && have >= 32 && std::any_of(clip, clip + 32, [](std::uint8_t c) { return c != 0; }))
        std::memcpy(clip, m_fileUmid.data(), 32);
      break;
    }
    case 0x44:  // MultipleDescriptor
      if (m_nDescriptor) {
        putInstance(at(m_nDescriptor));
        // The picture and sound descriptors look for these two ids at m_nDescriptor + 1 and + 2,
        // so this set must come after the source package and before any other set that stores ids.
        putBatch(0x3F01, 0, NewId());
        putBatch(0x3F01, 1, NewId());
      }
      break;
    case 0x28:  // CDCI picture descriptor
      if (m_nDescriptor) putInstance(at(m_nDescriptor + 1));
      break;
    case 0x42:  // sound descriptor
      if (m_nDescriptor) putInstance(at(m_nDescriptor + 2));
      break;
    default:
      break;
  }
}

// A slot is one sample of eight channels, four bytes each: slot 2, channel 3 starts at byte 76.
// SLOT must be below m_nAudioSlots and CHANNEL below 8.
void CIMXMXFWriter::PutWord(std::size_t slot, std::uint32_t channel, std::uint32_t word) {
  std::uint8_t* p = &m_audio[slot * 32 + channel * 4];
  p[0] = static_cast<std::uint8_t>(word);
  p[1] = static_cast<std::uint8_t>(word >> 8);
  p[2] = static_cast<std::uint8_t>(word >> 16);
  p[3] = static_cast<std::uint8_t>(word >> 24);
}

// Appends one frame's audio and makes sure NEEDED samples are buffered. Surplus stays for later
// frames, and what exceeds the buffer is dropped with a warning.
void CIMXMXFWriter::AddAudio(float** channels, std::uint32_t n, std::uint32_t channelCount, std::uint32_t needed) {
  const std::uint32_t room = m_nAudioSlots - std::min(m_nBuffered, m_nAudioSlots);
  const std::uint32_t c = channels ? std::min<std::uint32_t>(channelCount, 8) : 0;
  if (c == 0 || n == 0) n = 0;
  std::uint32_t extra = 0;
  // A shortage of up to 16 samples is stretched over the frame, a larger one is left to the
  // silence at the end. With an empty buffer, 1910 samples for 1920 give extra = 10 and a step of
  // 1910 / 11 = 173, so an average follows every 173rd input until ten are in.
  if (n > 0 && m_nBuffered + n < needed && needed - m_nBuffered - n <= 16) extra = needed - m_nBuffered - n;
  std::uint32_t total = std::min(n + extra, room);
  if (total < n + extra)
    LOG4CXX_WARN(WriterLogger(), "CIMXMXFWriter: audio buffer full, " << (n + extra - total) << " samples dropped");
  for (std::uint32_t ch = 0; ch < c; ++ch) {
    const float* in = channels[ch];
    // Inserted samples (the average of their neighbours) after every STEP inputs.
    const std::uint32_t step = extra ? std::max<std::uint32_t>(n / (extra + 1), 1) : 0;
    std::uint32_t out = 0, inserted = 0;
    for (std::uint32_t i = 0; i < n && out < total; ++i) {
      const float x = in ? in[i] : 0.0f;
      PutWord(m_nBuffered + out++, ch, ImxMxf::Aes3Word(x, m_nBits, ch));
      if (extra && inserted < extra && (i + 1) % step == 0 && out < total) {
        const float next = in && i + 1 < n ? in[i + 1] : x;
        PutWord(m_nBuffered + out++, ch, ImxMxf::Aes3Word((x + next) / 2.0f, m_nBits, ch));
        ++inserted;
      }
    }
    // Very short input runs out before all extras are placed: 3 samples with extra 16 give 6
    // slots, and the last sample is repeated for the other 13.
    const float last = in && n ? in[n - 1] : 0.0f;
    while (out < total) PutWord(m_nBuffered + out++, ch, ImxMxf::Aes3Word(last, m_nBits, ch));
  }
  // Silence still carries the channel number in its low bits, so unused channels are not plain
  // zeros.
  for (std::uint32_t ch = c; ch < 8; ++ch)
    for (std::uint32_t k = 0; k < total; ++k) PutWord(m_nBuffered + k, ch, ch);
  m_nBuffered += total;
  // Short audio (and frames without any) is completed with silence.
  while (m_nBuffered < needed && m_nBuffered < m_nAudioSlots) {
    for (std::uint32_t ch = 0; ch < 8; ++ch) PutWord(m_nBuffered, ch, ch);
    ++m_nBuffered;
  }
}

// Takes the sample count from the cadence, tops up the audio, writes the package and then removes
// those samples. The removal and the cadence step happen whatever the write returned.
int CIMXMXFWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                   std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  if (!m_pWriter || m_package.empty()) return -1;
  const std::uint32_t s = m_pattern[m_nPatternPos];
  AddAudio(channels, samplesPerChannel, channelCount, s);
  const int result = WriteContentPackage(picture, size, s);
  const std::uint32_t taken = std::min(s, m_nBuffered);
  // Source and target overlap when more than one frame is buffered, hence memmove.
  std::memmove(m_audio.data(), m_audio.data() + static_cast<std::size_t>(taken) * 32,
               static_cast<std::size_t>(m_nBuffered - taken) * 32);
  m_nBuffered -= taken;
  m_nPatternPos = (m_nPatternPos + 1) % m_pattern.size();
  return result;
}

// Fills the reused package and writes it. It reads audio from the front of the buffer without
// removing it; that is the caller's part. SAMPLES must leave room for the closing fill item before
// the package ends.
int CIMXMXFWriter::WriteContentPackage(const std::uint8_t* picture, std::uint32_t size, std::uint32_t samples) {
  if (!m_pWriter || m_package.empty()) return -1;
  const ImxMxf::Variant& v = ImxMxf::VariantOf(m_nVariant);
  const bool ntsc = m_nVariant >= 3;
  std::uint8_t* cp = m_package.data();
  // A 16-bit counter that wraps from 65535 to 0.
  Be(cp + 25, m_nContinuity, 2);
  int h = 0, m = 0, sec = 0, f = 0;
  m_timecode.GetHMSF(h, m, sec, f);
  // Time code is stored frames first: 10:11:12:13 at 25 fps becomes 13 12 11 10 in hex.
  cp[61] = static_cast<std::uint8_t>(Bcd(f) + (ntsc ? 0x40 : 0));
  cp[62] = Bcd(sec);
  cp[63] = Bcd(m);
  cp[64] = Bcd(h);

  Ber3(cp + 528, m_nPictureBytes);
  std::uint8_t* video = cp + 532;
  const std::uint32_t copied = picture ? std::min(size, m_nPictureBytes) : 0;
  if (picture && size > m_nPictureBytes)
    LOG4CXX_WARN(WriterLogger(), "CIMXMXFWriter: frame of " << size << " bytes cut to " << m_nPictureBytes);
  if (copied) std::memcpy(video, picture, copied);
  // Clears what a longer previous frame left behind. A null picture becomes all zeros.
  std::memset(video + copied, 0, m_nPictureBytes - copied);
  // In an MPEG-2 sequence header the high half of byte 7 is the aspect code and the low half the
  // frame rate, which is kept: 0x23 with aspect 3 becomes 0x33.
  if (copied > 7) video[7] = static_cast<std::uint8_t>((video[7] & 0x0F) | (m_nAspect << 4));
  // Looks near the start for the group-of-pictures start code, so its time code can match the
  // package's. The i + 8 bound keeps the code and its four following bytes inside the copied
  // picture.
  for (std::uint32_t i = 17; i <= 128 && i + 8 <= copied; ++i) {
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0xB8) {
      m_timecode.WriteMpegGopTimeCode(video + i + 4);
      break;
    }
  }
  std::uint8_t* fill = video + m_nPictureBytes;
  std::memcpy(fill, kFillKey.data(), 16);
  // 552 is the picture's start at 532 plus 20 for the fill key and length. At 50 Mb/s and 25 fps
  // that leaves 250880 - 250000 - 552 = 328.
  const std::uint32_t fillLength = v.soundOffset - m_nPictureBytes - 552;
  Ber3(fill + 16, fillLength);
  std::memset(fill + 20, 0, fillLength);

  std::uint8_t* sound = cp + v.soundOffset;
  const std::uint32_t soundBytes = samples * 32 + 4;
  Ber3(sound + 16, soundBytes);
  // Position in the five-frame audio cadence, 1 to 5, or 0 where frames have equal sample counts.
  sound[20] = ntsc ? static_cast<std::uint8_t>(m_nFramesWritten % 5 + 1) : 0;
  // The sample count is little-endian, unlike the lengths: 1920 is stored as 80 07.
  sound[21] = static_cast<std::uint8_t>(samples);
  sound[22] = static_cast<std::uint8_t>(samples >> 8);
  sound[23] = m_nBits == 16 ? 0xFF : 0x0F;
  const std::uint32_t have = std::min(samples, m_nBuffered);
  std::memcpy(sound + 24, m_audio.data(), static_cast<std::size_t>(have) * 32);
  std::memset(sound + 24 + static_cast<std::size_t>(have) * 32, 0, static_cast<std::size_t>(samples - have) * 32);
  std::uint8_t* tail = sound + 20 + soundBytes;
  std::memcpy(tail, kFillKey.data(), 16);
  // 40 covers two keys with their lengths, for the sound and this fill. For 1920 samples: 61952 -
  // 61444 - 40 = 468.
  const std::uint32_t tailLength = v.packageBytes - v.soundOffset - soundBytes - 40;
  Ber3(tail + 16, tailLength);
  std::memset(tail + 20, 0, tailLength);

  Pace();
  std::uint32_t written = 0;
  if (const int rc = m_pWriter->WriteData(cp, v.packageBytes, written)) {
    Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to Write IMX Frame !!", rc);
    return rc;
  }
  // The counters and time code advance only after a successful write, so a failed frame is not
  // part of the reported duration.
  m_nBytesWritten += v.packageBytes;
  ++m_nContinuity;
  ++m_nFramesWritten;
  m_timecode.NextFrame();
  return 0;
}

// UNITS are 100 ns ticks. A 312832-byte package at rate 500 gives 312832 * 800 / 500 = 500531
// units, about 50 ms.
void CIMXMXFWriter::ArmTimer(std::uint64_t units) {
  m_timerDue = m_pClock->Now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::nanoseconds(units * 100));
}

void CIMXMXFWriter::Pace() {
  if (!m_nPacingRate) return;
  if (!m_timerDue) {
    ArmTimer(0);
  }
  const auto now = m_pClock->Now();
  const auto limit = now + kPacingWaitLimit;
  // One call waits 2.5 seconds at most. If the deadline is later, the package goes out anyway and
  // the deadline stays, so the next call waits on it again.
  if (*m_timerDue > now) m_pClock->SleepUntil(std::min(*m_timerDue, limit));
  // The next deadline counts from now and not from the old one, so time lost to slow writes is not
  // made up by a burst.
  if (m_pClock->Now() >= *m_timerDue)
    ArmTimer(static_cast<std::uint64_t>(ImxMxf::VariantOf(m_nVariant).packageBytes) * 800 / m_nPacingRate);
}

void CIMXMXFWriter::WriteFooter() {
  std::vector<std::uint8_t> footer;
  if (!ReadFileBytes(m_sTemplateFolder + "IMX_Footer.MXF", footer, m_package.size())) {
    Report(VrkCommon::kWarning, "CIMXMXFWriter: FAILED to Open IMX_Footer !", VrkCommon::kCodeOpenFailed);
    return;
  }
  if (footer.size() < 123) {
    Report(VrkCommon::kWarning, "CIMXMXFWriter: Corrupted Footer File ?!", VrkCommon::kCodeCorruptedPart);
    return;
  }
  // Both fields hold the footer's own offset: a header of 8192 bytes and two packages of 312832
  // put it at 633856.
  Be(&footer[28], m_nBytesWritten, 8);
  Be(&footer[44], m_nBytesWritten, 8);
  footer[122] = ImxMxf::VariantOf(m_nVariant).labelByte;
  std::uint32_t written = 0;
  if (const int rc = m_pWriter->WriteData(footer.data(), static_cast<std::uint32_t>(footer.size()), written))
    Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to Write IMX Footer !", rc);
}

// The header keeps its length, so it can be overwritten in place without touching the first
// package.
int CIMXMXFWriter::RewriteHeader() {
  HeaderTags(true);
  std::uint8_t* cursor = m_header.data();
  const std::size_t walked = Update(cursor, m_header.size());
  if (walked) PatchIndexSegment(walked);
  // The first byte stays as written: the rewrite starts at offset 1.
  if (const int rc = m_pWriter->SeekPos(1)) return rc;
  std::uint32_t written = 0;
  return m_pWriter->WriteData(m_header.data() + 1, static_cast<std::uint32_t>(m_header.size() - 1), written);
}

void CIMXMXFWriter::CloseWriter() {
  if (!m_pWriter) return;
  Report(VrkCommon::kInfo, GetWriterInfoXml(), VrkCommon::kCodeWriterInfo);
  if (m_pWriter->IsOpen() && !m_package.empty() && m_header.size() >= 512) {
    // The footer has to go first, while the writer still stands at the end of the data;
    // RewriteHeader moves the position to the start.
    WriteFooter();
    Be(&m_header[44], m_nBytesWritten, 8);
    if (const int rc = RewriteHeader()) Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to rewrite IMX Header !", rc);
  }
  ReleaseAll();
}

// Closes the file and empties the buffers, which also makes a second CloseWriter do nothing. The
// template folder is kept for another Open.
void CIMXMXFWriter::ReleaseAll() {
  if (m_pWriter && m_pWriter->IsOpen()) {
    if (const int rc = m_pWriter->Close()) Report(VrkCommon::kError, "CIMXMXFWriter: FAILED to close the file !", rc);
  }
  m_pWriter.reset();
  m_header.clear();
  m_package.clear();
  m_audio.clear();
  m_timerDue.reset();
  m_ids.clear();
}

void AddIMXMXFWriterConstructors(CWriterConstructorTable& table, ImxUuidSource uuids) {
  table.Add("CIMXMXFWriter", [uuids](const WriterBuildContext& c) -> std::unique_ptr<CVrkFormatWriter> {
    const int bits = c.config ? c.config->audioBits.Get() : 16;
    // The empty folder lets Open choose the templates. 64000 bytes would be 2000 slots, which the
    // constructor raises to 3840.
    auto writer = std::make_unique<CIMXMXFWriter>(bits, c.dataWriters, std::string(), 64000);
    writer->SetUuidSource(uuids);
    return writer;
  });
}
