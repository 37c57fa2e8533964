#pragma once

// Common ground of the readers of files made of fixed-size frames one after
// the other (raw DV, raw IMX, recorded SDI): frames are found by number times
// frame size, and a backward step reloads the window so that it ends at the
// read position.

#include <cstdint>
#include <string>

#include "vrkdatareader/base/VrkDataReader.h"

class CFrameStreamReader : public CVrkDataReader {
 public:
  using CVrkDataReader::CVrkDataReader;

 protected:
  // Fills the window so that it ends at (or after) POS, with as many bytes
  // before POS as it holds, and puts the read position at POS.
  bool LoadWindowBefore(uint64_t nPos);
  // Makes sure N bytes precede the read position in the window (reloading
  // when needed) and steps back over them; false when fewer precede it in the file.
  bool StepBack(uint32_t n);
  // Bytes of the window before the read position.
  uint32_t BytesBefore() const { return static_cast<uint32_t>(m_pRead - m_pBuffer); }
  int64_t CurrentFileSize() const { return m_pFileReader ? m_pFileReader->GetFileSize() : -1; }
  // Copies N bytes at P to the caller, or hands out P when the caller's pointer is null.
  static void HandOver(uint8_t** ppData, const uint8_t* p, uint32_t n);
};

// The positioning calls every frame stream reader implements, declared as
// overrides in one line of its class.
#define QVN_FRAME_STREAM_POSITIONING_CALLS                                       \
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;          \
  int32_t GoToTimeOffset(double* pSeconds) override;                             \
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override; \
  int32_t GoToDataStart() override;                                              \
  int32_t GoToDataEnd() override;                                                \
  int32_t Initialize(int32_t nMode) override
