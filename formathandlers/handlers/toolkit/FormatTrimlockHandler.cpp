/*
 * Hands out the pictures, sound and ancillary packets of a long-GOP MPEG-2 file, one edit unit at
 * a time, from m_reader. OpenSrc comes first and checks the picture kind and bit rate and picks
 * the audio tracks; InitVrkData then derives the channel slots the audio call depends on. For each
 * edit unit the picture is read before the sound, because the audio call ends by moving the reader
 * on. Read buffers, the wrapped frame and the converter are members, so a pointer handed out holds
 * only until the next call of its kind.
 */
#include "formathandlers/handlers/toolkit/FormatTrimlockHandler.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "formathandlers/HandlerLog.h"
#include "formathandlers/audio/PcmKernels.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codec/VideoStandard.h"
#include "vrkdatareader/essence/EssenceHelpers.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/anc/smpte436m.h"

using qvn::media::VideoDataType;

// The function name must be a string literal, since it is joined to its neighbours at compile
// time.
#define TK_LOC(fn) "CFormatTrimlockHandler::" fn " (FormatTrimlockHandler): "

namespace {

// Mbit/s of the first MPEG-2 sequence header of FRAME; 0 when none.
int SequenceHeaderBitRate(const uint8_t* frame, size_t size) {
  // Written as a sum because size is unsigned: size - 12 would wrap round for a frame shorter than
  // 12 bytes.
  for (size_t i = 0; i + 12 <= size; ++i) {
    // 00 00 01 B3 is the MPEG-2 start code of a sequence header.
    if (frame[i] == 0 && frame[i + 1] == 0 && frame[i + 2] == 1 && frame[i + 3] == 0xB3) {
      // The rate is 18 bits long, bytes 8 and 9 and the top two bits of byte 10, in units of 400
      // bit/s. For 50 Mbit/s it is 125000, stored as 7A 12 and two zero bits: 122 x 1024 + 18 x 4
      // + 0.
      const uint32_t value = (uint32_t(frame[i + 8]) << 10) | (uint32_t(frame[i + 9]) << 2) | (frame[i + 10] >> 6);
      if (value == 0x3FFFF) return 0;  // variable rate: not stated
      // Rounding to the nearest lets a stated value just below the mark, such as 124999, still
      // count as 50.
      return static_cast<int>(std::lround(value * 400.0 / 1e6));
    }
  }
  return 0;
}

}  // namespace

// The bit of value 2 in nOpenMode asks for ancillary packets: mode 3 has it, mode 1 does not.
CFormatTrimlockHandler::CFormatTrimlockHandler(int nToolkitMode, qvn::media::MediaFile nFileType, int nOpenMode,
                                               std::shared_ptr<VrkTrimlock::IClock> clock)
    : CFormatHandler(nFileType), m_reader(nToolkitMode, nullptr, std::move(clock)), m_bKeepAncillary((nOpenMode & 2) != 0) {}

// Takes ownership of pReader and deletes it, so the caller must not use it afterwards. Only the
// file name is kept, copied before the delete, and the file is opened anew by path.
int CFormatTrimlockHandler::OpenSrc(CVrkFileReader* pReader) {
  if (pReader == nullptr) return -1;
  const std::string name = pReader->GetFileName();
  delete pReader;
  return OpenSrc(name.c_str());
}

// Calls read until the buffer is large enough. Code 101 with a size above the buffer's asks for
// more room: a unit of 1500000 bytes fails in the first 0x100000, the buffer is replaced by one of
// 1500000 and the second call succeeds. This relies on a read leaving the reader on the same edit
// unit. The buffer keeps its size for later calls; size counts only when 0 is returned.
template <typename ReadFn>
int32_t CFormatTrimlockHandler::ReadGrowing(VrkTbx::CZeroedBuffer& buffer, uint32_t& size, ReadFn read) {
  if (buffer.empty() && !buffer.Assign(0x100000)) return -1;
  for (int attempt = 0; attempt < 4; ++attempt) {
    size = 0;
    const int32_t r = read(buffer.data(), static_cast<uint32_t>(buffer.size()), &size);
    if (r != 101) return r;
    // Without a larger size to go by, another attempt would only repeat the same read.
    if (size <= buffer.size()) return -1;
    // Read again whole: what the short read left is not kept.
    if (!buffer.Assign(size)) return -1;
  }
  return -1;
}

int CFormatTrimlockHandler::OpenSrc(const char* pszPath) {
  if (pszPath == nullptr) return -1;
  try {
    if (!m_reader.Initialize(pszPath)) return -1;
    // Looked up once, at opening, and not again in the calls below, so a file that was growing
    // then is treated as growing for good.
    m_bGrowing = m_reader.IsGrowing();
    m_szSrcPath = pszPath;
    VrkDataReader::VideoInfo vi;
    // Long-GOP MPEG-2 is the only picture kind of this handler.
    if (!m_reader.GetVideoInfo(&vi) || vi.videoDataType != VideoDataType::kHdv) return -1;
    uint32_t size = 0;
    // The first picture is read only for its sequence header. The reader does not move on, so the
    // first GetNextVideoData gives the same picture again.
    if (ReadGrowing(m_videoFrame, size, [&](uint8_t* b, uint32_t n, uint32_t* out) {
          return m_reader.ReadVideoData(b, n, out, nullptr);
        }) != 0)
      return -1;
    m_nBitRate = SequenceHeaderBitRate(m_videoFrame.data(), size);
    // 0 is let through: it means no sequence header was found or the rate is marked variable, not
    // that the rate is wrong.
    if (m_nBitRate != 50 && m_nBitRate != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("OpenSrc") << "unsupported bit rate " << m_nBitRate << " Mbit/s ["
                                                            << pszPath << "]");
      return -1;
    }
    SelectAudioTracks();
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("OpenSrc") << e.what());
    return -1;
  }
}

// Dropped tracks stay in m_tracks and are only marked in m_trackUsed, because their index is
// needed to find the other tracks' places in the audio read. m_nChannels counts the used tracks
// alone.
void CFormatTrimlockHandler::SelectAudioTracks() {
  m_tracks.clear();
  m_reader.GetAudioTrackInfos(m_tracks);
  m_trackUsed.assign(m_tracks.size(), false);
  m_nChannels = 0;
  for (size_t i = 0; i < m_tracks.size(); ++i) {
    const auto& t = m_tracks[i];
    if (t.bitsPerSample != 16 && t.bitsPerSample != 24) {
      LOG4CXX_WARN(FormatHelperLogger(), TK_LOC("SelectAudioTracks") << "audio track " << i << " of " << t.bitsPerSample
                                                                     << " bits per sample dropped");
      continue;
    }
    m_trackUsed[i] = true;
    // A negative channel count adds nothing, so it cannot reduce the sum of the other tracks.
    m_nChannels += std::max(t.channels, 0);
  }
}

// Null arguments are skipped. On failure none of the outputs is written.
int CFormatTrimlockHandler::GetInOut(int* pIn, int* pOut, int* pVideoSystem) {
  VrkTrimlock::InOut io;
  if (m_reader.GetInOut(io) != 0) return -1;
  if (pIn) *pIn = static_cast<int>(io.in);
  if (pOut) *pOut = static_cast<int>(io.out);
  if (pVideoSystem) *pVideoSystem = io.videoSystem;
  return 0;
}

// Needs a successful OpenSrc before it, which sets m_nChannels and m_nBitRate. The largest frame
// size is reported as 0 whatever the file holds.
int CFormatTrimlockHandler::InitVrkData(VrkMXFInfoEx* pInfo, int* pFieldsPerFrame, int* pMaxFrameSize, bool,
                                        const std::tm* pCreation) {
  if (pInfo == nullptr) return -1;
  if (pMaxFrameSize) *pMaxFrameSize = 0;
  if (pFieldsPerFrame) *pFieldsPerFrame = static_cast<int>(m_reader.FieldsPerEditUnit());
  VrkDataReader::VideoInfo vi;
  m_reader.GetVideoInfo(&vi);
  using qvn::media::OvxVideoCodec;
  const OvxVideoCodec format = vi.videoDataType == VideoDataType::kHdv ? OvxVideoCodec::kXdcamHd : OvxVideoCodec::kNotSet;
  SetVideoInfos(format, static_cast<int>(vi.width), static_cast<int>(vi.height), vi.resolution == qvn::media::ResolutionCode::kHd720 ? 1 : 2);
  const int c = m_nChannels;
  // Rounds up to whole groups of four, with 16 as the limit: 2 channels take 4 slots, 6 take 8, 12
  // take 12 and 13 or more take 16. This describes the clip; the blocks of GetNextAudioData are
  // sized by the converter's own slots.
  m_nChannelSlots = c == 0 ? 0 : c <= 4 ? 4 : c <= 8 ? 8 : c <= 12 ? 12 : 16;
  pInfo->m_byNumberOfAudioTracks = static_cast<uint8_t>(m_nChannelSlots / 4);
  // 4 and 12 slots share layout 3; only 8 and 16 have one of their own.
  pInfo->m_nAudioType = m_nChannelSlots == 16 ? 5 : m_nChannelSlots == 8 ? 4 : m_nChannelSlots == 0 ? 0 : 3;
  int in = 0, out = 0, vs = 0;
  if (GetInOut(&in, &out, &vs) != 0) return -1;
  // An open source has no known end, which is -1 in the signed fields and 0xFFFFFFFF in the
  // unsigned limit.
  const int end = IsSrcClosed() ? out : -1;
  pInfo->SetVideoSystem(vs);
  pInfo->m_ulMediaLimitIn = static_cast<uint32_t>(in);
  pInfo->m_nIn = in;
  // Seeks are offsets from the file's first field, which is its start timecode.
  pInfo->m_nFileFirstField = in;
  pInfo->m_ulMediaLimitOut = static_cast<uint32_t>(end);
  pInfo->m_nOut = end;
  pInfo->m_nFileEndField = end;
  FillClipInfo(pInfo, in, end, vs, pCreation);
  pInfo->m_nAspectRatio = vi.aspect;
  pInfo->m_nProgressive = vi.progressive;
  pInfo->m_nVideoCodec = format;
  // A line standard only: no proxy, nor 2160 lines, from this reader.
  const qvn::media::VideoStandard standard = qvn::media::VideoStandardFor(vi.resolution);
  const bool lines = standard == qvn::media::VideoStandard::kSd525 || standard == qvn::media::VideoStandard::kSd625 ||
                     standard == qvn::media::VideoStandard::kHd720 || standard == qvn::media::VideoStandard::kHd1080;
  pInfo->m_nVideoStandard = qvn::media::Code(lines ? standard : qvn::media::VideoStandard::kUnknown);
  pInfo->m_nVideoBitrate = m_nBitRate;
  pInfo->m_byNumberOfVideos = 1;
  return 0;
}

// Reports failure by throwing ToolkitError with the reader's code, which GetNextVideoData turns
// back into a return value. The pointer is into m_serverFrame and is valid until the next call.
uint8_t* CFormatTrimlockHandler::GetNextVideoFrame(int* pSize) {
  // Waiting comes before reading so that a growing file gets time to receive the edit unit. A
  // timeout ends the call here with the wait's code.
  const int32_t w = m_reader.WaitForGrowingStream();
  if (w != 0) throw ToolkitError{w};
  uint32_t size = 0;
  const int32_t r = ReadGrowing(m_videoFrame, size, [&](uint8_t* b, uint32_t n, uint32_t* out) {
    return m_reader.ReadVideoData(b, n, out, nullptr);
  });
  if (r != 0) throw ToolkitError{r};
  m_serverFrame = WrapKlvFrame(m_videoFrame.data(), size);
  if (pSize) *pSize = static_cast<int>(m_serverFrame.size());
  return m_serverFrame.data();
}

// No ToolkitError or standard exception leaves this method: the reader's codes are returned as
// they are, anything else as -1. It does not move the reader on, so the sound of the same edit
// unit can follow.
int CFormatTrimlockHandler::GetNextVideoData(int* pCount, BlockVideoInfo** ppInfo, uint8_t** ppData,
                                             AncillarySampleList* pList, bool) {
  try {
    int size = 0;
    uint8_t* frame = GetNextVideoFrame(&size);
    if (ppData) *ppData = frame;
    if (pCount) *pCount = 1;
    VrkDataReader::VideoInfo vi;
    m_reader.GetVideoInfo(&vi);
    m_videoRecord = BlockVideoInfo{qvn::media::Code(qvn::media::OvxVideoCodec::kXdcamHd), size, static_cast<int32_t>(vi.width), static_cast<int32_t>(vi.height), 1, 0};
    m_videoInfo[0].nSize = size;
    if (ppInfo) *ppInfo = &m_videoRecord;
    // Cleared before the data track is tried, so a picture without packets does not keep those of
    // the one before.
    if (pList) pList->clear();
    if (m_bKeepAncillary) {
      uint32_t n = 0;
      const int32_t r = ReadGrowing(m_ancillary, n, [&](uint8_t* b, uint32_t cap, uint32_t* out) {
        return m_reader.ReadDataTrackData(b, cap, out, nullptr);
      });
      // 103 switches the ancillary reads off for all later pictures, while the picture already
      // read still counts as a success. Any other non-zero code fails the whole call.
      if (r == 103) {
        m_bKeepAncillary = false;
        return 0;
      }
      if (r != 0) throw ToolkitError{r};
      if (pList) *pList = zok::Demux436mTrimlock(m_ancillary.data(), n);
    }
    return 0;
  } catch (const ToolkitError& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextVideoData") << "failed to get video data [" << e.code << "]");
    return e.code;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextVideoData") << "failed to get video data [" << e.what() << "]");
    return -1;
  }
}

int CFormatTrimlockHandler::GetNextAudioData(int* pCount, BlockAudioInfo** ppInfo, uint8_t** ppData) {
  try {
    // Without sound the reader must still be moved on, or the next video call would give the same
    // picture again. The output arguments keep the caller's values.
    if (m_nChannelSlots == 0) {
      m_reader.SkipNextData();
      return 0;
    }
    const int32_t w = m_reader.WaitForGrowingStream();
    if (w != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextAudioData") << "Timeout while waiting for growing stream (Audio)");
      return w;
    }
    uint32_t size = 0;
    const int32_t r = ReadGrowing(m_audioRead, size, [&](uint8_t* b, uint32_t n, uint32_t* out) {
      return m_reader.GetAudioSamples(b, n, out, nullptr, -1);
    });
    if (r != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextAudioData") << "Failed to read Audio");
      return r;
    }
    // Created at the first read and then kept for the file, as the field count passed to
    // BuildFields runs on from call to call.
    if (!m_pConverter) {
      int in = 0, out = 0, vs = 0;
      if (GetInOut(&in, &out, &vs) != 0) return -1;
      m_pConverter = AudioPCMConverter::Create(m_nChannels, vs);
    }
    // The tracks lie one after another, each as long as the first; within a
    // track its channels alternate sample by sample, little-endian.
    const size_t tracks = m_tracks.size();
    // Two mono 24-bit tracks of 1920 samples make 11520 bytes: 5760 per track, and 5760 / (3 x 1)
    // = 1920 samples. Dropped tracks are part of the division because they take up room as well.
    const size_t perTrack = tracks ? size / tracks : 0;
    size_t samples = SIZE_MAX;
    for (size_t t = 0; t < tracks; ++t) {
      if (!m_trackUsed[t] || m_tracks[t].channels <= 0) continue;
      const size_t bps = m_tracks[t].bitsPerSample / 8;
      // The smallest count wins, so no track is read past the end of its own part. If no track
      // qualifies, SIZE_MAX remains and is turned into 0 samples.
      samples = std::min(samples, perTrack / (bps * static_cast<size_t>(m_tracks[t].channels)));
    }
    if (samples == SIZE_MAX) samples = 0;
    const size_t channels = std::min<size_t>(static_cast<size_t>(m_nChannels), AudioPCMConverter::kMaxChannels);
    // Sized before the loop takes pointers into the inner vectors, so that those pointers stay
    // good until AddCodes.
    m_codes.resize(channels);
    std::vector<const int32_t*> runs(channels);
    size_t ch = 0;
    for (size_t t = 0; t < tracks && ch < channels; ++t) {
      if (!m_trackUsed[t]) continue;
      const int n = m_tracks[t].channels;
      const size_t bps = m_tracks[t].bitsPerSample / 8;
      // Goes by the index over all tracks, dropped ones included, as the parts lie in file order.
      const uint8_t* base = m_audioRead.data() + t * perTrack;
      for (int c = 0; c < n && ch < channels; ++c, ++ch) {
        std::vector<int32_t>& f = m_codes[ch];
        f.resize(samples);
        // In a stereo 24-bit track channel 1 starts at byte 3 and its samples are 2 x 3 = 6 bytes
        // apart.
        qvn::pcm::LittleToCodes24(base + static_cast<size_t>(c) * bps, static_cast<size_t>(n) * bps, bps == 3 ? 3 : 2,
                                  f.data(), samples);
        runs[ch] = f.data();
      }
    }
    if (m_pConverter->AddCodes(runs.data(), static_cast<uint32_t>(channels), static_cast<uint32_t>(samples)) != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextAudioData") << "audio of the edit unit does not fit the converter");
      return -1;
    }
    const uint32_t fields = m_reader.FieldsPerEditUnit();
    // The second argument is the number of fields built so far: with two fields per edit unit the
    // third call passes 4. It is raised only after success.
    if (m_pConverter->BuildFields(fields, m_nAudioFieldsBuilt) != 0) return -1;
    m_nAudioFieldsBuilt += fields;
    std::fill(std::begin(m_audioRecord.nChannelFormats), std::end(m_audioRecord.nChannelFormats), 1);
    // The converter's slots size each field, so the second field is read
    // where the converter put it.
    m_audioRecord.nChannelSlots = static_cast<int32_t>(m_pConverter->slots);
    // The size of one field, not of the whole hand-out: 4 slots of 2944 bytes give 11776, and the
    // next field starts there.
    m_audioRecord.nSize = static_cast<int32_t>(m_pConverter->blockSize * m_pConverter->slots);
    if (pCount) *pCount = static_cast<int>(fields);
    if (ppInfo) *ppInfo = &m_audioRecord;
    if (ppData) *ppData = m_pConverter->outputBuffer.data();
    // Last on purpose, once picture and sound of the edit unit are both read. The error returns
    // above leave the reader where it is.
    m_reader.SkipNextData();
    return 0;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), TK_LOC("GetNextAudioData") << e.what());
    return -1;
  }
}

// The reader overwrites field with the position it reached, which can lie before the one asked
// for. pReached is filled in even when the returned code is not 0.
int CFormatTrimlockHandler::GoToSrcFieldOffset(int64_t nField, int64_t* pReached) {
  int64_t field = nField;
  const int32_t r = m_reader.GoToFieldOffset(&field, false, 0);
  if (pReached) *pReached = field;
  return r;
}

// At the first call there is no converter yet, since it is made in the GetNextAudioData call that
// the base method leads to. The slots are then worked out from m_nChannels, and this result has to
// agree with the converter's.
int CFormatTrimlockHandler::GetNextAudioSamples(AudioSampleList& samples, const std::shared_ptr<const zok::ITrack>& track) {
  const int slots = m_pConverter ? static_cast<int>(m_pConverter->slots) : AudioPCMConverter::GetChannelSlots(m_nChannels);
  return CFormatHandler::GetNextAudioSamples(samples, track, std::vector<int>(static_cast<size_t>(slots), 1));
}
