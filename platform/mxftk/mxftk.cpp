#include "platform/mxftk/mxftk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "platform/walk/FileWalk.h"
#include "platform/mxf/MxfDictionary.h"
#include "platform/mxf/MxfModel.h"

namespace qvn::platform::mxftk {

namespace {

using namespace Vrk_Mxf;

constexpr uint64_t kMaxMetadata = 64u << 20;
constexpr uint64_t kMaxIndexItem = 64u << 20;
constexpr uint64_t kMaxRunIn = 65536;

struct Element {
  uint64_t valueOffset = 0;
  uint64_t length = 0;
};

const Key kIdentificationSet = Vrk_Mxf::Dictionary::SetKey(0x30);

// The process-wide lock of the toolkit's error state.
std::mutex& ToolkitLock() {
  static std::mutex m;
  return m;
}

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

std::u16string Utf16Be(const uint8_t* v, uint64_t n) {
  std::u16string s;
  for (uint64_t i = 0; i + 1 < n; i += 2) {
    const char16_t c = static_cast<char16_t>((v[i] << 8) | v[i + 1]);
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// The MPEG compression family of picture codings:
// 06 0E 2B 34 04 01 01 vv 04 01 02 02 01 pp ff 00, pp the coding.
bool IsMpegFamilyCodingLabel(const uint8_t* l) {
  static constexpr Key family = Vrk_Mxf::Dictionary::Coding(0x00, 0x02, 0x01, 0x00, 0x00, 0x00);
  return std::memcmp(l, family.data(), 7) == 0 && std::memcmp(l + 8, family.data() + 8, 5) == 0;
}

// H.264 codings of the family (30 to 3F: long GOP, AVC-Intra), which some
// writers describe with an MPEG video descriptor all the same.
bool IsAvcCodingLabel(const uint8_t* l) { return IsMpegFamilyCodingLabel(l) && (l[13] & 0xF0) == 0x30; }

// MPEG-2 (and the family's other codings the toolkit reads as MPEG-2).
bool IsMpeg2CodingLabel(const uint8_t* l) { return IsMpegFamilyCodingLabel(l) && !IsAvcCodingLabel(l); }

// I-frame-only codings of the family: MP@ML 10, the 422P and MP high levels
// 02, MP@H-14 03, and the D-10 codings (422P@ML 01).
bool IsIntraOnlyMpeg2Label(const uint8_t* l) {
  const uint8_t profile = l[13], form = l[14];
  if (profile == 0x01) return form == 0x10;
  if (profile == 0x02) return form == 0x01 || form == 0x02;
  if (profile == 0x03 || profile == 0x04) return form == 0x02;
  if (profile == 0x05) return form == 0x03;
  return false;
}

// What a rename keeps: a Move within one file system changes the file's
// ctime, not its bytes, and must not cost it its walk.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

class LocalByteSource : public IMxfByteSource {
 public:
  explicit LocalByteSource(int fd) : m_fd(fd) {}
  ~LocalByteSource() override { ::close(m_fd); }
  LocalByteSource(const LocalByteSource&) = delete;
  LocalByteSource& operator=(const LocalByteSource&) = delete;
  int64_t Size() override {
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  // What tells this file apart from any other, and from itself changed.
  bool Identity(FileIdentity& id) const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
  }
  size_t ReadAt(uint64_t nOffset, void* p, size_t n) override {
    auto* out = static_cast<uint8_t*>(p);
    size_t done = 0;
    while (done < n) {
      const uint64_t at = nOffset + done;
      if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) break;
      const ssize_t r = ::pread(m_fd, out + done, n - done, static_cast<off_t>(at));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    return done;
  }

 private:
  int m_fd;
};

// Reads of a byte source through one window of read-ahead: a read the window
// holds is a copy, one it lacks refills the window from its first missing
// byte (so a run of nearby reads costs one read of the file), and one at
// least as large as a fill goes straight to the caller's memory.
class ReadWindow {
 public:
  void Reset(std::unique_ptr<IMxfByteSource> source, size_t nCapacity) {
    m_source = std::move(source);
    // Left unset: only the bytes a fill read are looked at.
    if (nCapacity != m_nCapacity) {
      m_buffer.reset(new uint8_t[nCapacity]);
      m_nCapacity = nCapacity;
    }
    m_filled = 0;
  }
  bool IsOpen() const { return m_source != nullptr; }
  const IMxfByteSource* Source() const { return m_source.get(); }
  int64_t Size() { return m_source ? m_source->Size() : -1; }
  // Reads N bytes at OFFSET; FILL caps a refill below the window's capacity
  // (the parse's look at a key needs no more). The count read.
  size_t Read(uint64_t nOffset, void* p, size_t n, size_t nFill) {
    if (!m_source) return 0;
    auto* out = static_cast<uint8_t*>(p);
    size_t done = 0;
    while (done < n) {
      const uint64_t at = nOffset + done;
      if (at >= m_start && at - m_start < m_filled) {
        const size_t k = static_cast<size_t>(std::min<uint64_t>(n - done, m_start + m_filled - at));
        std::memcpy(out + done, m_buffer.get() + (at - m_start), k);
        done += k;
        continue;
      }
      const size_t fill = std::min(nFill, m_nCapacity);
      ++m_nFileReads;
      if (n - done >= fill) return done + m_source->ReadAt(at, out + done, n - done);
      m_start = at;
      m_filled = m_source->ReadAt(at, m_buffer.get(), fill);
      if (m_filled == 0) break;
      if (m_filled < n - done) {
        std::memcpy(out + done, m_buffer.get(), m_filled);
        return done + m_filled;
      }
    }
    return done;
  }
  size_t Capacity() const { return m_nCapacity; }
  // Reads of the file so far.
  uint64_t FileReads() const { return m_nFileReads; }
  // Forgets what the window holds past SIZE (the file was cut).
  void Trim(uint64_t nSize) {
    if (m_start >= nSize) m_filled = 0;
    else if (nSize - m_start < m_filled) m_filled = static_cast<size_t>(nSize - m_start);
  }

 private:
  std::unique_ptr<IMxfByteSource> m_source;
  std::unique_ptr<uint8_t[]> m_buffer;
  size_t m_nCapacity = 0;
  uint64_t m_start = 0;
  size_t m_filled = 0;
  uint64_t m_nFileReads = 0;
};

// What the parse reads at a key: after a large item a look at the key
// alone; after a small one as much as the next few such items take, so that
// keys close together come in one read while large items are not read.
constexpr size_t kProbeBytes = 512;
constexpr size_t kDenseBytes = 65536;

class ErrorQueue {
 public:
  void Push(std::string s) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.push_back(std::move(s));
  }
  bool Any() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_errors.empty();
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_errors, {});
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_errors;
};

TrackKind KindOf(uint8_t k) {
  switch (k) {
    case 1: return TrackKind::Timecode;
    case 2: return TrackKind::Picture;
    case 3: return TrackKind::Sound;
    case 4: return TrackKind::Data;
    default: return TrackKind::Other;
  }
}

PackageInfo Describe(const CMXFPackage& pkg) {
  PackageInfo info;
  info.name = pkg.name;
  for (const auto& t : pkg.tracks) {
    TrackInfo ti;
    ti.editRate = t->editRate;
    ti.origin = t->origin;
    if (t->sequence && !t->sequence->components.empty()) {
      const CMXFSourceClip& c = *t->sequence->components.front();
      ti.kind = KindOf(c.kind);
      ti.start = c.start;
      int64_t total = 0;
      bool known = true;
      for (const auto& comp : t->sequence->components) {
        if (comp->duration < 0) known = false;
        total += comp->duration;
      }
      ti.duration = known ? total : -1;
    }
    info.tracks.push_back(ti);
  }
  return info;
}

// Everything one pass over the file learns.
struct ParsedFile {
  uint64_t size = 0;
  std::string opName;
  bool growing = true;
  PackageInfo material, source;
  PictureInfo picture;
  std::vector<SoundInfo> sounds;
  std::vector<Identification> identifications;
  std::vector<EditUnit> units;
  std::map<int64_t, IndexEntry> index;
  // Frame-wrapped sound elements by track number, in track-number order.
  std::map<uint32_t, std::vector<EditUnit>> soundUnits;
  int64_t estimated = -1;
  // False when only the header and the footer were read (a closed file whose
  // footer its end names): the unit tables and the index come from a walk of
  // the essence when first asked for.
  bool walked = true;
};

// Closed files parsed lately, shared by every user of the toolkit: a file
// opened again unchanged (identified, then opened by its reader) is not
// walked again. Only a file left alone for a while before its walk is kept:
// a change within one tick of the file's clock would not show in its times.
// Kept for at most two files, each of at most 32 MiB of unit tables, and
// for a minute after its last use.
class ParseCache {
 public:
  static constexpr size_t kEntries = 2;
  static constexpr uint64_t kMaxTableBytes = 32u << 20;
  static constexpr int64_t kSettledNs = 2'000'000'000;
  static constexpr int64_t kUnusedNs = 60'000'000'000;

  // WALKED: only an entry whose essence was walked will do.
  std::shared_ptr<const ParsedFile> Find(const FileIdentity& id, const timespec& now, bool walked) {
    std::lock_guard<std::mutex> lock(m_mutex);
    DropUnused(Ns(now));
    for (Entry& e : m_entries) {
      if (e.id == id && (e.parsed->walked || !walked)) {
        e.used = Ns(now);
        return e.parsed;
      }
    }
    return nullptr;
  }
  // BEFORE and AFTER: the file as the walk started and ended.
  void Keep(const FileIdentity& before, const FileIdentity& after, const timespec& started,
            std::shared_ptr<const ParsedFile> parsed) {
    if (parsed->growing || !(before == after) || TableBytes(*parsed) > kMaxTableBytes) return;
    const int64_t settled = Ns(started) - kSettledNs;
    if (Ns(before.modified) >= settled) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    DropUnused(Ns(started));
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
      if (it->id.dev == before.dev && it->id.ino == before.ino) {
        m_entries.erase(it);
        break;
      }
    }
    if (m_entries.size() >= kEntries) m_entries.erase(m_entries.begin());
    m_entries.push_back({before, std::move(parsed), Ns(started)});
  }

 private:
  struct Entry {
    FileIdentity id;
    std::shared_ptr<const ParsedFile> parsed;
    int64_t used = 0;
  };
  static int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }
  static uint64_t TableBytes(const ParsedFile& p) {
    uint64_t units = p.units.size();
    for (const auto& [track, list] : p.soundUnits) units += list.size();
    return units * sizeof(EditUnit) + p.index.size() * (sizeof(IndexEntry) + 48);
  }
  void DropUnused(int64_t now) {
    std::erase_if(m_entries, [now](const Entry& e) { return now - e.used > kUnusedNs; });
  }

  std::mutex m_mutex;
  std::vector<Entry> m_entries;
};

ParseCache& Parsed() {
  static ParseCache cache;
  return cache;
}

class MxfFile : public IMxfFile {
 public:
  MxfFile(std::string path, const OpenParameters& params, ErrorQueue& errors)
      : m_path(std::move(path)),
        m_shown(params.shownPath.empty() ? m_path : params.shownPath),
        m_errors(errors),
        m_logPath(params.logPath),
        m_opener(params.openSource ? params.openSource : ByteSourceOpener(OpenLocalByteSource)),
        m_bLocal(!params.openSource) {
    auto it = params.values.find("TrimlockMinimumReadSize");
    const int64_t want = it != params.values.end() ? it->second : int64_t(params.bufferBytes);
    m_window.Reset(m_opener(m_path), static_cast<size_t>(std::clamp<int64_t>(want, 4096, 16 << 20)));
    auto seek = params.values.find("TrimlockSeekFooter");
    m_bSeekFooter = seek == params.values.end() || seek->second != 0;
  }

  bool IsOpen() const { return m_window.IsOpen(); }
  bool Parse() {
    auto parsed = ParseOrReuse(!m_bSeekFooter);
    if (!parsed) return false;
    Adopt(std::move(parsed));
    Log("opened " + m_shown + " (" +
        (m_parsed->walked ? std::to_string(m_parsed->units.size()) + " units" : std::string("footer read")) +
        (m_parsed->growing ? ", growing)" : ")"));
    return true;
  }
  void Log(const std::string& line) {
    if (m_logPath.empty()) return;
    std::ofstream log(m_logPath, std::ios::app);
    log << line << '\n';
  }

  std::string OperationalPatternName() const override { return m_parsed->opName; }
  bool IsGrowing() const override { return m_parsed->growing; }
  const PackageInfo& MaterialPackage() const override { return m_parsed->material; }
  const PackageInfo& SourcePackage() const override { return m_parsed->source; }
  const PictureInfo& Picture() const override { return m_parsed->picture; }
  const std::vector<SoundInfo>& Sounds() const override { return m_parsed->sounds; }
  int64_t EditUnitCount() const override { return static_cast<int64_t>(Walked().units.size()); }
  bool GetEditUnit(int64_t n, EditUnit& unit) const override {
    if (n < 0 || n >= EditUnitCount()) return false;
    unit = Walked().units[static_cast<size_t>(n)];
    return true;
  }
  int ReadEditUnit(int64_t n, std::vector<uint8_t>& bytes) override {
    EditUnit u;
    if (!GetEditUnit(n, u)) return -1;
    return ReadUnitBytes(n, u, bytes);
  }
  int64_t DecodeStartOf(int64_t n) const override {
    const auto& index = Walked().index;
    auto it = index.find(n);
    if (it == index.end()) return -1;
    const int64_t at = n + it->second.keyFrameOffset;
    return at >= 0 ? at : -1;
  }
  const std::vector<Identification>& Identifications() const override { return m_parsed->identifications; }
  int64_t SourceOrigin() const override {
    for (const TrackInfo& t : m_parsed->source.tracks)
      if (t.kind == TrackKind::Picture || t.kind == TrackKind::Sound || t.kind == TrackKind::Data) return t.origin;
    return std::numeric_limits<int64_t>::max();
  }
  size_t SoundStreamCount() const override { return Walked().soundUnits.size(); }
  int64_t SoundUnitCount(size_t n) const override {
    const auto* units = SoundStream(n);
    return units ? static_cast<int64_t>(units->size()) : 0;
  }
  int ReadSoundUnit(size_t n, int64_t unit, std::vector<uint8_t>& bytes) override {
    const auto* units = SoundStream(n);
    if (!units || unit < 0 || unit >= static_cast<int64_t>(units->size())) return -1;
    return ReadUnitBytes(unit, (*units)[static_cast<size_t>(unit)], bytes);
  }
  int64_t EstimatedDuration() const override { return Walked().estimated; }
  bool Refresh() override {
    m_window.Reset(m_opener(m_path), m_window.Capacity());
    if (!m_window.IsOpen()) {
      m_errors.Push("cannot reopen " + m_shown);
      return false;
    }
    ParsedFile p;
    if (!ParseInto(p, false)) return false;
    Adopt(std::make_shared<const ParsedFile>(std::move(p)));
    return true;
  }

 private:
  void Adopt(std::shared_ptr<const ParsedFile> parsed) {
    m_parsed = std::move(parsed);
    m_nKnownSize = m_parsed->size;
    m_nUnit = -1;
  }
  // The parse with its unit tables: a file opened from its header and footer
  // walks its essence on the first question about units (identification
  // never asks). A walk that fails leaves the file without units, its
  // reason queued.
  const ParsedFile& Walked() const {
    if (!m_parsed->walked && !m_bWalkTried) {
      // Reads through the window: the file object is not shared between threads.
      auto* self = const_cast<MxfFile*>(this);
      self->m_bWalkTried = true;
      if (auto parsed = self->ParseOrReuse(true)) self->Adopt(std::move(parsed));
    }
    return *m_parsed;
  }
  const std::vector<EditUnit>* SoundStream(size_t n) const {
    const auto& sounds = Walked().soundUnits;
    if (n >= sounds.size()) return nullptr;
    return &std::next(sounds.begin(), static_cast<std::ptrdiff_t>(n))->second;
  }
  // Essence is read through the whole window: the next units' bytes come in
  // with this one's.
  int ReadUnitBytes(int64_t nUnit, const EditUnit& u, std::vector<uint8_t>& bytes) {
    if (nUnit != m_nUnit) {
      m_nUnit = nUnit;
      m_nUnitFileReads = m_window.FileReads();
      m_bUnitSizeAsked = false;
    }
    // A unit past the known end: a growing file may hold it now.
    if (u.offset + u.size > m_nKnownSize) AskSizeForUnit();
    bytes.resize(u.size);
    size_t got = m_window.Read(u.offset, bytes.data(), u.size, m_window.Capacity());
    // A file cut under the reader gives no more than it holds now. A read of
    // the file during this unit (the usual case, where units are larger
    // than a fraction of the window) shows a cut itself; bytes the window held
    // from before the unit, with no read since, need the size, asked once
    // for the picture and sounds of one edit unit.
    if (got == u.size && m_window.FileReads() == m_nUnitFileReads && !m_bUnitSizeAsked) {
      AskSizeForUnit();
      if (u.offset + u.size > m_nKnownSize)
        got = u.offset < m_nKnownSize ? static_cast<size_t>(m_nKnownSize - u.offset) : 0;
    }
    if (got < u.size) {
      AskSizeForUnit();
      bytes.resize(got);
      return 1;
    }
    return 0;
  }
  // The file's size now; the window forgets what it held past it.
  void AskSizeForUnit() {
    m_bUnitSizeAsked = true;
    const int64_t now = m_window.Size();
    if (now < 0) return;
    m_nKnownSize = static_cast<uint64_t>(now);
    m_window.Trim(m_nKnownSize);
  }
  // The parse reads keys and sets only, not the essence between them.
  bool ReadAt(uint64_t offset, void* p, size_t n) { return m_window.Read(offset, p, n, m_nParseFill) == n; }
  // Key and BER length at OFFSET; the value's offset out.
  bool ReadKlv(uint64_t size, uint64_t offset, uint8_t* key, uint64_t& length, uint64_t& valueAt) {
    uint8_t b[25];
    const uint64_t avail = offset < size ? size - offset : 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(25, avail));
    if (n < 17 || !ReadAt(offset, b, n)) return false;
    std::memcpy(key, b, 16);
    const uint8_t* c = b + 16;
    uint64_t r = n - 16;
    length = ReadBerLengthAt(c, r);
    if (length == kBadLength) return false;
    valueAt = offset + static_cast<uint64_t>(c - b);
    return true;
  }
  bool ReadValue(uint64_t size, uint64_t at, uint64_t len, uint64_t cap, std::vector<uint8_t>& out) {
    if (len > cap || at > size || len > size - at) return false;
    out.resize(static_cast<size_t>(len));
    return ReadAt(at, out.data(), out.size());
  }
  // HEADONLY: a closed file is read from its header and its footer only.
  bool ParseInto(ParsedFile& p, bool headOnly);
  bool FooterFromEnd(uint64_t size, uint32_t runIn, const CMXFPartition& header);
  // The parse of an unchanged local file comes from the cache; WALKED asks
  // for the unit tables too. Null on failure (queued).
  std::shared_ptr<const ParsedFile> ParseOrReuse(bool walked) {
    const auto* local = m_bLocal ? dynamic_cast<const LocalByteSource*>(m_window.Source()) : nullptr;
    FileIdentity before;
    timespec started{};
    ::clock_gettime(CLOCK_REALTIME, &started);
    if (local && local->Identity(before)) {
      if (auto parsed = Parsed().Find(before, started, walked)) return parsed;
    } else {
      local = nullptr;
    }
    ParsedFile p;
    if (!ParseInto(p, !walked)) return nullptr;
    auto parsed = std::make_shared<const ParsedFile>(std::move(p));
    FileIdentity after;
    if (local && local->Identity(after)) Parsed().Keep(before, after, started, parsed);
    return parsed;
  }
  static void ReadDescriptors(ParsedFile& p, const std::vector<uint8_t>& md);

  std::string m_path;
  std::string m_shown;
  ErrorQueue& m_errors;
  std::filesystem::path m_logPath;
  ByteSourceOpener m_opener;
  bool m_bLocal;
  ReadWindow m_window;
  bool m_bSeekFooter = true;
  bool m_bWalkTried = false;
  // The file's size as last asked, and what the reads of unit M_NUNIT saw.
  uint64_t m_nKnownSize = 0;
  int64_t m_nUnit = -1;
  uint64_t m_nUnitFileReads = 0;
  bool m_bUnitSizeAsked = false;
  size_t m_nParseFill = kProbeBytes;
  std::shared_ptr<const ParsedFile> m_parsed = std::make_shared<const ParsedFile>();
};

void ReadPicture(PictureInfo& pic, const uint8_t* c, uint64_t len, bool mpeg2Key) {
  CDCIVideoInfo info;
  ReadPictureDescriptor(c, len, 0, info);
  pic.present = true;
  pic.aspect = info.aspect;
  pic.videoDataType = info.videoDataType;
  bool mpeg2 = mpeg2Key;
  ForEachItem(c, len, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
    switch (tag) {
      case 0x3201:
        if (l >= 16 && IsMpeg2CodingLabel(v)) {
          mpeg2 = true;
          pic.intraOnly = IsIntraOnlyMpeg2Label(v);
        } else if (l >= 16 && IsAvcCodingLabel(v)) {
          mpeg2 = false;  // the coding, not the descriptor's kind, names the pictures
        }
        break;
      case 0x3202: if (l >= 4) pic.height = Be32(v); break;
      case 0x3203: if (l >= 4) pic.width = Be32(v); break;
      case 0x3208: if (l >= 4) pic.displayHeight = Be32(v); break;
      case 0x3209: if (l >= 4) pic.displayWidth = Be32(v); break;
      case 0x320C: if (l >= 1) pic.frameLayout = v[0]; break;
      case 0x320E:
        if (l >= 8 && Be32(v + 4) != 0) pic.aspectRatio = double(Be32(v)) / double(Be32(v + 4));
        break;
      default: break;
    }
    return true;
  });
  pic.mpeg2 = mpeg2;
  pic.essenceKind = mpeg2 ? kEssenceMpeg2Video : kEssenceOther;
  pic.fieldStructure = (pic.frameLayout == 1 || pic.frameLayout == 2 || pic.frameLayout == 3) ? 1 : 0;
}

void MxfFile::ReadDescriptors(ParsedFile& p, const std::vector<uint8_t>& md) {
  ForEachKlvItem(md.data(), md.size(), [&](const uint8_t* key, const uint8_t* c, uint64_t len) {
    const bool mpeg2 = KeyEquals(key, Keys::Mpeg2VideoDescriptor);
    if ((mpeg2 || KeyEquals(key, Keys::CDCIDescriptor)) && !p.picture.present) {
      ReadPicture(p.picture, c, len, mpeg2);
    } else if (KeyEquals(key, Keys::GenericSoundDescriptor) || KeyEquals(key, Keys::AES3Descriptor) ||
               KeyEquals(key, Keys::WaveDescriptor)) {
      SoundInfo s;
      ForEachItem(c, len, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
        if (tag == 0x3D03 && l == 8 && Be32(v + 4) != 0) s.sampleRate = Be32(v) / Be32(v + 4);
        if (tag == 0x3D01 && l == 4) s.bitsPerSample = Be32(v);
        if (tag == 0x3D07 && l == 4) s.channels = Be32(v);
        return true;
      });
      p.sounds.push_back(s);
    } else if (KeyEquals(key, kIdentificationSet)) {
      Identification id;
      ForEachItem(c, len, [&](uint16_t tag, const uint8_t* v, uint64_t l) {
        if (tag == 0x3C01) id.applicationSupplierName = Utf16Be(v, l);
        if (tag == 0x3C02) id.applicationName = Utf16Be(v, l);
        if (tag == 0x3C08) id.applicationPlatform = Utf16Be(v, l);
        return true;
      });
      p.identifications.push_back(std::move(id));
    }
  });
}

// A random index pack longer than this is not looked for from the end.
constexpr uint64_t kMaxRip = 16u << 20;
constexpr size_t kTailBytes = 65536;

bool MxfFile::FooterFromEnd(uint64_t size, uint32_t runIn, const CMXFPartition& header) {
  std::vector<uint64_t> candidates;
  // The random index pack ends the file with its own length; its last entry
  // is the footer partition's offset.
  if (size >= uint64_t(runIn) + 4) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(size - runIn, kTailBytes));
    std::vector<uint8_t> tail(n);
    if (ReadAt(size - n, tail.data(), n)) {
      const uint64_t ripLength = Be32(tail.data() + n - 4);
      if (ripLength >= 16 + 1 + 4 && ripLength <= size - runIn && ripLength <= kMaxRip) {
        std::vector<uint8_t> ownRip;
        const uint8_t* rip = nullptr;
        if (ripLength <= n) {
          rip = tail.data() + (n - ripLength);
        } else if (ReadValue(size, size - ripLength, ripLength, kMaxRip, ownRip)) {
          rip = ownRip.data();
        }
        if (rip && KeyEquals(rip, Keys::RandomIndexPack)) {
          const uint8_t* c = rip + 16;
          uint64_t r = ripLength - 16;
          const uint64_t len = ReadBerLengthAt(c, r);
          // Pairs of body SID and offset, then the pack's overall length.
          if (len == r && len >= 16 && (len - 4) % 12 == 0) {
            const uint8_t* last = c + len - 4 - 12;
            uint64_t offset = 0;
            for (int i = 4; i < 12; ++i) offset = (offset << 8) | last[i];
            if (offset <= size - runIn) candidates.push_back(offset + runIn);
          }
        }
      }
    }
  }
  if (header.footerPartition) candidates.push_back(header.footerPartition);
  for (const uint64_t at : candidates) {
    uint8_t key[16];
    uint64_t len = 0, valueAt = 0;
    std::vector<uint8_t> value;
    CMXFPartition footer;
    // A footer pack that says where it is, as the walk would have read it.
    if (ReadKlv(size, at, key, len, valueAt) && IsPartitionPackKey(key) && IsFooterPartitionKey(key) &&
        ReadValue(size, valueAt, len, 4096, value) && footer.ReadPackValues(value.data(), len, runIn) &&
        footer.thisPartition == at)
      return true;
  }
  return false;
}

bool MxfFile::ParseInto(ParsedFile& p, bool headOnly) {
  p.size = static_cast<uint64_t>(std::max<int64_t>(0, m_window.Size()));
  const uint64_t size = p.size;
  // Header partition after any run-in.
  uint64_t at = 0;
  {
    std::vector<uint8_t> head;
    const uint64_t n = std::min<uint64_t>(size, kMaxRunIn + 16);
    if (!ReadValue(size, 0, n, n, head)) return m_errors.Push("cannot read the file"), false;
    size_t i = 0;
    while (i + 14 <= head.size() && std::memcmp(head.data() + i, Keys::HeaderPartitionPack.data(), 14) != 0) ++i;
    if (i + 14 > head.size()) return m_errors.Push("no header partition"), false;
    at = i;
  }
  const uint32_t runIn = static_cast<uint32_t>(at);
  m_nParseFill = kProbeBytes;
  bool haveMetadata = false;
  std::vector<Element> pictures;
  bool partialPicture = false;  // the last picture element is not all present yet
  CMXFPartition current;
  uint32_t editUnitByteCount = 0;
  // Each item takes a key and a length at least: a walk that outlasts that
  // share of the file has stopped moving.
  WalkBudget budget(size, 17);
  while (at < size) {
    if (!budget.Step()) return m_errors.Push("the file's items do not end"), false;
    uint8_t key[16];
    uint64_t len = 0, valueAt = 0;
    if (!ReadKlv(size, at, key, len, valueAt)) break;
    if (valueAt > size || len > size - valueAt) {
      // A unit still being written; a clip-wrapped picture counts what is there.
      if (IsEssenceElementKey(key) && (key[12] == 0x05 || key[12] == 0x15) && valueAt <= size) {
        pictures.push_back({valueAt, size - valueAt});
        partialPicture = true;
      }
      break;
    }
    std::vector<uint8_t> value;
    if (IsPartitionPackKey(key) && key[13] >= 2 && key[13] <= 4) {
      if (!ReadValue(size, valueAt, len, 4096, value) || !current.ReadPackValues(value.data(), len, runIn)) {
        m_errors.Push("bad partition pack");
        return false;
      }
      if (p.opName.empty() && at == runIn) {
        const uint8_t a = current.operationalPattern[0], b = current.operationalPattern[1];
        if (a >= 1 && a <= 3 && b >= 1 && b <= 3) p.opName = "OP" + std::to_string(a) + char('a' + b - 1);
        if (a == 0x10) p.opName = "OPAtom";
      }
      if (IsFooterPartitionKey(key)) p.growing = false;
      uint64_t next = valueAt + len;
      if (current.headerByteCount && !haveMetadata) {
        uint8_t fk[16];
        uint64_t fl = 0, fv = 0;
        if (ReadKlv(size, next, fk, fl, fv) && IsFillKey(fk) && AdvanceWithin(fv, fl, size)) next = fv;
        std::vector<uint8_t> md;
        if (ReadValue(size, next, current.headerByteCount, kMaxMetadata, md)) {
          LocalTags& tags = current.localTags;
          tags.Reset();
          const uint8_t* c = md.data();
          uint64_t r = md.size();
          if (r >= 16 && KeyEquals(c, Keys::PrimerPack)) {
            c += 16;
            r -= 16;
            const uint64_t pl = ReadBerLengthAt(c, r);
            if (pl != kBadLength && pl <= r) current.ReadPrimerPack(c, pl);
          }
          CMXFPackage material, source;
          for (auto [pkg, k] : {std::pair{&material, &Keys::MaterialPackage}, std::pair{&source, &Keys::SourcePackage}}) {
            const uint8_t* s = md.data();
            uint64_t sr = md.size();
            if (!FindSetByKey(k->data(), s, sr)) continue;
            const uint64_t sl = ReadBerLengthAt(s, sr);
            if (sl == kBadLength || sl > sr) continue;
            pkg->ReadPackageSet(s, sl, tags);
            pkg->ResolveTracks(md.data(), md.size(), tags);
          }
          p.material = Describe(material);
          p.source = Describe(source);
          ReadDescriptors(p, md);
          haveMetadata = true;
          // All but the units is known: a closed file is not walked further
          // until its units are asked for.
          if (headOnly && at == runIn && FooterFromEnd(size, runIn, current)) {
            m_nParseFill = kProbeBytes;
            p.growing = false;
            p.walked = false;
            p.estimated = -1;
            return true;
          }
        }
        // The metadata may reach past the end of a file still growing, but
        // never round past the end of the offsets.
        if (!AddOffset(next, current.headerByteCount, next)) {
          m_errors.Push("bad partition pack");
          return false;
        }
      }
      at = next;
      continue;
    }
    if (KeyEquals(key, Keys::IndexTableSegment)) {
      if (ReadValue(size, valueAt, len, kMaxIndexItem, value)) {
        CMXFPartition seg;
        seg.localTags = current.localTags;
        seg.ReadIndexSegment(value.data(), len);
        if (seg.editUnitByteCount) editUnitByteCount = seg.editUnitByteCount;
        for (size_t i = 0; i < seg.indexEntries.size(); ++i)
          p.index[static_cast<int64_t>(seg.indexStartPosition + i)] = seg.indexEntries[i];
      }
    } else if (IsEssenceElementKey(key) && (key[12] == 0x05 || key[12] == 0x15)) {
      pictures.push_back({valueAt, len});
    } else if (IsEssenceElementKey(key) && (key[12] == 0x06 || key[12] == 0x16)) {
      const uint32_t trackNumber = Be32(key + 12);
      p.soundUnits[trackNumber].push_back({valueAt, static_cast<uint32_t>(std::min<uint64_t>(len, 0xFFFFFFFFu)), true, 0});
    }
    // Essence elements and fill are stepped over by their lengths: only a
    // look at the next key is read.
    const bool stepOver = IsEssenceElementKey(key) || IsFillKey(key);
    m_nParseFill = len < kDenseBytes / 4 && !stepOver ? static_cast<size_t>(4 * len) + kProbeBytes : kProbeBytes;
    at = valueAt + len;
  }
  m_nParseFill = kProbeBytes;
  if (!haveMetadata) return m_errors.Push("no header metadata"), false;

  // Frame-wrapped: one element a unit. Clip-wrapped: the units inside the
  // one element, from the index entries or a constant unit size.
  auto& units = p.units;
  if (pictures.size() > 1) {
    for (size_t i = 0; i < pictures.size(); ++i) {
      if (partialPicture && i + 1 == pictures.size()) break;
      units.push_back({pictures[i].valueOffset, static_cast<uint32_t>(std::min<uint64_t>(pictures[i].length, 0xFFFFFFFFu)),
                       false});
    }
  } else if (pictures.size() == 1) {
    const Element& e = pictures.front();
    if (!p.index.empty() && p.index.begin()->first == 0) {
      for (auto it = p.index.begin(); it != p.index.end(); ++it) {
        const uint64_t start = it->second.streamOffset;
        auto nx = std::next(it);
        // The last unit of a partial element has no known end yet.
        if (nx == p.index.end() && partialPicture) break;
        const uint64_t end = nx == p.index.end() ? e.length : nx->second.streamOffset;
        if (start > end || end > e.length) break;
        units.push_back({e.valueOffset + start, static_cast<uint32_t>(end - start), false});
      }
    } else if (editUnitByteCount) {
      for (uint64_t o = 0; o + editUnitByteCount <= e.length; o += editUnitByteCount)
        units.push_back({e.valueOffset + o, editUnitByteCount, false});
    } else if (!partialPicture) {
      units.push_back({e.valueOffset, static_cast<uint32_t>(std::min<uint64_t>(e.length, 0xFFFFFFFFu)), false});
    }
  }
  for (size_t i = 0; i < units.size(); ++i) {
    auto it = p.index.find(static_cast<int64_t>(i));
    // Random access, or neither forward nor backward prediction: an I-frame.
    units[i].displayPosition = static_cast<int64_t>(i);
    units[i].keyFrame = it != p.index.end() ? ((it->second.flags & 0x80) != 0 || (it->second.flags & 0x30) == 0)
                                            : p.index.empty();
  }
  // Temporal offsets are kept by display position: display unit D is stored
  // at D + offset.
  const int64_t count = static_cast<int64_t>(units.size());
  for (const auto& [d, e] : p.index) {
    const int64_t stored = d + e.temporalOffset;
    if (d < count && stored >= 0 && stored < count) units[static_cast<size_t>(stored)].displayPosition = d;
  }
  p.estimated = units.empty() && p.growing ? -1 : count;
  return true;
}

class OpAtomSet : public IMxfOpAtomSet {
 public:
  void Add(IMxfFile* f) override {
    if (f) m_members.push_back(f);
  }
  size_t Count() const override { return m_members.size(); }
  bool Synchronise() override {
    m_common = -1;
    double clipRate = 0;
    for (IMxfFile* f : m_members) {
      // The clip's rate is its timecode track's; the length is the essence
      // track's, in clip units (audio members count samples).
      double tcRate = 0, rate = 0;
      int64_t duration = -1;
      for (const TrackInfo& t : f->SourcePackage().tracks) {
        if (t.kind == TrackKind::Timecode && tcRate == 0) tcRate = t.editRate;
        if ((t.kind == TrackKind::Picture || t.kind == TrackKind::Sound) && rate == 0) {
          rate = t.editRate;
          duration = t.duration;
        }
      }
      if (tcRate <= 0) tcRate = rate;
      if (rate <= 0 || tcRate <= 0) return false;
      if (clipRate == 0) clipRate = tcRate;
      if (tcRate != clipRate) return false;
      if (duration < 0) duration = f->EditUnitCount();
      const auto n = static_cast<int64_t>(static_cast<double>(duration) * clipRate / rate + 1e-9);
      m_common = m_common < 0 ? n : std::min(m_common, n);
    }
    return !m_members.empty();
  }
  int64_t CommonLength() const override { return m_common; }

 private:
  std::vector<IMxfFile*> m_members;
  int64_t m_common = -1;
};

class MxfToolkit : public IMxfToolkit {
 public:
  int StartupState() const override { return 0; }
  bool IsError() const override {
    std::lock_guard<std::mutex> lock(ToolkitLock());
    return m_errors.Any();
  }
  std::vector<std::string> TakeErrors() override { return m_errors.Take(); }
  bool SetBufferSize(uint32_t n) override { return n != 0 && n <= (1u << 30); }
  std::unique_ptr<IMxfOpAtomSet> CreateOpAtomSet() override { return std::make_unique<OpAtomSet>(); }
  std::unique_ptr<IMxfFile> Open(const std::string& sPath, const OpenParameters& params) override {
    auto file = std::make_unique<MxfFile>(sPath, params, m_errors);
    if (!file->IsOpen()) {
      const std::string& shown = params.shownPath.empty() ? sPath : params.shownPath;
      m_errors.Push("cannot open " + shown);
      file->Log("cannot open " + shown);
      return nullptr;
    }
    if (!file->Parse()) {
      file->Log("cannot read " + (params.shownPath.empty() ? sPath : params.shownPath));
      return nullptr;
    }
    return file;
  }

 private:
  ErrorQueue m_errors;
};

}  // namespace

std::shared_ptr<IMxfToolkit> CreateMxfToolkit() { return std::make_shared<MxfToolkit>(); }

std::unique_ptr<IMxfByteSource> OpenLocalByteSource(const std::string& sPath) {
  const int fd = qvn::platform::OpenBelowRoot(sPath, O_RDONLY);
  if (fd < 0) return nullptr;
  return std::make_unique<LocalByteSource>(fd);
}

std::filesystem::path TrimlockLogPath() { return qvn::platform::MapWindowsPath("C:\\VrkLogs\\MXFTk\\mxftk.log"); }

}  // namespace qvn::platform::mxftk
