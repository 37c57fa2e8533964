#pragma once

// Frame access to MPEG-4 visual proxy media (P2 and IMX proxies, OP1a MXF):
// the reader's data units go through the MPEG-4 layer and every decoded
// picture is brought to CIF (352 x 288, or 352 x 240 for NTSC systems) and
// stamped with a timecode from the data position.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "platform/codec/Mpeg4Decoder.h"
#include "toolbox/threads/CriticalSection.h"
#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/targets/VideoTarget.h"

// A decoded picture into the CIF frame. Equal widths copy; smaller pictures
// have samples inserted (the mean of the neighbours, the sample itself at
// the line ends) and lines repeated by running sums of target / source - 1.
// False (nothing written) for a picture wider than the target, or as wide
// and higher.
bool ScaleToCif(const qvn::platform::codec::Mpeg4Picture& picture, CYUVFrame& target);

class CVideoMP4Navigator {
 public:
  static constexpr uint32_t kBufferSize = 1048576;

  explicit CVideoMP4Navigator(std::string name);
  virtual ~CVideoMP4Navigator();
  virtual int GetFirstFieldIndex();
  // Called for every picture decoded with delivery asked.
  virtual void DeliverDecodedFrame(CVideoTarget&) {}

  // fileType 0: identified from the path. True when a reader was made.
  bool Open(const std::string& path, int fileType);
  void Close();
  bool HasReader() const { return m_reader != nullptr; }

  // 0 a picture decoded, 2 end of data.
  int DecodeNextPic(bool deliver);
  int DecodePrevPic(bool deliver);
  int GoToStart();
  int SeekTo(const CTimeCode& tc);
  int Fetch(const CTimeCode& tc);
  int GoToEnd();
  void ClearEndFlags() { m_endForward = m_endBackward = false; }

  uint32_t InPoint() const { return m_in; }
  uint32_t Duration() const { return m_duration; }
  VrkTbx::VideoSystem System() const { return m_system; }
  const CTimeCode& CurrentTimeCode() const { return m_frame.timeCode; }
  const CTimeCode& RunningTimeCode() const { return m_running; }
  int DecodedWidth() const { return m_width; }
  int DecodedHeight() const { return m_height; }
  VrkTbx::CCriticalSection& NavigatorLock() { return m_navLock; }
  const std::shared_ptr<CVrkDataReader>& Reader() const { return m_reader; }

 protected:
  int FramesToCounts(int frames) const { return frames * CTimeCode(0, m_system).GetFieldsPerFrame(); }
  CTimeCode UnitTimeCode(double seconds) const;
  void Restart();
  int Decode(bool deliver, bool forward);
  void DeliverPicture(const qvn::platform::codec::Mpeg4Picture& picture);

  std::string m_name;
  std::shared_ptr<CVrkDataReader> m_reader;
  std::unique_ptr<qvn::platform::codec::Mpeg4Decoder> m_decoder;
  std::vector<uint8_t> m_buffer;
  size_t m_readAt = 0;
  size_t m_pending = 0;
  bool m_endForward = false;
  bool m_endBackward = true;
  bool m_newUnit = false;
  int m_width = -1;
  int m_height = -1;
  CVideoTarget m_frame;
  CTimeCode m_running;
  CTimeCode m_unit;
  uint32_t m_in = 0;
  uint32_t m_duration = 0;
  VrkTbx::VideoSystem m_system = VrkTbx::VS_PAL;
  qvn::media::MediaFile m_fileType = qvn::media::MediaFile::kUnknown;
  VrkTbx::CCriticalSection m_navLock;
};
