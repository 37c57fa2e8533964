#pragma once

// The navigator of XDCAM HD essence: one compressed long-GOP MPEG-2 frame at a
// time from a data reader of any media the reader factory opens (MXF files,
// server clips), decoded by the MPEG-2 decoder into the navigator's frame
// target, with the timecode of the picture's time position.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/M2VDecoder.h"
#include "plugins/sources/framework/VideoNavigator.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CHDXDCamNavigator : public IVideoNavigator {
 public:
  static constexpr uint32_t kFrameBufferSize = 2097152;
  // Frames without a picture read past in one step before it fails.
  static constexpr int kMaxSkippedFrames = 16;

  explicit CHDXDCamNavigator(std::string creationText);
  ~CHDXDCamNavigator() override;

  // Open: FILETYPE 0 lets the reader factory identify the media.
  // RefreshInOutSys reads the reader's range at every call: a growing clip grows.
  QVN_IVIDEONAVIGATOR_OVERRIDES
  int HasTwoFields() override { return m_progressive ? 0 : 1; }
  virtual int GetFirstFieldIndex() { return m_firstFieldIndex; }

  // A picture was decoded into the frame target by the last read.
  bool HasPicture() const { return m_hasPicture; }

 protected:
  // The reader of PATH of media type TYPE, opened; null when none.
  virtual std::shared_ptr<CVrkDataReader> CreateReader(const char* path, MediaFileType type,
                                                       qvn::media::VideoDataType videoDataType);

 private:
  int Read(bool next, CTimeCode* tc, int* token);
  bool UpdateInOutInfos(const CTimeCode& tc);
  // After a seek to COUNT: the field offset to seek to so that the picture
  // of COUNT can be decoded (the GOP before when COUNT is a leading B picture
  // of an open GOP), read from the frame the reader went to.
  int64_t OpenGopEntry(uint32_t count);

  std::shared_ptr<CVrkDataReader> m_reader;
  std::vector<uint8_t> m_buffer;
  CM2VDecoderMainConcept m_decoder;
  int m_firstFieldIndex = 0;
  bool m_progressive = false;
  bool m_hasPicture = false;
  CTimeCode m_current;
};
