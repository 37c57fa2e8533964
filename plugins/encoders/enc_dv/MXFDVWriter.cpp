/*
 * Turns encoded DV frames and float sound into an MXF file whose edit units share one fixed size,
 * so a single index entry layout serves the whole file. Open must come before Initialize, which
 * loads both templates and writes the header; WriteVideoFrame then pairs frames with sound,
 * holding a frame back until enough samples have arrived. WriteEditUnit does the byte layout and
 * advances the unit count, running timecode and byte total that UnitSamples and UpdateHeader rely
 * on. CloseWriter flushes held frames, appends the footer, then rewrites the header in place with
 * the final count.
 */
#include "plugins/encoders/enc_dv/MXFDVWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/mxf/MxfDictionary.h"
#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "mediavocab/settings/MachineSettings.h"
#include "vrktranscoder/encoder/EncoderLog.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/MXFMetaDataUpdater.h"

#ifndef QVN_DVCAM_TEMPLATES_DIR
#define QVN_DVCAM_TEMPLATES_DIR "/usr/local/share/quorvane/mxf-templates/"
#endif

namespace {

constexpr std::uint32_t kMinimumWrite = 2097152;
// Whole edit units, equal to the last sound start below plus one sound block: 157184 + 4096 =
// 161280 and 131584 + 3584 = 135168. These sizes, the frame slots and the sound starts must change
// together.
constexpr std::uint32_t kUnit625 = 161280, kUnit525 = 135168;
constexpr std::uint32_t kFrame625 = 144000, kFrame525 = 120000;
using namespace Vrk_Mxf::Dictionary;
constexpr UL kDvKey = ElementKey(0x18, 0x01, 0x01, 0x00);
constexpr UL kFillKey = kFillKeyV1;
constexpr UL kSoundKey = ElementKey(0x16, 0x04, 0x03, 0x00);
constexpr UL kFooterKey = PartitionKey(0x04, 0x04);
// The operational pattern as this writer's footer has always carried it.
constexpr UL kFooterPattern = Label({0x04, 0x01, 0x01, 0x01, 0x78, 0x30, 0x64, 0x01, 0x02, 0x01, 0x01, 0x01});
constexpr UL kContainer625 = Container(0x01, 0x02, 0x02, 0x01);
constexpr UL kContainer525 = Container(0x01, 0x02, 0x01, 0x01);
constexpr UL kSoundContainer = Container(0x01, 0x06, 0x03, 0x00);
// Offsets inside an edit unit where WriteEditUnit puts the four sound keys when the frame fills
// its slot. They are written to the index table, so they have to match that layout.
constexpr std::uint32_t kSoundStarts625[4] = {144896, 148992, 153088, 157184};
constexpr std::uint32_t kSoundStarts525[4] = {120832, 124416, 128000, 131584};

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, v >> 16);
  Put16(p + 2, v & 0xFFFF);
}
void Put64(std::uint8_t* p, std::uint64_t v) {
  Put32(p, static_cast<std::uint32_t>(v >> 32));
  Put32(p + 4, static_cast<std::uint32_t>(v));
}
// Writes a BER length in the long form, 0x83 followed by three bytes, even for small values. Key
// plus length therefore takes 20 bytes everywhere in this writer. For example, 144000 becomes 83
// 02 32 80.
void Ber3(std::uint8_t* p, std::uint32_t n) {
  p[0] = 0x83;
  p[1] = static_cast<std::uint8_t>(n >> 16);
  p[2] = static_cast<std::uint8_t>(n >> 8);
  p[3] = static_cast<std::uint8_t>(n);
}
// Packs the two lowest decimal digits, so 29 becomes 0x29.
std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

// An empty file counts as success when want is 0, so callers check the size of what they get.
bool ReadAll(const std::string& path, std::vector<std::uint8_t>& out, std::size_t want = 0) {
  qvn::platform::InFileBelowRoot in;
  try {
    in.open(qvn::platform::MapWindowsPath(path), std::ios::binary);
  } catch (const std::exception&) {
    return false;
  }
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad() && (want == 0 || out.size() >= want);
}

bool Exists(const std::string& folder) {
  std::error_code ec;
  try {
    return std::filesystem::is_regular_file(qvn::platform::MapWindowsPath(folder + "DVCam_Header.MXF"), ec);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string CMXFDVWriter::InstalledTemplatesFolder() {
  // A program run from its build folder has the templates beside its bin folder.
  std::error_code ec;
  // The link gives the running program's own path. For a program in build/bin, the first try is
  // build/share and the second is the share folder one level higher; the compiled-in folder is
  // used when neither holds the header template.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (const char* up : {"..", "../.."}) {
      const auto folder = std::filesystem::weakly_canonical(self.parent_path() / up / "share" / "quorvane" / "mxf-templates", ec);
      if (!ec && std::filesystem::is_regular_file(folder / "DVCam_Header.MXF", ec)) return folder.string() + "/";
    }
  }
  return QVN_DVCAM_TEMPLATES_DIR;
}

CMXFDVWriter::CMXFDVWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, const std::string& folder)
    : CVrkFormatWriter(std::move(factory), kFormat), m_sFolder(folder.substr(0, 260)) {
  if (m_sFolder.empty()) m_sFolder = qvn::settings::MxfSamplesPath();
  // File names are appended directly to the folder, so it must end in a separator before Exists
  // looks for the header template. A path starting with '/' gets '/', others get a backslash.
  const auto withSlash = [](std::string f) {
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += f.front() == '/' ? '/' : '\\';
    return f;
  };
  m_sFolder = withSlash(m_sFolder);
  // A configured folder without the templates (the settings' default before
  // an administrator fills it) falls back to those shipped with the program.
  if (m_sFolder.empty() || !Exists(m_sFolder)) {
    const std::string installed = InstalledTemplatesFolder();
    if (!m_sFolder.empty())
      LOG4CXX_WARN(VrkEncoder::EncoderLog(),
                   "No DVCAM templates in " << m_sFolder << " - using " << installed);
    m_sFolder = installed;
  }
}

CMXFDVWriter::~CMXFDVWriter() {
  if (m_pWriter) CloseWriter();
}

// Depends on the number of units already written, so ask again after each unit. At 48 kHz and
// 30000/1001 frames a second a frame lasts 1601.6 samples; the five-step cycle adds up to 8008,
// exactly five frames, so sound does not drift from picture.
std::uint32_t CMXFDVWriter::UnitSamples() const {
  if (Pal()) return 1920;
  static constexpr std::uint32_t kCycle[5] = {1602, 1601, 1602, 1601, 1602};
  return kCycle[m_nEditUnits % 5];
}

int CMXFDVWriter::Open(const std::string& path) {
  ReportMasterFile(path, m_pReportHandler);
  if (m_pDataWriterFactory) m_pWriter = m_pDataWriterFactory->CreateDataWriter(path, kMinimumWrite, m_pReportHandler);
  return m_pWriter ? 0 : 2;
}

int CMXFDVWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  m_nAspect = init.aspectRatio;
  m_nVideoSystem = init.videoSystem;
  if (!m_pWriter) return -1;
  // The count and the video system have to be set before UpdateHeader and UnitSamples are used,
  // since both read them.
  m_nEditUnits = 0;
  const auto vs = VrkTbx::ClampVideoSystem(m_nVideoSystem);
  m_start = init.startTimecode.IsValid() ? init.startTimecode : CTimeCode(10, 0, 0, 0, false, vs);
  m_running = m_start;
  // UpdateHeader writes 40 bytes at offset 100 without a check of its own, hence the minimum of
  // 140.
  if (!ReadAll(m_sFolder + "DVCam_Header.MXF", m_header) || m_header.size() < 140) return 1;
  m_nUnitSize = Pal() ? kUnit625 : kUnit525;
  UpdateHeader(true);
  std::uint32_t written = 0;
  if (m_pWriter->WriteData(m_header.data(), static_cast<std::uint32_t>(m_header.size()), written) != 0 ||
      written != m_header.size())
    return 2;
  // Counting starts with the header, so the total is also the file offset at which the footer will
  // begin.
  m_nWritten = written;
  const std::string body = m_sFolder + (Pal() ? "DVCam_BodyData_PAL.MXF" : "DVCam_BodyData_NTSC.MXF");
  if (!ReadAll(body, m_unit)) {
    m_header.clear();
    // An empty unit marks the writer as not ready: WriteVideoFrame refuses frames and CloseWriter
    // closes the file without a footer or header rewrite.
    m_unit.clear();
    return 3;
  }
  if (m_unit.size() < m_nUnitSize) return 1;
  m_unit.resize(m_nUnitSize);
  // Room for eight units per channel (8 x 1920 or 8 x 1602). WriteVideoFrame enlarges all four
  // together, so testing the size of the first is enough there.
  for (auto& a : m_audio) a.assign(Pal() ? 15360 : 12816, 0);
  m_nBuffered = 0;
  return 0;
}

// Rebuilds the unit in place. The first 512 bytes keep the template's content apart from the
// counter and timecode; everything behind them is laid out anew. Samples beyond those buffered are
// written as silence.
int CMXFDVWriter::WriteEditUnit(const std::uint8_t* frame, std::uint32_t size, std::uint32_t samples) {
  std::uint8_t* u = m_unit.data();
  // Only the low 16 bits are stored, so the counter returns to 0 at unit 65536.
  Put16(u + 25, static_cast<std::uint32_t>(m_nEditUnits & 0xFFFF));
  int h = 0, m = 0, s = 0, f = 0;
  m_running.GetHMSF(h, m, s, f);
  u[61] = static_cast<std::uint8_t>(Bcd(f) | (m_nVideoSystem == 4 ? 0x40 : 0));
  u[62] = Bcd(s);
  u[63] = Bcd(m);
  u[64] = Bcd(h);
  std::memcpy(u + 512, kDvKey.data(), 16);
  Ber3(u + 528, size);
  std::memcpy(u + 532, frame, size);
  std::uint32_t at = 532 + size;
  // Fills up to the next 512-byte boundary, counting the filler's own 20 bytes. For a frame of
  // 144000 bytes, 144039 % 512 is 167 and n is 344, so the sound starts at 144532 + 364 = 144896,
  // the first entry of kSoundStarts625.
  const std::uint32_t n = 511 - ((size + 39) % 512);
  std::memcpy(u + at, kFillKey.data(), 16);
  Ber3(u + at + 16, n);
  std::memset(u + at + 20, 0, n);
  at += 20 + n;
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::memcpy(u + at, kSoundKey.data(), 16);
    // The four sound keys differ only in this last byte, which carries the channel index.
    u[at + 15] = static_cast<std::uint8_t>(c);
    Ber3(u + at + 16, samples * 2);
    std::uint8_t* pcm = u + at + 20;
    for (std::uint32_t i = 0; i < samples; ++i) {
      const std::int16_t v = i < m_nBuffered ? m_audio[c][i] : 0;
      // Samples are stored low byte first, unlike the big-endian numbers of the MXF structure
      // around them.
      pcm[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      pcm[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
    }
    at += 20 + samples * 2;
    const std::uint32_t pad = 512 - ((samples * 2 + 20) % 512);
    // A gap under 20 bytes cannot hold a filler's key and length, so the filler then runs on
    // through another 512 bytes. With 1920 samples, 3860 bytes leave a gap of 236 and a fill of
    // 216, making a 4096-byte block. 1601 and 1602 samples both end at 3584, which keeps the unit
    // size constant.
    const std::uint32_t fillLength = pad < 20 ? pad + 492 : pad - 20;
    std::memcpy(u + at, kFillKey.data(), 16);
    Ber3(u + at + 16, fillLength);
    std::memset(u + at + 20, 0, fillLength);
    at += 20 + fillLength;
  }
  std::uint32_t written = 0;
  const int rc = m_pWriter->WriteData(u, m_nUnitSize, written);
  m_nWritten += written;
  if (rc != 0 || written != m_nUnitSize) return -1;
  // Count and timecode move on only after a complete write, so they stay in step with the units in
  // the file.
  ++m_nEditUnits;
  m_running.NextFrame();
  // Drop the unit's samples from the front of the buffers.
  const std::uint32_t used = std::min(samples, m_nBuffered);
  for (auto& a : m_audio) std::memmove(a.data(), a.data() + used, (m_nBuffered - used) * sizeof(std::int16_t));
  m_nBuffered -= used;
  return 0;
}

// Returns 0 both when the frame is written and when it is only queued for more sound. Queued
// frames go out first, so picture order is kept.
int CMXFDVWriter::WriteVideoFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                                  std::uint32_t samples, std::uint32_t channelCount) {
  if (!m_pWriter || m_unit.empty()) return -1;
  const std::uint32_t slot = Pal() ? kFrame625 : kFrame525;
  // A larger frame would push the sound blocks past the end of the unit buffer.
  if (!picture || size == 0 || size > slot) {
    LOG4CXX_ERROR(VrkEncoder::EncoderLog(), "DVCAM MXF: a DV frame of " << size << " bytes does not fit its " << slot
                                                                         << "-byte slot");
    return -2;
  }
  const std::uint32_t count = std::min<std::uint32_t>(channelCount, 4);
  if (!channels || count == 0 || samples == 0) {
    // No sound with this frame: the waiting frames and this one go out now
    // with what is buffered, topped up with silence.
    while (!m_pending.empty()) {
      const auto frame = std::move(m_pending.front());
      m_pending.pop_front();
      if (WriteEditUnit(frame.data(), static_cast<std::uint32_t>(frame.size()), UnitSamples()) != 0) return -1;
    }
    return WriteEditUnit(picture, size, UnitSamples());
  }
  if (m_nBuffered + samples > m_audio[0].size())
    for (auto& a : m_audio) a.resize(m_nBuffered + samples, 0);
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::int16_t* dst = m_audio[c].data() + m_nBuffered;
    for (std::uint32_t i = 0; i < samples; ++i) {
      // Channels that are absent or null become silence, and those beyond the fourth are ignored.
      float x = c < count && channels[c] ? channels[c][i] : 0.0f;
      double v = std::trunc(static_cast<double>(x) * 32768.0);
      // Full scale is limited symmetrically: 1.0 gives 32768 and is cut to 32767, and -1.0 becomes
      // -32767.
      dst[i] = static_cast<std::int16_t>(std::clamp(v, -32767.0, 32767.0));
    }
  }
  m_nBuffered += samples;
  bool written = false;
  // Each pass writes one unit or queues the new picture. With 1920-sample units and 1000 samples
  // per call, the first frame is queued; the second call has 2000, writes the first frame, keeps
  // 80 samples and queues the second.
  while (!written) {
    const std::uint32_t unit = UnitSamples();
    if (m_nBuffered < unit) {
      m_pending.emplace_back(picture, picture + size);
      return 0;
    }
    if (!m_pending.empty()) {
      const auto frame = std::move(m_pending.front());
      m_pending.pop_front();
      if (WriteEditUnit(frame.data(), static_cast<std::uint32_t>(frame.size()), unit) != 0) return -1;
    } else {
      if (WriteEditUnit(picture, size, unit) != 0) return -1;
      written = true;
    }
  }
  return 0;
}

// Patches the header buffer without changing its length, which lets CloseWriter write it over the
// old one. Values set only on opening stay in the buffer for the closing pass.
void CMXFDVWriter::UpdateHeader(bool opening) {
  CMXFMetaDataUpdater updater;
  const auto set = [&updater](std::uint16_t tag, const std::vector<std::uint8_t>& v) {
    updater.SetTag(tag, v.data(), static_cast<std::uint16_t>(v.size()));
  };
  const auto u64 = [](std::uint64_t v) {
    std::vector<std::uint8_t> b(8);
    Put64(b.data(), v);
    return b;
  };
  const auto rate = [](std::uint32_t n, std::uint32_t d) {
    std::vector<std::uint8_t> b(8);
    Put32(b.data(), n);
    Put32(b.data() + 4, d);
    return b;
  };
  const auto label = [](const UL& u) { return std::vector<std::uint8_t>(u.begin(), u.end()); };
  const bool pal = Pal();
  set(0x0202, u64(m_nEditUnits));
  set(0x320E, m_nAspect == 3 ? rate(16, 9) : rate(4, 3));
  // A count of 2 and an item length of 16, followed by the picture and sound container labels: 8 +
  // 32 = 40 bytes.
  std::uint8_t batch[40] = {0, 0, 0, 2, 0, 0, 0, 16};
  std::memcpy(batch + 8, (pal ? kContainer625 : kContainer525).data(), 16);
  std::memcpy(batch + 24, kSoundContainer.data(), 16);
  if (opening) {
    set(0x1501, u64(m_start.GetFrameCount()));
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    std::vector<std::uint8_t> stamp = {static_cast<std::uint8_t>((t.tm_year + 1900) >> 8),
                                       static_cast<std::uint8_t>(t.tm_year + 1900),
                                       static_cast<std::uint8_t>(t.tm_mon + 1),
                                       static_cast<std::uint8_t>(t.tm_mday),
                                       static_cast<std::uint8_t>(t.tm_hour),
                                       static_cast<std::uint8_t>(t.tm_min),
                                       static_cast<std::uint8_t>(t.tm_sec),
                                       0};
    for (std::uint16_t tag : {0x3B02, 0x3C06, 0x4405, 0x4404}) set(tag, stamp);
    set(0x3C01, {0, 'V', 0, 'r', 0, 'k', 0, ' '});
    set(0x3C02, {0, 'Q', 0, 'D', 0, 'V', 0, ' '});
    set(0x3B0A, std::vector<std::uint8_t>(batch, batch + 40));
    set(0x3201, label(Coding(0x01, 0x02, 0x02, 0x01, 0x02, 0x00)));
    set(0x4B01, pal ? rate(25, 1) : rate(30000, 1001));
    set(0x3001, pal ? rate(25, 1) : rate(30000, 1001));
    set(0x1502, {0, static_cast<std::uint8_t>(pal ? 25 : 29)});
    set(0x1503, {static_cast<std::uint8_t>(pal ? 0 : 1)});
    std::vector<std::uint8_t> h(4);
    Put32(h.data(), pal ? 304 : 256);
    set(0x3202, h);
    set(0x3204, h);
    Put32(h.data(), pal ? 288 : 243);
    set(0x3208, h);
    Put32(h.data(), pal ? 16 : 13);
    set(0x320B, h);
    std::vector<std::uint8_t> lines(16);
    Put32(lines.data(), 2);
    Put32(lines.data() + 4, 4);
    Put32(lines.data() + 8, 23);
    Put32(lines.data() + 12, pal ? 335 : 285);
    set(0x320D, lines);
    set(0x3210, label(Transfer(pal ? 0x01 : 0x02)));
  } else {
    // The footer partition at the end of the essence.
    std::uint8_t footer[512] = {};
    std::memcpy(footer, kFooterKey.data(), 16);
    // The lengths fill the 512 bytes exactly: 20 + 120 puts the filler at 140, and 140 + 20 + 352
    // = 512.
    Ber3(footer + 16, 0x78);
    Put16(footer + 20, 1);
    Put16(footer + 22, 2);
    Put32(footer + 24, 512);
    Put64(footer + 28, m_nWritten);  // this partition
    Put64(footer + 44, m_nWritten);  // footer partition
    std::memcpy(footer + 84, kFooterPattern.data(), 16);
    std::memcpy(footer + 100, batch, 40);
    std::memcpy(footer + 140, kFillKey.data(), 16);
    Ber3(footer + 156, 352);
    const std::uint64_t at = m_nWritten;
    std::uint32_t written = 0;
    m_pWriter->WriteData(footer, sizeof footer, written);
    m_nWritten += written;
    // The header's copy of the footer offset, taken before the footer's own bytes were added to
    // the total.
    Put64(m_header.data() + 44, at);
  }
  std::memcpy(m_header.data() + 100, batch, 40);
  std::uint8_t* cursor = m_header.data();
  // The essence container of each descriptor but the sound ones.
  class Updater : public CMXFMetaDataUpdater {
   public:
    explicit Updater(const std::uint8_t* first) : m_first(first) {}
    // Sound descriptors are recognised by their container label and left alone; other 16-byte
    // container items get the label for the current video system.
    void OnSet(const std::uint8_t*, std::uint8_t* value, std::size_t length) override {
      std::size_t n = 0;
      if (std::uint8_t* item = FindItem(value, length, 0x3004, &n); item && n == 16 &&
                                                                   std::memcmp(item, kSoundContainer.data(), 16) != 0)
        std::memcpy(item, m_first, 16);
    }

   private:
    const std::uint8_t* m_first;
  };
  Updater patch(batch + 8);
  // The tags set above go through the same walk.
  {
    std::uint8_t* c = cursor;
    updater.Update(c, m_header.size());
    cursor = c;
  }
  std::uint8_t* c2 = m_header.data();
  patch.Update(c2, m_header.size());
  // The index table segment behind the header metadata.
  std::uint64_t length = 0;
  const std::size_t left = m_header.size() - static_cast<std::size_t>(cursor - m_header.data());
  // The last byte patched below is at offset 152, so more than 160 remaining bytes cover every
  // write.
  if (left > 160 && std::memcmp(cursor, kIndexKey.data(), 16) == 0 &&
      CMXFMetaDataUpdater::ReadKeyLength(cursor, left, &length)) {
    Put32(cursor + 44, pal ? 25 : 30000);
    Put32(cursor + 48, pal ? 1 : 1001);
    Put32(cursor + 80, m_nUnitSize);
    const std::uint32_t* starts = pal ? kSoundStarts625 : kSoundStarts525;
    for (int i = 0; i < 4; ++i) Put32(cursor + 131 + 6 * i, starts[i]);
  }
}

void CMXFDVWriter::CloseWriter() {
  if (!m_pWriter) return;
  // Runs only if the body template was loaded. Sound left over without a waiting frame is dropped.
  if (!m_unit.empty()) {
    while (!m_pending.empty()) {
      const std::uint32_t unit = UnitSamples();
      if (m_nBuffered < unit) {
        for (auto& a : m_audio)
          if (a.size() < unit) a.resize(unit, 0);
        // Clears old samples behind the buffered ones, since moving the buffer forward leaves
        // stale data there.
        for (auto& a : m_audio) std::fill(a.begin() + m_nBuffered, a.begin() + unit, 0);
        m_nBuffered = unit;
      }
      const auto frame = std::move(m_pending.front());
      m_pending.pop_front();
      std::vector<std::uint8_t> padded(frame);
      padded.resize(Pal() ? kFrame625 : kFrame525, 0);
      WriteEditUnit(padded.data(), static_cast<std::uint32_t>(padded.size()), unit);
    }
    // Must come before the seek, because it writes the footer at the current end of the file.
    UpdateHeader(false);
    std::uint32_t written = 0;
    if (m_pWriter->SeekPos(0) == 0) m_pWriter->WriteData(m_header.data(), static_cast<std::uint32_t>(m_header.size()), written);
  }
  m_pWriter->Close();
  // Makes a second close, including the one from the destructor, do nothing.
  m_pWriter.reset();
  m_header.clear();
  m_unit.clear();
}
