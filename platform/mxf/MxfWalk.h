#pragma once

// The walk over an MXF file through a byte window: the header partition after
// any run-in, the footer found back from the end, the partitions (random
// index pack, PreviousPartition links, or an OP-Atom body), their index
// segments, the packages and the sets of the header metadata. Every length
// read from the file is checked against the file size and a cap before it
// sizes a buffer.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mxf/ByteWindow.h"
#include "platform/mxf/MxfModel.h"

namespace Vrk_Mxf {

class CMXFFileWalk {
 public:
  // Largest header metadata or index item buffered in one piece.
  static constexpr uint64_t kMaxItemBytes = 256u << 20;
  // The footer search reads at most this far back from the end.
  static constexpr int64_t kFooterSearchBytes = 0x100000;
  // Overlap of two footer-search windows, so a key across them is still seen.
  static constexpr uint32_t kFooterWindowOverlap = 15;

  explicit CMXFFileWalk(IByteWindow& window) : m_window(window) {}

  // Index segments go to the keyed parser when true, else to the generic one.
  bool keyedIndex = false;
  // Reads a partition's index segments, the read position just after its
  // header metadata; ScanKlvRange when unset.
  std::function<int(CMXFPartition&)> scanIndex;

  uint32_t RunIn() const { return m_runIn; }
  IByteWindow& Window() { return m_window; }

  // The header partition pack key within the first window fill, counting the
  // bytes before it as run-in: 0 with the read position at the key; -1 under
  // 14 bytes; -2 not found.
  int FindHeaderPartition();
  // Checks the key at the read position (-15 when it is no header partition
  // pack), reads the pack, skips the header metadata (-1 on failure) and
  // reads the index segments. Errors of the reads are returned.
  int ReadHeaderPartition(CMXFPartition& header);
  // A BER length at the read position, consumed; kBadLength when it cannot
  // be read.
  uint64_t ReadBerLength();
  // Copies and consumes a 16-byte key and reads the BER length after it
  // into LENGTH when given; false when 16 bytes cannot be had.
  bool ReadKlvKey(uint8_t* key, uint64_t* length);
  // Skips one fill item at the read position: 0 skipped or none there (also
  // at the end of the file), 1 a short key or failed skip, 2 a bad length.
  int SkipFill();
  // Makes N bytes readable at the read position, growing the window: false
  // when N is beyond the cap or the file, or cannot be read.
  bool BufferItem(uint64_t n);
  // Reads the partition pack at the read position and a fill after it:
  // 0 (also for a key that is no partition pack), 1 a short key, 2 a bad
  // value, or the fill's error.
  int ParsePartitionPack(CMXFPartition& partition);
  // Reads the index segments of the IndexByteCount bytes from the read
  // position; fill items among them are stepped over: 0, 1 or 2.
  int ScanKlvRange(CMXFPartition& partition);
  // Searches back from the end of the file for the footer partition pack,
  // collecting the random index pack's offsets (shifted by the run-in) into
  // RIPOFFSETS on the way: 1 found (HEADER's FooterPartition set), 0 not
  // found, -1 a window could not be reached.
  int FindFooterBack(CMXFPartition& header, std::vector<uint64_t>& ripOffsets);
  // Finds the partitions after HEADER into PARTITIONS (file order, without
  // the header) through the random index offsets, else the PreviousPartition
  // links from the footer, else (OP-Atom) a body partition after the header
  // metadata, setting every end offset: 0, -1, -16, -17 or a read's error.
  int FindPartitions(CMXFPartition& header, const std::vector<uint64_t>& ripOffsets, PartitionQueue& partitions);
  // Reads the package set with KEY (the second one with SKIPFIRST) from the
  // header metadata of PARTITION, its tracks, and the BodySIDs of its
  // components from the essence container data: 0, 2 (metadata not
  // buffered), -16 (no such set) or the track resolution's error.
  int ReadPackage(CMXFPartition& partition, CMXFPackage& package, const Key& key, bool skipFirst);
  // Calls FN(key, value, length) for each KLV item of PARTITION's header
  // metadata (at most kMaxItemBytes of it); false when none could be read.
  bool ForEachMetadataItem(const CMXFPartition& partition,
                           const std::function<void(const uint8_t*, const uint8_t*, uint64_t)>& fn);

 private:
  bool Seek(uint64_t offset) { return m_window.WindowSeek(offset) || m_window.WindowAvailable() != 0; }
  int ScanIndex(CMXFPartition& partition) { return scanIndex ? scanIndex(partition) : ScanKlvRange(partition); }
  // A partition at OFFSET, its index segments read when it has any.
  int ReadPartitionAt(uint64_t offset, uint64_t fileSize, std::shared_ptr<CMXFPartition>& out);
  int ReadPartitionHere(uint64_t fileSize, std::shared_ptr<CMXFPartition>& out);
  uint64_t FileSize() const {
    const int64_t size = m_window.WindowFileSize();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
  }

  IByteWindow& m_window;
  uint32_t m_runIn = 0;
};

}  // namespace Vrk_Mxf
