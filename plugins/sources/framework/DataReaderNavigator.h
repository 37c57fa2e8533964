#pragma once

// A navigator that reads its media through one data reader: the reader's
// open state, its limits cached with a forced refresh, the seeks to a field
// position and to the data's edges.

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/sources/framework/VideoNavigator.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CDataReaderNavigator : public IVideoNavigator {
 public:
  explicit CDataReaderNavigator(std::string creationText = std::string());
  ~CDataReaderNavigator() override;

  int IsOpen() override { return m_reader && m_reader->IsOpen() ? 1 : 0; }
  // The cached limits, read when not known.
  bool RefreshInOutSys() override { return RefreshLimits(false); }
  // Reads first, end and video system again when FORCE or not known.
  bool RefreshLimits(bool force);

  CVrkDataReader* Reader() const { return m_reader.get(); }

 protected:
  // Closes and drops the reader; the limits are forgotten.
  void CloseReader();

  // The reader at the start (or END) of its data, the limits read again
  // (forced with FORCE) and TC the first timecode or the last frame's; the
  // reader's answer, -1 without a reader or limits.
  int GotoReaderEdge(bool end, bool force, CTimeCode* tc);

  // Seeks the reader to COUNT clamped into [first, end]; the reader's
  // answer, -1 without limits. CLAMPED receives the position sought.
  int SeekClamped(uint32_t count, uint32_t* clamped);

  // A Goto: TC (the first position when invalid) clamped into the limits,
  // read when not known; REACHED the timecode sought. -1 on any failure.
  int GotoClamped(CTimeCode tc, CTimeCode* reached);

  // Seeks the reader to COUNT as it is (the reader judges it); its answer.
  int32_t SeekTo(uint32_t count);

  std::shared_ptr<CVrkDataReader> m_reader;
};
