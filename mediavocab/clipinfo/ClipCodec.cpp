/*
 * Both functions go through the clip codec table of the media registry, one from a clip code to
 * the record's codec, the other from the record's codec and bit rate to a display name.
 */
#include "mediavocab/clipinfo/ClipCodec.h"

#include "mediavocab/codec/MediaRegistry.h"

namespace qvn::clipinfo {

RecordCodec CodecFromClipCode(qvn::media::ClipCodec code, bool bProgressive) {
  const qvn::media::ClipCodecRow* row = qvn::media::FindRecordClipCodec(code);
  // A row that is not marked for clip information counts as unknown, like a missing one.
  if (row == nullptr || !row->record.clipInfo) return {};
  return {qvn::media::RecordCodecOf(row->record, bProgressive), row->record.subType, row->record.lowResolution};
}

const char* GetCodecDisplayName(const RecordCodec& c, int32_t nVideoStandard, int32_t nBitrate) {
  using qvn::media::OvxVideoCodec;
  const bool hd = nVideoStandard == 3 || nVideoStandard == 4;
  // Answered before the lookup, so no table row can name it.
  if (c.type == OvxVideoCodec::kUnknown) return "No Video";
  // A record that keeps the clip code of SD MPEG-2 is named by its standard.
  const OvxVideoCodec type = c.type == OvxVideoCodec::kSdMpeg2 && hd ? OvxVideoCodec::kHdMpeg2 : c.type;
  const qvn::media::ClipCodecRow* row =
      qvn::media::ClipCodeOfRecord(type, hd, c.lowResolution, c.subType, nBitrate).named;
  return row != nullptr ? row->displayName : "Unknown";
}

}  // namespace qvn::clipinfo
