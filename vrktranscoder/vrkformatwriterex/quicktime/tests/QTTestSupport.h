/*
 * Gives the QuickTime tests both ends of a movie: somewhere to write it and ways to read it back.
 * MemoryWriterFactory hands a codec writer a MemoryDataWriter, whose writes land in a shared
 * MemoryFile that the test can still read after the writer is gone. The atom helpers then walk the
 * serialised bytes: TopAtoms splits a file, Find descends through Children, and TrackBytes follows
 * the sample tables back to the media. ffmpeg and ffprobe, run through Shell, give a second
 * opinion on files on disk.
 */
#pragma once

// Shared pieces of the QuickTime writer tests: a memory data writer with
// 64-bit positions and injectable faults, a reader of written atom trees, and
// ffmpeg/ffprobe helpers.

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qttest {

namespace ts = qvn::testsupport;

// Sparse file in memory: positions beyond 4 GiB cost nothing.
struct MemoryFile {
  std::map<std::uint64_t, std::string> pieces;  // disjoint, by offset
  // The highest end of any write, not the number of bytes stored: four bytes at offset 100 make it
  // 104.
  std::uint64_t size = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> writes;  // offset, length

  // Later bytes replace earlier ones where they overlap. Each call is logged as it came, before
  // any merging, so the log shows the caller's own offsets and lengths.
  void Write(std::uint64_t at, const std::string& bytes) {
    writes.push_back({at, static_cast<std::uint32_t>(bytes.size())});
    // Appending at the end of the last piece is the common case.
    if (!pieces.empty()) {
      // Extending the last piece in place spares copying it on every write, and nothing lies after
      // it that could overlap.
      auto last = std::prev(pieces.end());
      if (last->first + last->second.size() == at) {
        last->second += bytes;
        size = std::max(size, at + bytes.size());
        return;
      }
    }
    // For "BB" at 2 over a piece "AAAA" at 0, the loop below makes start 0 and merged "AABB",
    // erases the old piece, and the result is stored once at 0.
    std::string merged = bytes;
    std::uint64_t start = at;
    // Fold overlapping or touching pieces into one.
    auto it = pieces.upper_bound(at);
    // upper_bound gives the first piece starting after the write; the one before it may still
    // reach into the written range.
    if (it != pieces.begin()) --it;
    while (it != pieces.end() && it->first <= start + merged.size()) {
      const std::uint64_t pStart = it->first, pEnd = it->first + it->second.size();
      // Just the piece stepped back to can end before the write; it stays as it is. One ending
      // exactly at start is joined.
      if (pEnd < start) {
        ++it;
        continue;
      }
      const std::uint64_t nStart = std::min(start, pStart);
      const std::uint64_t nEnd = std::max(start + merged.size(), pEnd);
      std::string out(nEnd - nStart, '\0');
      out.replace(pStart - nStart, it->second.size(), it->second);
      // Must follow the copy of the old piece, so that the new bytes win in the overlap.
      out.replace(start - nStart, merged.size(), merged);
      merged = std::move(out);
      start = nStart;
      it = pieces.erase(it);
    }
    pieces[start] = std::move(merged);
    size = std::max(size, at + bytes.size());
  }
  // Bytes of [at, at + n); gaps read as zero.
  std::string Read(std::uint64_t at, std::uint64_t n) const {
    // The result has n bytes whatever is stored, so a range past the end of the file also reads as
    // zeros.
    std::string out(n, '\0');
    for (const auto& [o, p] : pieces) {
      // Cuts each piece to the wanted range. For a piece of 4 bytes at 10 and Read(8, 4), s is 10
      // and e is 12, so two bytes go to index 2 of the result.
      const std::uint64_t s = std::max(o, at), e = std::min(o + p.size(), at + n);
      if (s < e) out.replace(s - at, e - s, p, s - o, e - s);
    }
    return out;
  }
  // Fills the gaps in as real zeros, so this costs the full size in memory, unlike the sparse file
  // itself.
  std::string All() const { return Read(0, size); }
};

// Keeps its own position but shares the file, so the content outlives the writer. The public fault
// fields may be set between calls to make a chosen step fail.
class MemoryDataWriter : public IVrkDataWriter {
 public:
  explicit MemoryDataWriter(std::shared_ptr<MemoryFile> file) : m_file(std::move(file)) {}
  int Open(const std::string& path, std::uint32_t flags) override {
    m_name = path;
    m_open = true;
    ++opens;
    // Assigns into the shared object instead of replacing the pointer, so every holder sees the
    // emptied file. The write log is cleared too.
    if (!(flags & kDataWriterKeepContent)) *m_file = MemoryFile();
    m_pos = 0;
    return 0;
  }
  int Close() override {
    m_open = false;
    return failClose ? 5 : 0;
  }
  // Calls are counted before the faults are checked, so the first is number 1, failed ones count,
  // and 0 leaves a fault off. A failed call changes neither the file nor the position, so a retry
  // lands at the same offset.
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override {
    ++writeCalls;
    if (failWriteAt && writeCalls == failWriteAt) {
      written = 0;
      return 7;
    }
    if (failLength && length == failLength) {
      // Clears itself, so a second write of the same length succeeds.
      failLength = 0;
      written = 0;
      return 7;
    }
    if (failWritesFrom && writeCalls >= failWritesFrom) {
      written = 0;
      return 7;
    }
    m_file->Write(m_pos, std::string(static_cast<const char*>(data), length));
    m_pos += length;
    written = length;
    return 0;
  }
  int SeekPos(std::uint64_t position) override {
    if (failSeek) return 9;
    m_pos = position;
    return 0;
  }
  bool IsOpen() const override { return m_open; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return m_name; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}

  // Runs on across Open and Close; nothing here resets it.
  std::uint32_t writeCalls = 0;
  std::uint32_t failWriteAt = 0;     // the Nth WriteData fails
  std::uint32_t failWritesFrom = 0;  // every WriteData from the Nth fails
  std::uint32_t failLength = 0;      // the next WriteData of this length fails
  bool failSeek = false;
  bool failClose = false;
  // Includes the Open done by the factory, so a writer fresh from it already has 1.
  int opens = 0;

 private:
  std::shared_ptr<MemoryFile> m_file;
  std::string m_name = "memory.mov";
  std::uint64_t m_pos = 0;
  bool m_open = true;
};

// Hands out memory writers (the last one stays reachable for fault injection).
class MemoryWriterFactory : public IVrkFormatDataWriterFactory {
 public:
  // Shared by all writers made here, whatever their path. Each Make opens without the keep flag
  // and so empties it.
  std::shared_ptr<MemoryFile> file = std::make_shared<MemoryFile>();
  // Not owned: it is valid as long as the owner of the returned writer keeps it alive, and null
  // before the first Make.
  MemoryDataWriter* last = nullptr;

  std::unique_ptr<IVrkDataWriter> Make(const std::string& path) {
    auto w = std::make_unique<MemoryDataWriter>(file);
    w->Open(path, 0);
    last = w.get();
    return w;
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, VrkCommon::IReportHandler*) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*, std::uint32_t) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, VrkCommon::IReportHandler*,
                                                   std::uint32_t) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override {
    return Make(p);
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t) override { return Make(p); }
  void AddAlias(const std::string&, const std::string&) override {}
  int GetLastError() const override { return 0; }
};

// Writer threads report while the test runs: every change is under the
// lock; the test reads the records once the writers are closed.
class RecordingHandler : public VrkCommon::IReportHandler {
 public:
  struct Entry {
    std::int32_t level;
    std::string text;
    std::int32_t code;
  };
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    std::lock_guard<std::mutex> lock(m_lock);
    entries.push_back({level, text, code});
  }
  using VrkCommon::IReportHandler::Report;
  void SetValue(std::int32_t key, const std::string& value) override {
    std::lock_guard<std::mutex> lock(m_lock);
    texts[key] = value;
  }
  using VrkCommon::IReportHandler::SetValue;
  bool HasError() const {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const auto& e : entries)
      if (e.level == 2) return true;
    return false;
  }
  std::vector<Entry> entries;
  std::map<std::int32_t, std::string> texts;

 private:
  // Mutable so that the const HasError can take the lock.
  mutable std::mutex m_lock;
};

// Each char passes through uint8_t first, since a signed char of 0x80 or more would spread its
// sign over the upper bits. Bytes 00 00 01 F4 give 500. The caller makes sure that four bytes are
// there.
inline std::uint32_t BE32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 3]));
}
inline std::uint64_t BE64(const std::string& s, std::size_t at) {
  return (static_cast<std::uint64_t>(BE32(s, at)) << 32) | BE32(s, at + 4);
}
inline std::uint32_t BE16(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[at + 1]));
}

// The unsigned loop variable keeps c >> 4 within 0 to 15, the range of the digit table.
inline std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (!out.empty()) out += ' ';
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

// One atom found in a serialised tree: where it starts and its payload.
struct FoundAtom {
  // Counted from the start of the string that was walked: the file in TopAtoms, but the parent's
  // payload in Children. The size includes the header.
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::string type;
  std::string payload;
};

// The top-level atoms of a file ("wide" included), with 64-bit sizes.
inline std::vector<FoundAtom> TopAtoms(const std::string& file) {
  std::vector<FoundAtom> out;
  std::uint64_t at = 0;
  while (at + 8 <= file.size()) {
    FoundAtom a;
    a.offset = at;
    a.size = BE32(file, at);
    a.type = file.substr(at + 4, 4);
    std::uint64_t header = 8;
    // A 32-bit size of 1 says that the real size follows the type as 64 bits, making the header 16
    // bytes; 0 says that the atom runs to the end of the file.
    if (a.size == 1) {
      a.size = BE64(file, at + 8);
      header = 16;
    } else if (a.size == 0) {
      a.size = file.size() - at;
    }
    // A broken size ends the walk and keeps the atoms found so far. Since size is at least the
    // header, each round moves forward.
    if (a.size < header || at + a.size > file.size()) break;
    // Media data is not copied; its entry has an offset and size but an empty payload.
    if (a.type != "mdat") a.payload = file.substr(at + header, a.size - header);
    out.push_back(a);
    at += a.size;
  }
  return out;
}

// Child atoms of a payload that holds only atoms (after SKIP bytes).
inline std::vector<FoundAtom> Children(const std::string& payload, std::size_t skip = 0) {
  std::vector<FoundAtom> out;
  std::size_t at = skip;
  while (at + 8 <= payload.size()) {
    FoundAtom a;
    a.offset = at;
    a.size = BE32(payload, at);
    a.type = payload.substr(at + 4, 4);
    // There is no 64-bit form here: sizes 0 and 1 fall under 8 and end the walk.
    if (a.size < 8 || at + a.size > payload.size()) break;
    a.payload = payload.substr(at + 8, a.size - 8);
    out.push_back(a);
    at += a.size;
  }
  return out;
}

// Atoms along a path such as "trak/mdia/minf/stbl/stsd" below PAYLOAD; the
// container atoms named hold only children ("stsd" skips its 8-byte head).
inline std::vector<FoundAtom> Find(const std::string& payload, const std::string& path) {
  // Begins with a nameless atom around the payload and replaces the level with its matching
  // children for each path part. Two "trak" atoms with one "mdia" each give two results for
  // "trak/mdia"; a part without a match leaves the result empty.
  std::vector<FoundAtom> level{{0, payload.size() + 8, "", payload}};
  std::stringstream parts(path);
  std::string part;
  while (std::getline(parts, part, '/')) {
    std::vector<FoundAtom> next;
    for (const auto& a : level) {
      for (const auto& c : Children(a.payload, a.type == "stsd" ? 8 : 0))
        if (c.type == part) next.push_back(c);
    }
    level = std::move(next);
  }
  return level;
}

// The media bytes of one track of a movie, chunk by chunk from its tables.
inline std::string TrackBytes(const MemoryFile& file, const FoundAtom& trak) {
  const auto stbl = Find(trak.payload, "mdia/minf/stbl");
  if (stbl.size() != 1) return {};
  const auto stsc = Find(stbl[0].payload, "stsc"), stsz = Find(stbl[0].payload, "stsz");
  auto stco = Find(stbl[0].payload, "stco");
  // Chunk offsets are in either "stco" with 4-byte entries or "co64" with 8-byte ones.
  const bool wide = stco.empty();
  if (wide) stco = Find(stbl[0].payload, "co64");
  if (stsc.size() != 1 || stsz.size() != 1 || stco.size() != 1) return {};
  const std::uint32_t chunks = BE32(stco[0].payload, 4);
  const std::uint32_t runs = BE32(stsc[0].payload, 4);
  // Non-zero when all samples have one size; otherwise each size is read from the table that
  // follows.
  const std::uint32_t constant = BE32(stsz[0].payload, 4);
  std::string out;
  std::uint32_t sample = 0;
  for (std::uint32_t k = 0; k < chunks; ++k) {
    std::uint32_t perChunk = 0;
    // A run holds from its first chunk, counted from 1, until the next run begins, so the last
    // match wins. Runs (1, 10) and (2, 4) give 10 samples for k = 0 and 4 for every later chunk.
    for (std::uint32_t r = 0; r < runs; ++r)
      if (BE32(stsc[0].payload, 8 + 12 * r) <= k + 1) perChunk = BE32(stsc[0].payload, 12 + 12 * r);
    std::uint64_t at = wide ? BE64(stco[0].payload, 8 + 8 * k) : BE32(stco[0].payload, 8 + 4 * k);
    // j restarts in each chunk while sample goes on, because the size table covers the whole
    // track.
    for (std::uint32_t j = 0; j < perChunk; ++j, ++sample) {
      const std::uint32_t size = constant ? constant : BE32(stsz[0].payload, 12 + 4 * sample);
      out += file.Read(at, size);
      at += size;
    }
  }
  return out;
}

inline std::string Md5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
  std::string out;
  char b[3];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", digest[i]);
    out += b;
  }
  return out;
}

inline std::string Shell(const std::string& line) {
  const auto r = ts::RunShell(line);
  // EXPECT rather than ASSERT, which cannot be used in a function returning a value; the caller
  // still gets whatever was printed.
  EXPECT_TRUE(r.Ok()) << line << "\n" << r.err;
  return r.out;
}

// The packets of one stream of a file, by ffprobe's positions and sizes.
inline std::vector<std::string> Packets(const std::string& path, const std::string& stream) {
  const std::string file = ts::ReadFile(path);
  std::vector<std::string> out;
  std::istringstream in(Shell("ffprobe -v error -select_streams " + stream +
                              " -show_entries packet=pos,size -of csv=p=0 '" + path + "'"));
  std::string line;
  while (std::getline(in, line)) {
    // ffprobe prints the fields in its own order, size before pos, whatever order was asked for. A
    // line without a numeric position fails the scan and is skipped.
    unsigned long long size = 0, pos = 0;
    if (std::sscanf(line.c_str(), "%llu,%llu", &size, &pos) == 2 && pos + size <= file.size())
      out.push_back(file.substr(pos, size));
  }
  return out;
}

// framemd5 hashes of a stream copied as it is.
inline std::vector<std::string> FrameMd5(const std::string& path, const std::string& map) {
  std::vector<std::string> out;
  std::istringstream in(Shell("ffmpeg -v error -i '" + path + "' -map " + map + " -c copy -f framemd5 -"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // stream, dts, pts, duration, size, hash[, side data...]
    std::stringstream fields(line);
    std::string h;
    // The empty body is meant: after six reads h holds the sixth field, the hash, and any side
    // data is left unread.
    for (int i = 0; i < 6 && std::getline(fields, h, ','); ++i) {
    }
    h.erase(0, h.find_first_not_of(' '));
    out.push_back(h);
  }
  return out;
}

inline std::string Probe(const std::string& path, const std::string& entries, const std::string& streams = "") {
  // With no streams named, the selection option is left out and all streams are listed.
  return Shell("ffprobe -v error " + (streams.empty() ? std::string() : "-select_streams " + streams + " ") +
               "-show_entries " + entries + " -of default=nw=1 '" + path + "'");
}

}  // namespace qttest
