#include "platform/codec/kit/Mp4TableCheck.h"

#include <algorithm>
#include <bit>
#include <string_view>
#include <vector>

#include "platform/sizes/CheckedSize.h"
#include "platform/walk/FileWalk.h"

namespace qvn::platform::codec::kit {

namespace {

// Samples a file may hold per byte without a table entry of their own: a
// sample takes a byte at least, except in compressed QuickTime sound, which
// counts decoded frames (MACE 6:1 gives six to a byte).
constexpr uint64_t kSamplesPerByte = 8;
// Each index entry of the demuxer's chunk path covers at least this many of
// a chunk's samples (its grouping by frames of 160 and more, or by 1024).
constexpr uint64_t kSamplesPerChunkEntry = 160;
// Boxes nested deeper are refused by the demuxer itself.
constexpr int kMaxDepth = 16;

constexpr uint32_t Tag(std::string_view s) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t Be64(const uint8_t* p) { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }

std::string Name(uint32_t type) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(type >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
  }
  return "'" + s + "'";
}

// Boxes whose children the demuxer reads as boxes.
bool IsContainer(uint32_t type) {
  switch (type) {
    case Tag("moov"): case Tag("trak"): case Tag("mdia"): case Tag("minf"): case Tag("stbl"):
    case Tag("dinf"): case Tag("edts"): case Tag("mvex"): case Tag("moof"): case Tag("traf"):
    case Tag("udta"): case Tag("tref"): case Tag("ilst"): case Tag("wave"): case Tag("sinf"):
    case Tag("schi"): case Tag("mfra"): case Tag("tapt"):
      return true;
    default:
      return false;
  }
}

// Boxes whose counts size the demuxer's memory.
bool IsTable(uint32_t type) {
  switch (type) {
    case Tag("stco"): case Tag("co64"): case Tag("stsz"): case Tag("stz2"): case Tag("stts"):
    case Tag("ctts"): case Tag("stsc"): case Tag("stss"): case Tag("stps"): case Tag("elst"):
    case Tag("dref"): case Tag("sbgp"): case Tag("sgpd"): case Tag("trun"): case Tag("saio"):
    case Tag("saiz"): case Tag("senc"): case Tag("keys"): case Tag("tfra"): case Tag("cmov"):
      return true;
    default:
      return false;
  }
}

struct Box {
  uint32_t type = 0;
  size_t payload = 0;  // offset of the payload in the buffer
  size_t end = 0;      // the box's end, cut to its parent's as the demuxer does
};

// The box at `at` inside [at, end); false when no whole header fits there.
bool BoxAt(const uint8_t* buf, size_t at, size_t end, Box& box) {
  if (at > end || end - at < 8) return false;
  uint64_t size = Be32(buf + at);
  size_t header = 8;
  if (size == 1) {
    if (end - at < 16) return false;
    size = Be64(buf + at + 8);
    header = 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < header) return false;
  box.type = Be32(buf + at + 4);
  box.payload = at + header;
  box.end = at + static_cast<size_t>(std::min<uint64_t>(size, end - at));
  return true;
}

class Checker {
 public:
  explicit Checker(uint64_t fileSize) : m_fileSize(fileSize) {}

  // The boxes of buf[at, end), and theirs.
  void Walk(const uint8_t* buf, size_t at, size_t end, int depth) {
    WalkBudget budget(end - std::min(at, end), 8);
    Box box;
    while (Fine() && budget.Step() && BoxAt(buf, at, end, box)) {
      Look(buf, box, depth);
      at = box.end;
    }
  }

  // What is left to check once every box was seen.
  void Finish() {
    EndTrack();
    if (Fine() && m_untabled > Bound())
      Fail("its sample counts without table entries (" + std::to_string(m_untabled) + ") exceed what its " +
           std::to_string(m_fileSize) + " bytes can hold");
  }

  bool Fine() const { return m_problem.empty(); }
  const std::string& Problem() const { return m_problem; }

 private:
  struct Track {
    bool constantSize = false;
    uint64_t chunks = 0;
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // sample-to-chunk: first chunk, samples per chunk
  };

  uint64_t Bound() const { return kSamplesPerByte * m_fileSize; }
  void Fail(const std::string& what) {
    if (m_problem.empty()) m_problem = what;
  }

  void Look(const uint8_t* buf, const Box& box, int depth) {
    const uint8_t* p = buf + box.payload;
    const size_t n = box.end - box.payload;
    if (box.type == Tag("trak")) {
      EndTrack();
      m_track = Track{};
    }
    if (IsTable(box.type)) {
      Table(box.type, p, n);
    } else if (box.type == Tag("stsd")) {
      // Sample entries end in boxes (codec settings, "wave"...) whose start
      // depends on the entry's kind: every place a table could start is
      // looked at.
      for (size_t i = 4; Fine() && i + 4 <= n; ++i) {
        Box inner;
        if (IsTable(Be32(p + i)) && BoxAt(p, i - 4, n, inner))
          Table(inner.type, p + inner.payload, inner.end - inner.payload);
      }
    } else if (depth < kMaxDepth && IsContainer(box.type)) {
      Walk(buf, box.payload, box.end, depth + 1);
    } else if (depth < kMaxDepth && box.type == Tag("meta")) {
      // The demuxer reads the children from its "hdlr" on, wherever a 4-byte
      // step finds it (after the version of an MP4 "meta", at once in
      // QuickTime's).
      for (size_t i = 4; i + 4 <= n; i += 4) {
        if (Be32(p + i) == Tag("hdlr")) {
          Walk(buf, box.payload + i - 4, box.end, depth + 1);
          break;
        }
      }
    }
  }

  // A table of `count` entries of `entry` bytes after a fixed part of
  // `fixed` bytes, in a payload of n bytes.
  bool Fits(uint32_t type, size_t n, size_t fixed, uint64_t count, uint64_t entryBits) {
    if (n < fixed) {
      Fail("its " + Name(type) + " box is shorter than its own header");
      return false;
    }
    const auto bits = ProductWithin(UINT64_MAX, count, entryBits);
    if (!bits || (*bits + 7) / 8 > n - fixed) {
      Fail("its " + Name(type) + " box declares " + std::to_string(count) + " entries, more than its " +
           std::to_string(n - fixed) + " bytes hold");
      return false;
    }
    return true;
  }

  void Table(uint32_t type, const uint8_t* p, size_t n) {
    if (type == Tag("cmov")) {
      Fail("its movie header is compressed ('cmov'), which is not read");
      return;
    }
    if (n < 8) {
      Fail("its " + Name(type) + " box is shorter than its own header");
      return;
    }
    const uint8_t version = p[0];
    const uint32_t flags = Be32(p) & 0xFFFFFF;
    switch (type) {
      case Tag("stco"):
      case Tag("co64"):
        if (Fits(type, n, 8, Be32(p + 4), type == Tag("stco") ? 32 : 64)) m_track.chunks = Be32(p + 4);
        break;
      case Tag("stsz"): {
        if (n < 12) return Fail("its 'stsz' box is shorter than its own header");
        const uint32_t sampleSize = Be32(p + 4);
        const uint32_t count = Be32(p + 8);
        if (sampleSize != 0) {
          m_track.constantSize = true;
          m_untabled += count;
        } else {
          Fits(type, n, 12, count, 32);
        }
        break;
      }
      case Tag("stz2"):
        if (n < 12) return Fail("its 'stz2' box is shorter than its own header");
        Fits(type, n, 12, Be32(p + 8), p[7]);
        break;
      case Tag("stts"):
      case Tag("ctts"):
        Fits(type, n, 8, Be32(p + 4), 64);
        break;
      case Tag("stsc"): {
        const uint32_t count = Be32(p + 4);
        if (!Fits(type, n, 8, count, 96)) break;
        m_track.runs.clear();
        for (uint32_t i = 0; i < count; ++i) m_track.runs.emplace_back(Be32(p + 8 + 12 * i), Be32(p + 12 + 12 * i));
        break;
      }
      case Tag("stss"):
      case Tag("stps"):
        Fits(type, n, 8, Be32(p + 4), 32);
        break;
      case Tag("elst"):
        Fits(type, n, 8, Be32(p + 4), version == 1 ? 160 : 96);
        break;
      case Tag("dref"):
      case Tag("keys"):
        Fits(type, n, 8, Be32(p + 4), 64);  // each entry a box of its own
        break;
      case Tag("sbgp"): {
        const size_t fixed = version == 1 ? 16 : 12;
        if (n >= fixed) Fits(type, n, fixed, Be32(p + fixed - 4), 64);
        else Fail("its 'sbgp' box is shorter than its own header");
        break;
      }
      case Tag("sgpd"): {
        const size_t fixed = 12 + (version == 1 ? 4 : 0) + (version >= 2 ? 4 : 0);
        if (n >= fixed) Fits(type, n, fixed, Be32(p + fixed - 4), 8);
        else Fail("its 'sgpd' box is shorter than its own header");
        break;
      }
      case Tag("trun"): {
        const size_t fixed = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
        const uint32_t count = Be32(p + 4);
        const unsigned perSample = 32u * static_cast<unsigned>(std::popcount(flags & 0xF00u));
        if (perSample == 0) {
          m_untabled += count;
          if (n < fixed) Fail("its 'trun' box is shorter than its own header");
        } else {
          Fits(type, n, fixed, count, perSample);
        }
        break;
      }
      case Tag("saio"): {
        const size_t fixed = 8 + ((flags & 0x1) ? 8 : 0);
        if (n >= fixed) Fits(type, n, fixed, Be32(p + fixed - 4), version == 0 ? 32 : 64);
        else Fail("its 'saio' box is shorter than its own header");
        break;
      }
      case Tag("saiz"): {
        const size_t fixed = 9 + ((flags & 0x1) ? 8 : 0);
        if (n < fixed) return Fail("its 'saiz' box is shorter than its own header");
        if (p[fixed - 5] == 0) Fits(type, n, fixed, Be32(p + fixed - 4), 8);
        break;
      }
      case Tag("senc"):
        m_untabled += Be32(p + 4);  // an entry may take no bytes
        break;
      case Tag("tfra"): {
        if (n < 16) return Fail("its 'tfra' box is shorter than its own header");
        const uint8_t sizes = p[11];
        const unsigned entry = (version == 1 ? 128u : 64u) +
                               8u * (((sizes >> 4) & 3u) + ((sizes >> 2) & 3u) + (sizes & 3u) + 3u);
        Fits(type, n, 16, Be32(p + 12), entry);
        break;
      }
      default:
        break;
    }
  }

  // A track of one sample size may be indexed chunk by chunk: the demuxer
  // sizes that index from the sample-to-chunk runs before it reads a chunk.
  // Once it has put the runs in order they span the chunks at most, each
  // chunk with at most the largest run's samples.
  void EndTrack() {
    if (!Fine() || !m_track.constantSize || m_track.runs.empty() || m_track.chunks == 0) return;
    uint64_t most = 1;
    for (const auto& run : m_track.runs) most = std::max<uint64_t>(most, run.second);
    const uint64_t lastFirst = std::max<uint64_t>(m_track.runs.back().first, m_track.runs.size());
    if (lastFirst - 1 > m_track.chunks)
      return Fail("its last sample-to-chunk run starts past its " + std::to_string(m_track.chunks) + " chunks");
    const auto entries =
        ProductWithin(Bound(), m_track.chunks, (most + kSamplesPerChunkEntry - 1) / kSamplesPerChunkEntry);
    if (!entries)
      Fail("its sample-to-chunk runs declare more samples than its " + std::to_string(m_fileSize) +
           " bytes can hold");
  }

  uint64_t m_fileSize;
  uint64_t m_untabled = 0;
  Track m_track;
  std::string m_problem;
};

// Top-level boxes whose payload the demuxer reads as boxes or tables (it
// reads a "trak" or a table wherever it stands, the top level included).
bool IsHeader(uint32_t type) {
  return IsContainer(type) || IsTable(type) || type == Tag("meta") || type == Tag("stsd");
}

struct TopBox {
  uint64_t at = 0;
  uint64_t end = 0;
  uint32_t type = 0;
};

}  // namespace

std::string CheckMp4Tables(const Mp4ReadAt& read, int64_t size) {
  const bool known = size >= 0;
  uint64_t fileSize = known ? static_cast<uint64_t>(size) : UINT64_MAX;
  // The top level first: where its boxes lie and, for a file of unknown
  // size, how far they reach (the last byte each claims is read).
  std::vector<TopBox> boxes;
  uint64_t at = 0;
  WalkBudget budget(known ? fileSize : UINT64_MAX / 16, 8);
  while (at < fileSize && budget.Step()) {
    uint8_t head[16];
    const size_t got = read(at, head, sizeof head);
    Box box;
    if (!BoxAt(head, 0, got, box)) break;
    const uint64_t claimed = Be32(head) == 1 ? Be64(head + 8) : Be32(head);
    TopBox top{at, fileSize, box.type};
    // A size of 0, or one past the end, runs to the end of the file.
    if (claimed != 0 && AddOffset(at, claimed, top.end) && top.end <= fileSize) {
      uint8_t last = 0;
      if (!known && read(top.end - 1, &last, 1) != 1) top.end = UINT64_MAX;
    } else {
      top.end = fileSize;
    }
    boxes.push_back(top);
    if (top.end == UINT64_MAX) break;  // the end of a file of unknown size
    at = top.end;
  }

  Checker checker(known ? fileSize : 0);
  std::vector<std::vector<uint8_t>> loaded(boxes.size());
  uint64_t reached = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const TopBox& b = boxes[i];
    reached = std::max(reached, b.end == UINT64_MAX ? b.at : b.end);
    if (!IsHeader(b.type)) continue;
    // Read in steps, so that memory follows the bytes that are there.
    const uint64_t length = b.end - b.at;
    if (length > kMaxOutsideBufferBytes && b.end != UINT64_MAX)
      return "its " + Name(b.type) + " box is larger than any header is read";
    std::vector<uint8_t>& into = loaded[i];
    constexpr size_t kStep = size_t{1} << 20;
    while (into.size() < std::min<uint64_t>(length, kMaxOutsideBufferBytes)) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(kStep, length - into.size()));
      const size_t before = into.size();
      into.resize(before + want);
      const size_t got = read(b.at + before, into.data() + before, want);
      into.resize(before + got);
      if (got < want) break;
    }
    reached = std::max<uint64_t>(reached, b.at + into.size());
  }
  if (!known) checker = Checker(reached);
  for (size_t i = 0; i < boxes.size() && checker.Fine(); ++i) {
    if (!IsHeader(boxes[i].type)) continue;
    checker.Walk(loaded[i].data(), 0, loaded[i].size(), 0);
  }
  if (checker.Fine()) checker.Finish();
  return checker.Problem();
}

}  // namespace qvn::platform::codec::kit
