#pragma once

// The FTP clip reader in the codecs' frame form: a server clip stores an
// interlaced DNxHD frame as two field units, each trimmed of its padding,
// and a DVCPRO frame as the video DIF blocks of its sequences in the server's
// order. This reader hands out the standard frames (both DNxHD fields padded
// back and joined; the DVCPRO frame in the standard DIF layout), as the
// maker's file and gateway readers do. Clips of other essences pass through
// unchanged.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/DVCProHelper.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"

class COvxFTPCodecFrameReader : public COvxFTPDataReader, public CDNxHDFieldPadding {
 public:
  // The bytes of the reader's own buffer: two fields of any VC-3 compression the server stores.
  static constexpr uint32_t kOwnBufferSize = 4u << 20;

  explicit COvxFTPCodecFrameReader(const std::string& sClipPath);
  ~COvxFTPCodecFrameReader() override;
  // 0, the base reader's errors, or 101 (with the size needed) when the frame
  // does not fit the caller's capacity; the reader then stays where it was.
  // 123: a DVCPRO frame whose layout is not understood.
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;

 private:
  // One field unit read into DEST and padded there.
  int32_t ReadPadded(bool bNext, uint8_t* dest, uint32_t capacity, uint32_t& size, double* pTime, bool& single);
  // One DVCPRO frame in the standard layout.
  int32_t ReadDvcPro(bool bNext, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);
  // Steps back over COUNT units read in direction bNext.
  void Undo(bool bNext, int count);
  std::vector<uint8_t> m_own;
  std::unique_ptr<CVrkDVCProHelper> m_dvcpro;
};
