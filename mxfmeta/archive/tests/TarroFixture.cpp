/*
 * Assembles archive files in memory from nested byte strings: items are joined into a set value,
 * the set is wrapped with a partition pack and a primer into a header block or a footer, and File
 * puts the essence between the two. Numbers go out with the most significant byte first, while
 * Utf16 text is little-endian. The sizes and offsets are literal numbers that depend on one
 * another, so a change to one part shifts positions that other parts state.
 */
#include "mxfmeta/archive/tests/TarroFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarro_fixture {

namespace {

const Bytes kPartitionHeaderKey = {6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 2, 1, 1, 2, 1, 0};
const Bytes kPartitionFooterKey = {6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 2, 1, 1, 4, 2, 0};
const Bytes kPrimer = {6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 2, 1, 1, 5, 1, 0};
const Bytes kFill = {6, 0x0E, 0x2B, 0x34, 1, 1, 1, 1, 3, 1, 2, 0x10, 1, 0, 0, 0};
const Bytes kSet = {6, 0x0E, 0x2B, 0x34, 4, 1, 1, 1, 0x0D, 1, 4, 1, 1, 1, 2, 0};
const Bytes kMainData = {6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 3, 1, 0x18, 1, 2, 1};
const Bytes kOp = {6, 0x0E, 0x2B, 0x34, 2, 5, 1, 1, 0x0D, 1, 2, 1, 1, 1, 1, 0};

void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }
// Keeps the low n bytes of v and drops higher ones silently: in 2 bytes, 0x1234 and 0x11234 both
// give 12 34.
void Be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites bytes that b already holds; at() throws if the range runs past the end.
void PutBe(Bytes& b, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

Bytes PartitionPack(bool bHeader, uint64_t qwThis, uint64_t qwFooter, uint64_t qwHeaderBytes, uint64_t qwBodyOffset,
                    uint32_t nBodySid) {
  Bytes b = bHeader ? kPartitionHeaderKey : kPartitionFooterKey;
  // 0x68 = 104 value bytes: 64 of numbers, 16 of kOp, 8 for the count and entry size, 16 for the
  // one label. With key and length the pack takes 125 bytes, and the primer follows there.
  Append(b, {0x84, 0, 0, 0, 0x68});
  Be(b, 1, 2);
  Be(b, 2, 2);
  Be(b, 1, 4);
  Be(b, qwThis, 8);
  Be(b, 0, 8);
  Be(b, qwFooter, 8);
  Be(b, qwHeaderBytes, 8);
  Be(b, 0, 8);
  Be(b, 0, 4);
  Be(b, qwBodyOffset, 8);
  Be(b, nBodySid, 4);
  Append(b, kOp);
  Be(b, 1, 4);
  Be(b, 16, 4);
  Append(b, kMainData);
  return b;
}

Bytes PrimerPack() {
  Bytes b = kPrimer;
  // 8 bytes for entry count and entry size, then 90 entries of a 2-byte tag and a 16-byte label: 8
  // + 90 * 18.
  Append(b, {0x83, 0, 0x06, 0x5C});  // 1628
  Be(b, 90, 4);
  Be(b, 18, 4);
  std::vector<uint16_t> tags = {0x8001, 0x8002};
  for (int t = 0x8101; t <= 0x813E; ++t) tags.push_back(static_cast<uint16_t>(t));
  tags.push_back(0x8201);
  tags.push_back(0x8202);
  for (int t = 0x8301; t <= 0x8309; ++t) tags.push_back(static_cast<uint16_t>(t));
  for (int t : {0x8310, 0x8401, 0x8501}) tags.push_back(static_cast<uint16_t>(t));
  for (int base : {0x8600, 0x8610, 0x8620})
    for (int i = 0; i < 4; ++i) tags.push_back(static_cast<uint16_t>(base + i));
  for (uint16_t t : tags) {
    Be(b, t, 2);
    Append(b, {6, 0x0E, 0x2B, 0x34, 1, 1, 1, 1, 0x0F, 1, 1, 1, 1, 1});
    // The tag is folded into the last two label bytes: 0x8125 gives 0x81 - 0x7F = 0x02, then 0x25.
    b.push_back(static_cast<uint8_t>((t >> 8) - 0x7F));
    b.push_back(static_cast<uint8_t>(t & 0xFF));
  }
  if (b.size() != 1648) throw std::logic_error("primer size");
  return b;
}

}  // namespace

Item U8(uint16_t tag, uint8_t v) { return {tag, {v}}; }
Item U16(uint16_t tag, uint16_t v) {
  Item i{tag, {}};
  Be(i.value, v, 2);
  return i;
}
Item U32(uint16_t tag, uint32_t v) {
  Item i{tag, {}};
  Be(i.value, v, 4);
  return i;
}
Item Text(uint16_t tag, const std::string& s) { return {tag, Bytes(s.begin(), s.end())}; }
Item Raw(uint16_t tag, Bytes value) { return {tag, std::move(value)}; }
Item Utf16(uint16_t tag, const std::u16string& s, size_t nWidth) {
  Item i{tag, Bytes(nWidth, 0)};
  // Text that is too long is cut at a whole code unit, with no terminating zero. An odd width
  // leaves its last byte zero: width 5 holds two units.
  for (size_t k = 0; k < s.size() && 2 * k + 1 < nWidth; ++k) {
    i.value[2 * k] = static_cast<uint8_t>(s[k]);
    i.value[2 * k + 1] = static_cast<uint8_t>(s[k] >> 8);
  }
  return i;
}
Item Pack(uint16_t tag, const std::vector<Bytes>& subItems) {
  Item i{tag, {}};
  for (const auto& s : subItems) {
    // The length field has 16 bits, so a sub-item may have at most 65535 bytes; the same holds for
    // item values in SetValue.
    Be(i.value, s.size(), 2);
    Append(i.value, s);
  }
  return i;
}
Item TextPack(uint16_t tag, const std::vector<std::string>& subItems) {
  std::vector<Bytes> v;
  for (const auto& s : subItems) v.emplace_back(s.begin(), s.end());
  return Pack(tag, v);
}

Item IndexItem(const IndexTable& t) {
  Item i{0x8501, {}};
  Be(i.value, t.nFieldIn, 4);
  Be(i.value, t.nFieldOutExcluded, 4);
  Be(i.value, t.blocks.size(), 2);
  // Size of one entry, a 4-byte field and an 8-byte position. The part before the entries also
  // takes 12 bytes, so three blocks make a value of 48.
  Be(i.value, 12, 2);
  for (const auto& [field, pos] : t.blocks) {
    Be(i.value, field, 4);
    Be(i.value, pos, 8);
  }
  return i;
}

Bytes SetValue(const std::vector<Item>& items) {
  Bytes b;
  for (const auto& i : items) {
    Be(b, i.tag, 2);
    Be(b, i.value.size(), 2);
    Append(b, i.value);
  }
  return b;
}

Bytes HeaderBlock(const std::vector<Item>& items, uint64_t qwFooterPos, uint64_t qwMainDataSize, uint8_t nFillByte) {
  return HeaderBlock(SetValue(items), qwFooterPos, qwMainDataSize, nFillByte);
}

Bytes HeaderBlock(const Bytes& v, uint64_t qwFooterPos, uint64_t qwMainDataSize, uint8_t nFillByte) {
  Bytes b = PartitionPack(true, 0, qwFooterPos, 0x1FFF6A, 0x1FFFE7, 1);
  Append(b, PrimerPack());
  Append(b, kSet);
  b.push_back(0x83);
  Be(b, v.size(), 3);
  Append(b, v);
  // The 21 bytes are the key and length of the fill item, which is written even if its value is
  // empty. The longest set value that fits is 0x1FFFE7 - 1773 - 20 - 21 = 2095313 bytes.
  if (b.size() + 21 > 0x1FFFE7) throw std::length_error("header set too long");
  Append(b, kFill);
  b.push_back(0x84);
  size_t nLenAt = b.size();
  Be(b, 0, 4);
  // The fill value starts after the 4 length bytes and must end at 0x1FFFE7. That leaves 25 bytes
  // of the 2 MB for the main data key (16) and its length (9).
  PutBe(b, nLenAt, 0x1FFFE7 - (nLenAt + 4), 4);
  b.resize(0x1FFFE7, nFillByte);
  Append(b, kMainData);
  b.push_back(0x88);
  Be(b, qwMainDataSize, 8);
  if (b.size() != 0x200000) throw std::logic_error("header block size");
  return b;
}

Bytes Footer(const std::vector<Item>& items, uint64_t qwFooterPos) {
  Bytes v = SetValue(items);
  // Counts the primer and the whole set with its key and length, but not the partition pack before
  // them.
  uint64_t qwHeaderBytes = 1648 + 21 + v.size();
  Bytes b = PartitionPack(false, qwFooterPos, qwFooterPos, qwHeaderBytes, 0, 0);
  Append(b, PrimerPack());
  Append(b, kSet);
  b.push_back(0x84);
  Be(b, v.size(), 4);
  Append(b, v);
  return b;
}

Bytes File(const FileSpec& spec) {
  uint64_t qwFooterPos = 0x200000 + spec.qwMainDataSize;
  // An offset of 0 or more is written as it stands, even if no footer follows or it starts
  // elsewhere, so a header can be made to disagree with its file.
  uint64_t qwInHeader = spec.nHeaderFooterOffset >= 0 ? static_cast<uint64_t>(spec.nHeaderFooterOffset)
                                                      : (spec.bFooter ? qwFooterPos : 0);
  Bytes b = HeaderBlock(spec.headerSet.empty() ? SetValue(spec.header) : spec.headerSet, qwInHeader, spec.qwMainDataSize, spec.nFillByte);
  // The header block is exactly 0x200000 bytes, so the footer appended next lands at qwFooterPos.
  // The essence is held in memory too, which limits the sizes that make sense here.
  b.resize(b.size() + spec.qwMainDataSize, spec.nEssenceByte);
  if (spec.bFooter) Append(b, Footer(spec.footer, qwFooterPos));
  return b;
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened gives an empty result, just like an empty file.
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t BE32(const uint8_t* p) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int and shifted
  // by 24, would not fit a signed int.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint64_t BE64(const uint8_t* p) { return (uint64_t{BE32(p)} << 32) | BE32(p + 4); }

}  // namespace tarro_fixture
