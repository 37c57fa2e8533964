/*
 * Fills one _sNLEInfos record from a clip's metadata and the writer information of its media, each
 * function overwriting its own group of fields. The functions share the record, so order matters:
 * SetPictureSize reads the codec, picture format and video system already stored there, and of
 * these SetTiming stores the video system. A caller that wants sizes derived from the metadata's
 * video system therefore runs SetTiming before SetPictureAndAudioDescription.
 */
#include "nle/ClipRecord.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "mediavocab/codec/MediaCodes.h"
#include "toolbox/log/CodePage.h"
#include "writers/avid/common/Vc3Rates.h"

namespace nle_export {
namespace {

const VrkMXFClipInfo* FirstClip(const VrkMXFInfoEx& info) {
  return info.GetClipInfoCount() > 0 ? info.GetClipInfo() : nullptr;
}

}  // namespace

void SetCompressionId(_sNLEInfos& record, const VrkMXFInfoEx& info) {
  if (info.m_nVideoCodec != qvn::media::OvxVideoCodec::kDnxhd) return;
  // Ten-bit material gets its id whatever the bit rate; the rate decides between the other two.
  // Example: standard 3, progressive, kind 3 gives 1250, while another kind at the lower rate
  // gives 1252.
  const bool tenBit = info.m_nDnxHdKind == 3;
  const bool low = !qvn::avid::IsDnxhdHigherRate(info.m_nVideoBitrate);
  if (info.m_nVideoStandard == 3 && info.m_nProgressive != 0)
    record.compressionId = tenBit ? 1250 : low ? 1252 : 1251;
  else if (info.m_nVideoStandard == 4 && info.m_nProgressive == 0)
    record.compressionId = tenBit ? 1241 : low ? 1242 : 1243;
}

void SetPictureSize(_sNLEInfos& record) {
  switch (record.pictureFormat) {
    case 1: record.pictureWidth = 720, record.pictureHeight = 486; break;
    case 2: record.pictureWidth = 720, record.pictureHeight = 576; break;
    case 3:
      record.pictureWidth = record.codec == qvn::media::OvxVideoCodec::kDvcProHdP ? 960 : 1280,
      record.pictureHeight = 720;
      break;
    case 4:
      record.pictureWidth = record.codec == qvn::media::OvxVideoCodec::kDvcProHdI
                                ? (record.videoSystem == 3 ? 1440 : 1280)
                                : 1920;
      record.pictureHeight = 1080;
      break;
    case 17:
    case 18:
      record.pictureWidth = 352;
      record.pictureHeight = record.videoSystem == 3 || record.videoSystem == 6 ? 296 : 248;
      break;
    default: break;
  }
}

void SetPictureAndAudioDescription(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer) {
  SetCompressionId(record, info);
  // Codec and format go in before the size, because SetPictureSize switches on them. One zero
  // dimension is enough to have both replaced, for the formats it knows.
  record.codec = info.m_nVideoCodec;
  record.pictureFormat = info.m_nVideoStandard;
  record.pictureWidth = writer.GetVideoWidth(record.pictureWidth);
  record.pictureHeight = writer.GetVideoHeight(record.pictureHeight);
  if (record.pictureWidth == 0 || record.pictureHeight == 0) SetPictureSize(record);
  record.bitrate = info.m_nVideoBitrate;
  record.audioCodec = qvn::media::WriterAudioCodecOf(writer.GetAudioCodec(1));
  record.audioBitsPerSample = writer.GetAudioBitsPerSample(info.m_nAudioType == 1 ? 24 : 16);
  record.audioSampleRate = 48000;
  record.aspectRatio = info.m_nAspectRatio;
  record.frameCounted = info.m_nProgressive != 0;
  record.stereo = writer.IsStereo(false);
}

int AudioTracksWithin(int tracks) { return std::clamp(tracks, 0, kMaxClipAudioTracks); }

void SetNames(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer) {
  record.clipName = Utf8ToWide(info.GetLongClipName());
  record.tapeName = Utf8ToWide(writer.GetTapeName(WideToUtf8(record.tapeName)));
}

void SetComments(_sNLEInfos& record, const IFormatWriterInfo& writer) { record.comments = writer.GetUserComments(); }

void SetTiming(_sNLEInfos& record, const VrkMXFInfoEx& info, const IFormatWriterInfo& writer) {
  // Wide arithmetic: the counts come from metadata and writer records.
  const int64_t preroll = writer.GetPrerollFields(0);
  const VrkMXFClipInfo* clip = FirstClip(info);
  // Without a clip record the clip's marks are its own limits.
  const int64_t offset = clip != nullptr ? clip->m_nOffsetTc : 0;
  const int64_t in = clip != nullptr ? clip->m_nShortIn : info.m_nIn;
  const int64_t out = clip != nullptr ? clip->m_nShortOut : info.m_nOut;
  // Example with m_nIn 1000, m_nOut 2000, offset 0, preroll 20 and clip marks 1100 to 1500: start
  // is 1020, markIn 1100, markLength 400 and duration 980. The preroll moves the start but cancels
  // out of markIn. Halved to frames these become 510, 550, 200 and 490.
  int64_t start = info.m_nIn + offset + preroll;
  int64_t markIn = start - preroll + (in - info.m_nIn);
  int64_t markLength = out - in;
  int64_t duration = int64_t{info.m_nOut} - info.m_nIn - preroll;
  // Stored before the test below, which reads the record: metadata with video system 0 leaves the
  // record's earlier one to decide the halving.
  if (info.m_nVideoSystem != 0) record.videoSystem = info.m_nVideoSystem;
  if (!(info.m_nProgressive != 0 && record.videoSystem > 5)) {
    start /= 2;
    markIn /= 2;
    markLength /= 2;
    duration /= 2;
  }
  const auto narrow = [](int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  record.inPoint = record.audioIn = narrow(start);
  record.markIn = record.audioMarkIn = narrow(markIn);
  record.markLength = narrow(markLength);
  record.duration = static_cast<uint32_t>(std::clamp<int64_t>(duration, 0, INT32_MAX));
  record.audioLength = record.duration * 1920;
  // An out mark before the in mark leaves markLength negative. It is floored at zero before the
  // unsigned cast, which would otherwise turn it into a huge length.
  record.audioMarkLength = static_cast<uint32_t>(std::max(0, record.markLength)) * 1920;
}

}  // namespace nle_export
