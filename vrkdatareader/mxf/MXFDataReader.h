#pragma once

// The base of the MXF essence readers: parses the partitions, header
// metadata and index tables of the opened file and derives what the
// subclasses need to read edit unit by edit unit.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"
#include "platform/mxf/ByteWindow.h"
#include "platform/mxf/MxfModel.h"
#include "platform/mxf/MxfWalk.h"

struct EssenceSegment {
  uint64_t essenceStart = 0;
  uint64_t firstEditUnit = 0;
  uint64_t duration = 0;
  std::shared_ptr<Vrk_Mxf::CMXFPartition> partition;
};

class CMXFDataReader : public CVrkDataReader, public Vrk_Mxf::IByteWindow {
 public:
  // Largest header metadata or index item the reader buffers in one piece.
  static constexpr uint64_t kMaxItemBytes = Vrk_Mxf::CMXFFileWalk::kMaxItemBytes;

  CMXFDataReader(int32_t nDataKind, uint32_t nBufferCapacity, std::string sName);
  ~CMXFDataReader() override;

  int32_t Initialize(int32_t nMode) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;

  virtual int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength);
  virtual int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength);
  virtual int ScanKlvRange(Vrk_Mxf::CMXFPartition& partition);
  virtual bool UsesKeyedIndex() { return false; }

  // The reader's window as the MXF parsers see it.
  uint64_t WindowPosition() const override { return ReadPosition(); }
  bool WindowSeek(uint64_t nOffset) override;
  bool WindowEnsure(uint32_t n) override { return EnsureBuffered(n); }
  const uint8_t* WindowData() const override { return m_pRead; }
  uint32_t WindowAvailable() const override { return m_nBytesLeft; }
  void WindowConsume(uint32_t n) override { Consume(n); }
  int64_t WindowFileSize() const override;
  uint32_t WindowCapacity() const override { return m_nBufferCapacity; }
  bool WindowResize(uint32_t nCapacity) override { return ResizeBuffer(nCapacity) == 0; }
  bool WindowSkip(uint64_t n) override;

  // Reads a picture descriptor for this file's video system; logs
  // "Unsupported essence." and gives false when no coding is recognised.
  bool GetCDCIVideoInfo(const uint8_t* pValue, uint64_t nLength, Vrk_Mxf::CDCIVideoInfo& info);

  // Results of the parse, for the subclasses (and tests).
  uint32_t RunIn() const { return m_nRunIn; }
  double EditRate() const { return m_dEditRate; }
  int64_t Duration() const { return m_nDuration; }
  int64_t StartTimecode() const { return m_nStart; }
  uint32_t TimecodeVideoSystem() const { return m_nTcVideoSystem; }
  bool DropFrame() const { return m_bDropFrame; }
  uint8_t VideoSystem() const { return m_nVideoSystem; }
  uint32_t FieldsPerFrame() const { return m_nFieldsPerFrame; }
  double FieldRate() const { return m_dFieldRate; }
  uint32_t EditUnitByteCount() const { return m_nEditUnitByteCount; }
  uint32_t PictureTrackOrigin() const { return m_nPictureOrigin; }
  uint64_t EssenceStart() const { return m_nEssenceStart; }
  const std::vector<EssenceSegment>& Segments() const { return m_segments; }
  size_t CurrentSegment() const { return m_nCurrentSegment; }
  const std::deque<std::shared_ptr<Vrk_Mxf::CMXFPartition>>& Partitions() const { return m_partitions; }
  const std::shared_ptr<Vrk_Mxf::CMXFPartition>& HeaderPartition() const { return m_pHeader; }
  const Vrk_Mxf::CMXFPackage& MaterialPackage() const { return m_material; }
  const Vrk_Mxf::CMXFPackage& FilePackage() const { return m_filePackage; }
  // The header's second source package (an OP-Atom file's tape package);
  // without tracks when the file has none.
  const Vrk_Mxf::CMXFPackage& SecondSourcePackage() const { return m_secondSource; }
  const std::vector<uint64_t>& RandomIndexOffsets() const { return m_ripOffsets; }

 protected:
  int FindHeaderPartition();
  uint64_t ReadBerLength();
  bool ReadKlvKey(uint8_t* pKey, uint64_t* pLength);
  int SkipFill();

  uint32_t m_nRunIn = 0;
  std::shared_ptr<Vrk_Mxf::CMXFPartition> m_pHeader;
  std::deque<std::shared_ptr<Vrk_Mxf::CMXFPartition>> m_partitions;
  uint64_t m_nEssenceStart = 0;
  double m_dEditRate = 25.0;
  int64_t m_nDuration = -1;
  int64_t m_nStart = 0;
  uint32_t m_nTcVideoSystem = 0;
  bool m_bDropFrame = false;
  Vrk_Mxf::CMXFPackage m_material, m_filePackage, m_secondSource;
  std::vector<EssenceSegment> m_segments;
  size_t m_nCurrentSegment = 0;
  std::vector<uint64_t> m_ripOffsets;
  uint8_t m_nVideoSystem = 0;
  uint32_t m_nFieldsPerFrame = 2;
  double m_dFieldRate = 50.0;
  uint32_t m_nPictureOrigin = 0;
  uint32_t m_nEditUnitByteCount = 0;
  // The file walk over this reader's window.
  Vrk_Mxf::CMXFFileWalk m_walk{*this};

 private:
  void SelectEditUnitSize();
  uint16_t OpCode(const Vrk_Mxf::CMXFPartition& p) const {
    return static_cast<uint16_t>((p.operationalPattern[0] << 8) | p.operationalPattern[1]);
  }
};
