/*
 * Adapts CVrkTrimlockReader, which does the work through the MXF toolkit, to the data reader
 * interface. Initialize takes the path from the file reader and opens it through the toolkit; from
 * then on m_trimlock holds the position that reads, skips and seeks share. Reading at the position
 * and moving it are separate steps, so the read methods here combine them. Video seeks snap to the
 * start of a GOP, audio seeks go to the exact edit unit.
 */
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

#include "platform/sizes/PictureAspect.h"
#include "vrkdatareader/base/ReaderLog.h"

namespace {

// The reader fills the caller's buffer only.
uint8_t* CallerBuffer(uint8_t** ppData) { return ppData ? *ppData : nullptr; }

}  // namespace

CMXFDataReaderTrimlock::CMXFDataReaderTrimlock(int32_t nDataKind, int32_t nOpenMode, std::string sName,
                                               std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit,
                                               std::shared_ptr<VrkTrimlock::IClock> clock)
    : CVrkDataReader(nDataKind, 0, std::move(sName)), m_trimlock(nOpenMode, std::move(toolkit), std::move(clock)) {}

int32_t CMXFDataReaderTrimlock::InitializePath(const std::string& sPath) {
  return m_trimlock.Initialize(sPath) ? 0 : -1;
}

int32_t CMXFDataReaderTrimlock::Initialize(int32_t nMode) {
  // After a call with a non-zero mode there is no file reader left to ask for a path, so a second
  // Initialize ends here; InitializePath still works.
  if (!m_pFileReader) return -1;
  std::string path;
  // The name is copied before the file reader is deleted, since nothing else here keeps the path.
  m_pFileReader->GetFileName(path);
  if (nMode != 0) {
    delete m_pFileReader;
    // IsOpen and Initialize test this pointer, so it must not keep the address of the deleted
    // reader.
    m_pFileReader = nullptr;
  }
  return InitializePath(path);
}

bool CMXFDataReaderTrimlock::IsOpen() {
  return (m_pFileReader && m_pFileReader->IsOpen()) || m_trimlock.HasData();
}

bool CMXFDataReaderTrimlock::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) { return m_trimlock.GetVideoInfo(pInfo); }

int32_t CMXFDataReaderTrimlock::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  // The variable goes in as the field asked for and comes back as the field reached. It is 64 bits
  // wide for the toolkit reader and is narrowed again for the caller. The argument true asks for
  // the exact position; the video reader passes false to snap to the index.
  int64_t field = nField;
  const int32_t r = m_trimlock.GoToFieldOffset(&field, true, 1);
  if (pnReached) *pnReached = static_cast<int32_t>(field);
  return r;
}

int32_t CMXFDataReaderTrimlock::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  VrkTrimlock::InOut io;
  const int32_t r = m_trimlock.GetInOut(io);
  // Each output is optional, and those given are written whatever the result, so a caller has to
  // check the return value before using them.
  if (pIn) *pIn = io.in;
  if (pOut) *pOut = io.out;
  if (pVideoSystem) *pVideoSystem = io.videoSystem;
  return r;
}

// --------------------------------------------------------------------- video

CMXFVideoReaderTrimlock::CMXFVideoReaderTrimlock(int32_t nOpenMode, std::string sName,
                                                 std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit,
                                                 std::shared_ptr<VrkTrimlock::IClock> clock)
    : CMXFDataReaderTrimlock(VrkDataReader::kDataKindVideo, nOpenMode, std::move(sName), std::move(toolkit),
                             std::move(clock)) {}

int32_t CMXFVideoReaderTrimlock::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = m_trimlock.ReadVideoData(CallerBuffer(ppData), nCapacity, pnSize, pTime);
  // The position moves on just after a successful read. If the buffer was too small, the same unit
  // can be read again with a larger one.
  if (r == 0) m_trimlock.SkipNextData();
  return r;
}

int32_t CMXFVideoReaderTrimlock::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  int32_t r = m_trimlock.SkipPrevData();
  if (r != 0) return r;
  // The position counts edit units but the seek takes fields: with two fields per edit unit,
  // position 29 becomes field 58.
  int64_t field = m_trimlock.Position() * m_trimlock.FieldsPerEditUnit();
  // The seek snaps to the start of the GOP, so a step back gives the unit a decoder can start
  // from, not simply the one before. With GOPs of 12 edit units, going back from 30 leads to 29
  // and then to 24. After a successful read the position stays on that unit: the next call goes to
  // the GOP before it, and GetNextData gives the same unit again.
  r = m_trimlock.GoToFieldOffset(&field, false, 1);
  if (r != 0) return r;
  r = m_trimlock.ReadVideoData(CallerBuffer(ppData), nCapacity, pnSize, pTime);
  if (r != 0) m_trimlock.SkipNextData();
  return r;
}

int32_t CMXFVideoReaderTrimlock::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  int64_t field = nField;
  const int32_t r = m_trimlock.GoToFieldOffset(&field, false, 1);
  if (pnReached) *pnReached = static_cast<int32_t>(field);
  return r;
}

int32_t CMXFVideoReaderTrimlock::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  // Fields per second, rounded to the nearest whole number: 25 * 2 gives 50, and 29.97 * 2 = 59.94
  // gives 60.
  if (pRate) *pRate = static_cast<int32_t>(m_trimlock.EditRate() * m_trimlock.FieldsPerEditUnit() + 0.5);
  if (pUnitSize) {
    uint32_t size = 0;
    // A read without a buffer, made just to learn the size of the unit at the position. Its result
    // is ignored, and the size stays 0 if the read does not set it. The position does not move.
    m_trimlock.ReadVideoData(nullptr, 0, &size, nullptr);
    *pUnitSize = static_cast<int32_t>(size);
  }
  if (pAspect) {
    const auto* pic = m_trimlock.VideoDescriptor();
    // The nearer of 4:3 and 16:9; a descriptor without a ratio is taken as 16:9.
    *pAspect = pic && qvn::platform::AspectCodeOfDisplayRatio(pic->aspectRatio) == qvn::platform::kAspect4x3 ? 2 : 3;
  }
  return 0;
}

// --------------------------------------------------------------------- audio

CMXFAudioReaderTrimlock::CMXFAudioReaderTrimlock(std::string sName,
                                                 std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> toolkit,
                                                 std::shared_ptr<VrkTrimlock::IClock> clock)
    : CMXFDataReaderTrimlock(VrkDataReader::kDataKindAudio, 0, std::move(sName), std::move(toolkit),
                             std::move(clock)) {}

int32_t CMXFAudioReaderTrimlock::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  std::vector<VrkTrimlock::AudioTrackInfo> infos;
  m_trimlock.GetAudioTrackInfos(infos);
  int32_t n = 0;
  for (const auto& i : infos) {
    // Returns the number of entries written, not the number of tracks: four tracks and a capacity
    // of 2 give 2, and a null array gives 0.
    if (n >= nCapacity || !pChannels) break;
    pChannels[n++] = i.channels;
  }
  return n;
}

int32_t CMXFAudioReaderTrimlock::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  std::vector<VrkTrimlock::AudioTrackInfo> infos;
  const int32_t total = m_trimlock.GetAudioTrackInfos(infos);
  // Formats left from an earlier call are dropped, so the list holds this file's tracks alone, in
  // track order.
  formats.clear();
  for (const auto& i : infos) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = i.sampleRate;
    f.bitsPerSample = i.bitsPerSample;
    f.channels = i.channels;
    formats.push_back(f);
  }
  // The return value is the result of GetAudioTrackInfos, not the length of the list.
  return total;
}

int32_t CMXFAudioReaderTrimlock::SelectDataStream(int32_t nIndex) {
  // The index is not compared with the number of tracks here; it is handed on as it is with each
  // read. A call with -2 changes nothing and so serves as a query.
  if (nIndex >= -1) m_nSelectedPair = nIndex;
  return m_nSelectedPair;
}

int32_t CMXFAudioReaderTrimlock::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = m_trimlock.GetAudioSamples(CallerBuffer(ppData), nCapacity, pnSize, pTime, m_nSelectedPair);
  // As with video, a failed read leaves the position alone, so that no audio is skipped.
  if (r == 0) m_trimlock.SkipNextData();
  return r;
}

int32_t CMXFAudioReaderTrimlock::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const int32_t r = m_trimlock.SkipPrevData();
  if (r != 0) return r;
  // No seek is needed as there is for video: the unit before is read directly. The position stays
  // on it, so a following GetNextData gives the same samples again.
  return m_trimlock.GetAudioSamples(CallerBuffer(ppData), nCapacity, pnSize, pTime, m_nSelectedPair);
}

int32_t CMXFAudioReaderTrimlock::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  std::vector<VrkTrimlock::AudioTrackInfo> infos;
  m_trimlock.GetAudioTrackInfos(infos);
  // A file without audio tracks gives 0 for both values and still returns 0. The aspect parameter
  // has no meaning for audio and is left untouched.
  if (pRate) *pRate = infos.empty() ? 0 : infos.front().sampleRate;
  if (pUnitSize) *pUnitSize = infos.empty() ? 0 : infos.front().bitsPerSample;
  return 0;
}
