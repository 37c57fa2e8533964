/*
 * Turns the textual and counted codebooks into two forms: prefix-indexed lookup words for
 * decoding, and code/length pairs for encoding. Both go through the same symbol parser and
 * canonical code assignment, so an encoder's codes match what the decoder's words resolve. The
 * decoder table is built whole on first access and then shared, while encoder codes are rebuilt
 * into the caller's struct on each call. A codebook that does not exactly fill its code space is
 * reported as a failure through a flag or return value.
 */
#include "codecs/dnxhd/Vc3Tables.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/dnxhd/Vc3Codebooks.h"

namespace qvn::dnxhd {

namespace {

struct Symbol {
  int level = 0;  // 0 = end of block
  bool run = false, ext = false;
};

// Expands ranges into one symbol per level: "2r-4r" gives levels 2, 3 and 4, each with a run. Both
// ends must carry the same suffixes, so "2-4r" is rejected.
bool ParseSymbols(const char* text, std::vector<Symbol>& out) {
  const std::string s(text);
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') { ++i; continue; }
    if (s[i] == 'e') { out.push_back({}); ++i; continue; }
    char* end = nullptr;
    const long first = std::strtol(s.c_str() + i, &end, 10);
    i = static_cast<size_t>(end - s.c_str());
    auto flags = [&](Symbol& sym) {
      while (i < s.size() && (s[i] == 'r' || s[i] == 'x')) {
        (s[i] == 'r' ? sym.run : sym.ext) = true;
        ++i;
      }
    };
    Symbol sym;
    flags(sym);
    long last = first;
    if (i < s.size() && s[i] == '-') {
      last = std::strtol(s.c_str() + i + 1, &end, 10);
      i = static_cast<size_t>(end - s.c_str());
      Symbol tail;
      flags(tail);
      if (tail.run != sym.run || tail.ext != sym.ext) return false;
    }
    // Also stops on stray characters: strtol then yields 0 without advancing, which would
    // otherwise loop forever. The cap of 127 is what fits in the seven bits above bit 9 of a
    // lookup word.
    if (first < 1 || last < first || last > 127) return false;
    for (long l = first; l <= last; ++l) {
      sym.level = static_cast<int>(l);
      out.push_back(sym);
    }
  }
  return true;
}

// Canonical codes from counts by length; false unless they fill the code space of maxLength bits.
template <typename Fn>
bool Assign(const uint16_t* counts, int maxLength, size_t symbols, Fn&& fn) {
  uint32_t code = 0;
  size_t k = 0;
  for (int len = 1; len <= maxLength; ++len) {
    for (int n = 0; n < counts[len - 1]; ++n, ++k, ++code) {
      if (k >= symbols) return false;
      fn(k, code, len);
    }
    code <<= 1;
  }
  // The loop shifts once more after the last length, hence maxLength + 1. With one 1-bit and two
  // 2-bit codes, the codes are 0, 10 and 11; the counter reaches 4, is shifted to 8, and equals 1
  // << 3. The callback has already run by then, so a false result can leave tables partly filled.
  return k == symbols && code == (1u << (maxLength + 1));
}

// DC difference sizes in code order: by length, then by size.
std::vector<int> DcOrder(const Vc3DcBook& dc, uint16_t* counts) {
  // The caller must pass counts zeroed, as they are only incremented here.
  std::vector<int> order;
  for (int s = 0; s < dc.symbols; ++s) ++counts[dc.lengths[s] - 1];
  for (int len = 1; len <= 16; ++len)
    for (int s = 0; s < dc.symbols; ++s)
      if (dc.lengths[s] == len) order.push_back(s);
  return order;
}

// The index selects the geometry row and becomes kernelIndex, so kGeom must stay in the same order
// as Vc3Codebooks().
bool Build(const Vc3Codebook& book, int index, DNxHDCompressionEntry& e) {
  static const int kGeom[kDNxHDEntryCount][5] = {
      // width, lines, bits, coding unit bytes, progressive
      {1920, 1080, 10, 917504, 1}, {1920, 1080, 8, 606208, 1}, {1920, 540, 10, 458752, 0},
      {1920, 1080, 8, 917504, 1},  {1920, 540, 8, 303104, 0},  {1920, 540, 8, 458752, 0},
      {1280, 720, 10, 458752, 1},  {1280, 720, 8, 458752, 1},  {1280, 720, 8, 303104, 1}};
  std::memset(&e, 0, sizeof e);
  e.compressionId = static_cast<int32_t>(book.compressionId);
  e.kernelIndex = index;
  e.width = kGeom[index][0];
  e.lines = kGeom[index][1];
  e.bitDepth = kGeom[index][2];
  e.codingUnitSize = kGeom[index][3];
  e.progressive = kGeom[index][4];
  e.dcBits = e.bitDepth == 8 ? 6 : 7;
  for (int i = 0; i < 64; ++i) {
    e.lumaWeights[kDNxHDZigzag[i]] = book.lumaScan[i];
    e.chromaWeights[kDNxHDZigzag[i]] = book.chromaScan[i];
  }
  std::memset(e.acTable, 0xFF, 256 * sizeof(uint16_t));

  std::vector<Symbol> syms;
  // 257 is the end of block plus 64 levels in each of the four run/extension combinations. Larger
  // levels come from the extension bits, which the row decoder adds in multiples of 64.
  if (!ParseSymbols(book.ac->symbols, syms) || syms.size() != 257) return false;
  bool ok = Assign(book.ac->countByLength, 16, syms.size(), [&](size_t k, uint32_t code, int len) {
    const Symbol& s = syms[k];
    uint16_t w = static_cast<uint16_t>(len);
    if (s.level == 0) {
      w |= 0x80;
    } else {
      w = static_cast<uint16_t>(w | (s.run ? 0x20 : 0) | (s.ext ? 0x40 : 0) | (s.level << 9));
    }
    if (len <= 8) {
      // Every 8-bit prefix starting with the code gets its word: the 3-bit code 2 fills 64 to 95.
      // Codes ascend, so the last write to firstLevelMax leaves the highest prefix resolved here,
      // and the reader moves to the next level above it.
      for (uint32_t v = code << (8 - len); v < (code + 1) << (8 - len); ++v) e.acTable[v] = w;
      e.firstLevelMax = static_cast<int32_t>(((code + 1) << (8 - len)) - 1);
    } else if (len <= 12) {
      // Only the low 8 bits of the 12-bit prefix index this level, matching the mask in
      // ReadAcCode; the two must change together.
      for (uint32_t v = code << (12 - len); v < (code + 1) << (12 - len); ++v) e.acTable[256 + (v & 255)] = w;
      e.secondLevelMax = static_cast<int32_t>(((code + 1) << (12 - len)) - 1);
    } else {
      for (uint32_t v = code << (16 - len); v < (code + 1) << (16 - len); ++v) e.acTable[512 + (v & 511)] = w;
    }
  });
  ok = ok && Assign(book.run->countByLength, 10, 62, [&](size_t k, uint32_t code, int len) {
    const uint16_t w = static_cast<uint16_t>(len | (book.run->runs[k] << 8));
    for (uint32_t v = code << (10 - len); v < (code + 1) << (10 - len); ++v) e.acTable[1024 + v] = w;
  });
  // DC: canonical by length, then by difference size.
  uint16_t dcCounts[16] = {};
  const std::vector<int> order = DcOrder(*book.dc, dcCounts);
  ok = ok && Assign(dcCounts, e.dcBits, order.size(), [&](size_t k, uint32_t code, int len) {
    const uint8_t b = static_cast<uint8_t>(len | (order[k] << 4));
    for (uint32_t v = code << (e.dcBits - len); v < (code + 1) << (e.dcBits - len); ++v) e.dcTable[v] = b;
  });
  return ok;
}

struct Table {
  DNxHDCompressionEntry entries[kDNxHDEntryCount];
  Table() {
    for (int i = 0; i < kDNxHDEntryCount; ++i) entries[i].valid = false;
    for (int i = 0; i < kDNxHDEntryCount; ++i) {
      const bool ok = Build(Vc3Codebooks()[i], i, entries[i]);
      // Set after Build, whose memset clears the whole entry.
      entries[i].valid = ok;
    }
  }
};

const Table& TheTable() {
  // Never freed, so entry pointers stay valid until exit; FastCodesFor also recognises entries by
  // their address.
  static const Table* t = new Table();
  return *t;
}

}  // namespace

bool DNxHDBuildEncoderCodes(uint32_t compressionId, DNxHDEncoderCodes& out) {
  std::memset(&out, 0, sizeof out);
  const Vc3Codebook* book = nullptr;
  for (int i = 0; i < kVc3CodebookCount; ++i)
    if (Vc3Codebooks()[i].compressionId == compressionId) book = &Vc3Codebooks()[i];
  if (book == nullptr) return false;
  std::vector<Symbol> syms;
  if (!ParseSymbols(book->ac->symbols, syms) || syms.size() != 257) return false;
  bool ok = Assign(book->ac->countByLength, 16, syms.size(), [&](size_t k, uint32_t code, int len) {
    const Symbol& s = syms[k];
    out.level[(s.run ? 2 : 0) | (s.ext ? 1 : 0)][s.level] = {code, static_cast<uint8_t>(len)};
  });
  ok = ok && Assign(book->run->countByLength, 10, 62, [&](size_t k, uint32_t code, int len) {
    out.run[book->run->runs[k]] = {code, static_cast<uint8_t>(len)};
  });
  uint16_t dcCounts[16] = {};
  const std::vector<int> order = DcOrder(*book->dc, dcCounts);
  const int dcBits = book->dc->symbols == 12 ? 6 : 7;
  ok = ok && Assign(dcCounts, dcBits, order.size(), [&](size_t k, uint32_t code, int len) {
    out.dc[order[k]] = {code, static_cast<uint8_t>(len)};
  });
  out.dcSizes = book->dc->symbols;
  // A length of 0 marks a slot that no symbol filled, so each level must have a code in all four
  // combinations.
  for (int t = 0; t < 4 && ok; ++t)
    for (int l = 1; l <= 64; ++l) ok = ok && out.level[t][l].length != 0;
  for (int r = 1; r <= 62 && ok; ++r) ok = ok && out.run[r].length != 0;
  return ok && out.level[0][0].length != 0;
}

const DNxHDCompressionEntry* DNxHDCompressionTable() { return TheTable().entries; }

// An entry is returned even if its codebooks failed, so check valid before decoding with it.
const DNxHDCompressionEntry* DNxHDCompressionTable_Find(uint32_t compressionId) {
  for (const DNxHDCompressionEntry& e : TheTable().entries)
    if (static_cast<uint32_t>(e.compressionId) == compressionId) return &e;
  return nullptr;
}

}  // namespace qvn::dnxhd
