#pragma once

// One server block of an archive file in memory: its descriptor (the table at
// the end of a 2 MB table block, or the BAVD descriptor at the start of any
// other block) and the video element of each of its fields.

#include <cstdint>
#include <memory>

#include "mediavocab/codec/MediaCodes.h"
#include "mxfmeta/block/Bavd.h"

namespace TarroDataReader {

class COvxBlock {
 public:
  COvxBlock(uint32_t nInfoOffset, uint32_t nInfoLength, uint32_t nBlockType, uint32_t nBlockBytes);
  virtual ~COvxBlock();
  COvxBlock(const COvxBlock&) = delete;
  COvxBlock& operator=(const COvxBlock&) = delete;

  // Whether descriptor bytes look like this variant's descriptor.
  virtual bool IsValidBuffer(const uint8_t* pInfo) const;
  // Keeps the whole block (nBytes of it present) and decodes its descriptor: 0 or the decoder's code.
  virtual int SetBuffer(const uint8_t* pBlock, uint32_t nBytes) = 0;
  // Decodes a descriptor alone (no block kept): 0 or the decoder's code.
  virtual int SetBlockInfo(const uint8_t* pInfo);
  virtual const uint8_t* GetInfoAddress() const;
  // The video element of field index i in the block; null when it does not lie inside the block.
  virtual const uint8_t* GetFieldData(uint32_t i, uint32_t* pnSize) const;
  virtual uint32_t GetDataOffset() const;
  virtual bool IsProgressive() const { return m_bavd.GetProgressive(); }
  // The record codec the descriptor gives.
  virtual qvn::media::OvxVideoCodec GetCodec() const { return qvn::media::OvxVideoCodecOf(m_bavd.GetVideoFormat()); }
  virtual uint32_t GetFirstField() const { return m_bavd.GetFirstField(); }
  virtual uint32_t GetEndField() const { return m_bavd.GetFirstField() + m_bavd.GetFieldCount(); }
  virtual uint32_t GetVideoElementsPerFrame() const;
  virtual uint32_t GetFieldsPerElement() const { return m_bavd.GetFieldsPerPicture(); }

  // 0 below the first field, field - first inside, field count - 1 past the end.
  uint32_t GetFieldIndexInBlock(uint32_t field) const;
  // No element may start at or beyond it: 0x200000 for types 1 and 2, 0x800000 for type 3.
  uint32_t DataLimit() const { return m_nBlockType == 3 ? 0x800000u : 0x200000u; }
  uint32_t BlockType() const { return m_nBlockType; }
  const Bavd& Descriptor() const { return m_bavd; }

 protected:
  Bavd m_bavd;
  const uint8_t* m_pBlock = nullptr;
  uint32_t m_nBytes = 0;  // of the block present in the buffer
  uint32_t m_nInfoOffset;
  uint32_t m_nInfoLength;
  uint32_t m_nBlockType;
  uint32_t m_nBlockBytes;
};

class COvx2MBBlock : public COvxBlock {
 public:
  COvx2MBBlock();
  bool IsValidBuffer(const uint8_t* pInfo) const override;
  int SetBuffer(const uint8_t* pBlock, uint32_t nBytes) override;
  uint32_t GetDataOffset() const override { return 0x1FF800; }
};

class COvx8MBBlock : public COvxBlock {
 public:
  explicit COvx8MBBlock(uint32_t nBlockSize);
  bool IsValidBuffer(const uint8_t* pInfo) const override;
  int SetBuffer(const uint8_t* pBlock, uint32_t nBytes) override;
  uint32_t BlockSize() const { return m_nBlockBytes; }
};

// Type 1: a 2 MB table block; type 2: a BAVD block of that size; else none.
std::unique_ptr<COvxBlock> CreateBlock(uint32_t nBlockType, uint32_t nBlockSize);

}  // namespace TarroDataReader
