#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Builds archive MXF files byte by byte from the published layout, without
// the production writer or its tables, so that reader and writer tests have
// an independent reference (and can make files the writer never would).
namespace tarro_fixture {

using Bytes = std::vector<uint8_t>;

struct Item {
  uint16_t tag = 0;
  Bytes value;
};

Item U8(uint16_t tag, uint8_t v);
Item U16(uint16_t tag, uint16_t v);
Item U32(uint16_t tag, uint32_t v);
Item Text(uint16_t tag, const std::string& s);
Item Raw(uint16_t tag, Bytes value);
// UTF-16LE code units padded with zeros to nWidth bytes.
Item Utf16(uint16_t tag, const std::u16string& s, size_t nWidth);
// A pack of {u16 length, bytes} sub-items.
Item Pack(uint16_t tag, const std::vector<Bytes>& subItems);
Item TextPack(uint16_t tag, const std::vector<std::string>& subItems);

struct IndexTable {
  uint32_t nFieldIn = 0;
  uint32_t nFieldOutExcluded = 0;
  std::vector<std::pair<uint32_t, uint64_t>> blocks;  // first field, file position
};
Item IndexItem(const IndexTable& t);

// The value of a metadata set: {u16 tag, u16 length, value} per item.
Bytes SetValue(const std::vector<Item>& items);

struct FileSpec {
  std::vector<Item> header;        // items of the header set
  Bytes headerSet;                 // when not empty: the header set's value as it stands
  std::vector<Item> footer;        // items of the footer set (clips, thumbnails, index)
  bool bFooter = true;             // false: a file still being written
  uint64_t qwMainDataSize = 0;     // essence bytes between header and footer
  uint8_t nEssenceByte = 0xE5;
  uint8_t nFillByte = 0;
  // footer_partition_offset written in the header; -1: the real footer position
  // (0 without a footer).
  int64_t nHeaderFooterOffset = -1;
};

// The 2 MB header block.
Bytes HeaderBlock(const Bytes& setValue, uint64_t qwFooterPos, uint64_t qwMainDataSize, uint8_t nFillByte);
Bytes HeaderBlock(const std::vector<Item>& items, uint64_t qwFooterPos, uint64_t qwMainDataSize, uint8_t nFillByte);
// The footer that starts at qwFooterPos.
Bytes Footer(const std::vector<Item>& items, uint64_t qwFooterPos);
Bytes File(const FileSpec& spec);

void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
Bytes ReadFile(const std::filesystem::path& path);

uint32_t BE32(const uint8_t* p);
uint64_t BE64(const uint8_t* p);

}  // namespace tarro_fixture
