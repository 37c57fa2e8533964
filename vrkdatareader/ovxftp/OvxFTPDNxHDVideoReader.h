#pragma once

// The FTP clip reader for DNxHD frames: a server clip stores an interlaced
// DNxHD frame as two field units, each trimmed of its padding; this reader
// hands out the whole frame, both fields padded back to their standard size,
// as the maker's file and gateway readers do. Clips of other essences pass
// through unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

class COvxFTPDNxHDVideoReader : public COvxFTPDataReader, public CDNxHDFieldPadding {
 public:
  // The bytes of the reader's own buffer: two fields of any VC-3 compression the server stores.
  static constexpr uint32_t kOwnBufferSize = 4u << 20;

  explicit COvxFTPDNxHDVideoReader(const std::string& sClipPath);
  // 0, the base reader's errors, or 101 (with the size needed) when the frame
  // does not fit the caller's capacity; the reader then stays where it was.
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;

 private:
  // One field unit read into DEST and padded there.
  int32_t ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime, bool& single);
  // Steps back over COUNT units read in direction bNext.
  void Undo(bool bNext, int count);
  std::vector<uint8_t> m_own;
};
