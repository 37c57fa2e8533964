// A structural check of a compound document before libgsf reads it: every
// sector chain (FAT, DIFAT, directory, mini FAT, streams) stays inside the
// image, ends, and visits no sector twice; the directory tree names every
// entry at most once (no cycles) and stays within a depth.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/aaf/Cfb.h"

namespace aaf {
namespace {

constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

uint32_t Rd32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

class Check {
 public:
  Check(const uint8_t* d, uint64_t n) : m_d(d), m_n(n) {}
  bool Run();

 private:
  const uint8_t* Sector(uint32_t s) const { return m_d + (static_cast<uint64_t>(s) + 1) * m_sec; }
  // The sectors of a chain in a table; false when it leaves the table, loops or runs past max.
  static bool Chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t max, std::vector<uint32_t>& out) {
    out.clear();
    std::vector<bool> seen(table.size(), false);
    for (uint32_t s = start; s != kEnd;) {
      if (s >= table.size() || seen[s] || out.size() >= max) return false;
      seen[s] = true;
      out.push_back(s);
      s = table[s];
    }
    return true;
  }

  const uint8_t* m_d;
  uint64_t m_n;
  uint32_t m_sec = 512;
  uint32_t m_sectors = 0;
};

bool Check::Run() {
  static const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (m_n < 512 || std::memcmp(m_d, kMagic, 8) != 0 || Rd16(m_d + 0x1C) != 0xFFFE) return false;
  const uint16_t shift = Rd16(m_d + 0x1E);
  if ((shift != 9 && shift != 12) || Rd16(m_d + 0x20) != 6 || Rd32(m_d + 0x38) != 4096) return false;
  m_sec = 1u << shift;
  if (m_n < m_sec) return false;
  const uint64_t sectors = m_n / m_sec - 1;
  if (sectors > 0x7FFFFFFF) return false;
  m_sectors = static_cast<uint32_t>(sectors);
  const uint32_t perSector = m_sec / 4;

  // FAT sectors: up to 109 in the header, the rest along the DIFAT chain.
  const uint32_t numFat = Rd32(m_d + 0x2C);
  if (numFat == 0 || numFat > m_sectors) return false;
  std::vector<uint32_t> fatSectors;
  for (uint32_t i = 0; i < 109 && fatSectors.size() < numFat; ++i) fatSectors.push_back(Rd32(m_d + 0x4C + 4 * i));
  std::vector<bool> difatSeen(m_sectors, false);
  uint32_t difat = Rd32(m_d + 0x44);
  for (uint32_t n = Rd32(m_d + 0x48); fatSectors.size() < numFat; --n) {
    if (n == 0 || difat >= m_sectors || difatSeen[difat]) return false;
    difatSeen[difat] = true;
    const uint8_t* p = Sector(difat);
    for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < numFat; ++i) fatSectors.push_back(Rd32(p + 4 * i));
    difat = Rd32(p + m_sec - 4);
  }
  std::vector<uint32_t> fat;
  fat.reserve(static_cast<size_t>(numFat) * perSector);
  for (uint32_t s : fatSectors) {
    if (s >= m_sectors) return false;
    const uint8_t* p = Sector(s);
    for (uint32_t i = 0; i < perSector; ++i) fat.push_back(Rd32(p + 4 * i));
  }
  if (fat.size() > m_sectors) fat.resize(m_sectors);  // entries past the image are not sectors

  std::vector<uint32_t> dirChain;
  if (!Chain(fat, Rd32(m_d + 0x30), m_sectors, dirChain) || dirChain.empty()) return false;
  const uint32_t perDir = m_sec / 128;
  const uint64_t entries = static_cast<uint64_t>(dirChain.size()) * perDir;
  auto entry = [&](uint32_t i) { return Sector(dirChain[i / perDir]) + 128 * (i % perDir); };

  // Mini FAT and mini stream (the root entry's stream).
  std::vector<uint32_t> miniFatChain, miniFat;
  const uint32_t miniFatStart = Rd32(m_d + 0x3C);
  if (miniFatStart != kEnd && miniFatStart != kFree) {
    if (!Chain(fat, miniFatStart, m_sectors, miniFatChain)) return false;
    for (uint32_t s : miniFatChain)
      for (uint32_t i = 0; i < perSector; ++i) miniFat.push_back(Rd32(Sector(s) + 4 * i));
  }
  const uint8_t* root = entry(0);
  if (root[0x42] != 5 || Rd32(root + 0x44) != kNoStream || Rd32(root + 0x48) != kNoStream) return false;
  std::vector<uint32_t> miniStream;
  const uint64_t rootSize = Rd32(root + 0x78);
  if (rootSize > 0 && !Chain(fat, Rd32(root + 0x74), m_sectors, miniStream)) return false;
  if (static_cast<uint64_t>(miniStream.size()) * m_sec < rootSize) return false;
  const uint64_t miniSectors = rootSize / 64;

  // The tree: every entry reached at most once, each stream's chain checked.
  std::vector<bool> seen(entries, false);
  struct Visit {
    uint32_t entry, depth, parent;
  };
  std::vector<Visit> stack{{Rd32(root + 0x4C), 1, 0}};
  std::set<std::pair<uint32_t, std::u16string>> names;  // (parent, upper-cased name): unique per storage
  seen[0] = true;
  std::vector<uint32_t> chain;
  while (!stack.empty()) {
    auto [i, depth, parent] = stack.back();
    stack.pop_back();
    if (i == kNoStream) continue;
    if (i >= entries || seen[i] || depth > 2 * kMaxDepth + 2) return false;
    seen[i] = true;
    const uint8_t* e = entry(i);
    const uint8_t type = e[0x42];
    const uint16_t nameLen = Rd16(e + 0x40);
    if (nameLen < 2 || nameLen > 64 || nameLen % 2) return false;
    std::u16string name;
    for (uint16_t k = 0; k + 2 < nameLen; k += 2) {
      char16_t c = Rd16(e + k);
      if (c == 0) return false;
      name += c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    if (Rd16(e + nameLen - 2) != 0 || !names.insert({parent, name}).second) return false;
    if (type == 2) {
      const uint64_t size = Rd32(e + 0x78);
      if (size == 0) {
        // nothing stored
      } else if (size < 4096) {
        if (!Chain(miniFat, Rd32(e + 0x74), miniSectors, chain) || chain.size() * 64ull < size) return false;
      } else if (!Chain(fat, Rd32(e + 0x74), m_sectors, chain) || chain.size() * static_cast<uint64_t>(m_sec) < size) {
        return false;
      }
    } else if (type != 1) {
      return false;
    }
    stack.push_back({Rd32(e + 0x44), depth, parent});  // siblings share the storage
    stack.push_back({Rd32(e + 0x48), depth, parent});
    if (type == 1) stack.push_back({Rd32(e + 0x4C), depth + 1, i});
  }
  return true;
}

}  // namespace

bool CheckCompoundDocument(const uint8_t* data, uint64_t size) { return data && Check(data, size).Run(); }

}  // namespace aaf
