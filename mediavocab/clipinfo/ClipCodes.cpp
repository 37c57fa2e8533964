/*
 * Translates between the record's codec description, the codes of the clip metadata and the types
 * a reader reports. Clip codes and families are looked up in the registry's tables, while file,
 * essence and audio types go through switches whose default takes whatever is not listed.
 * GetVideoCodecCode and SetVideoCodecFromCode work in opposite directions on the same record
 * fields, so a change to one usually concerns the other.
 */
#include "mediavocab/clipinfo/ClipCodes.h"

#include <algorithm>
#include <iterator>

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codec/MediaRegistry.h"

namespace qvn::clipinfo {

qvn::media::ClipCodec GetVideoCodecCode(const VrkMXFInfoEx& r) {
  using qvn::media::OvxVideoCodec;
  // The kind is taken only from the field that belongs to the codec. A DVCPRO record with a
  // leftover m_nProResKind of 2 is looked up with kind 0.
  const int32_t kind = r.m_nVideoCodec == OvxVideoCodec::kDnxhd    ? r.m_nDnxHdKind
                       : r.m_nVideoCodec == OvxVideoCodec::kProRes ? r.m_nProResKind
                                                                   : 0;
  return qvn::media::ClipCodeOfRecord(r.m_nVideoCodec, r.IsHD(), r.m_nLowResolution != 0, kind, r.m_nVideoBitrate)
      .code;
}

std::string GetCodecFamilyName(qvn::media::OvxVideoCodec t) {
  using qvn::media::OvxVideoCodec;
  // A server codec's family name comes first; a row with an empty name falls through to the names
  // below.
  const qvn::media::OvxVideoCodecRow* row = qvn::media::FindOvxVideoCodec(qvn::media::Code(t));
  if (row != nullptr && !row->familyName.empty()) return std::string(row->familyName);
  // Record codecs of no server codec with a family name of their own.
  if (t == OvxVideoCodec::kSdMpeg2) return "MPEG-2";
  // Has to come before the display name, which would be "No Video" for this type.
  if (t == OvxVideoCodec::kUnknown) return "Unknown";
  // Only the type is filled in, and standard and bit rate are 0, so the name found is that of the
  // plain SD variant.
  RecordCodec c;
  c.type = t;
  return GetCodecDisplayName(c, 0, 0);
}

int FillCodecTypeList(std::vector<qvn::media::OvxVideoCodec>& list) {
  using qvn::media::OvxVideoCodec;
  list.clear();
  // The server codecs by their place in the list, then the clip codecs'
  // record codecs not listed yet, in the clip codecs' order.
  for (int32_t position = 1;; ++position) {
    // Places count from 1 without gaps, and the first one not found ends the loop: with places 1,
    // 2 and 4 the row at 4 would not be added here. A row with place 0 is not reached.
    const auto it = std::find_if(std::begin(qvn::media::kOvxVideoCodecs), std::end(qvn::media::kOvxVideoCodecs),
                                 [&](const qvn::media::OvxVideoCodecRow& row) { return row.familyListPosition == position; });
    if (it == std::end(qvn::media::kOvxVideoCodecs)) break;
    list.push_back(it->code);
  }
  for (const qvn::media::ClipCodecRow& row : qvn::media::kClipCodecs) {
    const OvxVideoCodec type = row.record.type;
    // Several clip codecs can share one record type, so a type is added only if the list lacks it.
    if (type != OvxVideoCodec::kNotSet && std::find(list.begin(), list.end(), type) == list.end()) list.push_back(type);
  }
  return 0;
}

// The record's progressive flag and video system are read here, so they must be set before the
// call. Kind, aspect ratio and bit rate keep their old values where the row gives none.
void SetVideoCodecFromCode(VrkMXFInfoEx& r, qvn::media::ClipCodec code) {
  using qvn::media::OvxVideoCodec;
  // Cleared ahead of the lookup, so that the early return for an unknown code leaves no old flag
  // behind.
  r.m_nLowResolution = 0;
  const qvn::media::ClipCodecRow* row = qvn::media::FindRecordClipCodec(code);
  // This tests the row's metadata mark, while CodecFromClipCode tests its clipInfo mark, so a code
  // may be accepted by one and not by the other.
  if (row == nullptr || !row->record.metadata) return;
  const qvn::media::ClipRecordColumns& q = row->record;
  r.m_nVideoCodec = qvn::media::RecordCodecOf(q, r.m_nProgressive != 0);
  if (q.lowResolution) r.m_nLowResolution = 1;
  if (q.type == OvxVideoCodec::kDnxhd) r.m_nDnxHdKind = q.subType;
  if (q.type == OvxVideoCodec::kProRes) r.m_nProResKind = q.subType;
  // Only wide rows touch the aspect ratio; the others do not set it back.
  if (q.wide) r.m_nAspectRatio = 3;
  const int32_t bitrate = qvn::media::RecordBitrateOf(q, r.m_nVideoSystem);
  // A rate of 0 means that the row implies none, and the record's own rate stays.
  if (bitrate != 0) r.m_nVideoBitrate = bitrate;
}

// Many types share one code, so the file type cannot be recovered from the result: kQtDv and
// kQtProRes both give 3.
int32_t MediaFileTypeToFormatCode(qvn::media::MediaFile t) {
  using qvn::media::MediaFile;
  switch (t) {
    case MediaFile::kWave: return 50;
    case MediaFile::kTs: case MediaFile::kTs204: return 16;
    case MediaFile::kPsMpeg1: case MediaFile::kPsMpeg2: return 15;
    case MediaFile::kEsVideo: case MediaFile::kEsAudio: case MediaFile::kEsAc3: return 17;
    case MediaFile::kMjpeg:
    case MediaFile::kVrkImx:
    case MediaFile::kVrkDnxhd:
    case MediaFile::kVrkMpegField:
    case MediaFile::kVrkProRes:
    case MediaFile::kVrkMultiStream:
    case MediaFile::kVrkMpegHd:
    case MediaFile::kVrkDvcPro:
    case MediaFile::kVrkAvcIntra: return 1;
    case MediaFile::kImx:
    case MediaFile::kImxProxy:
    case MediaFile::kSonyDv:
    case MediaFile::kHdXdcam:
    case MediaFile::kXdcamSxs:
    case MediaFile::kLowLatency: return 2;
    case MediaFile::kP2: case MediaFile::kP2Video: case MediaFile::kP2Audio: case MediaFile::kP2Proxy: return 14;
    case MediaFile::kRawDv: return 12;
    case MediaFile::kMxfDvFrame:
    case MediaFile::kMxfMpegEs:
    case MediaFile::kMxfMpegAudioEs:
    case MediaFile::kOp1aDvcProHd:
    case MediaFile::kMxfOp1aDvcPro:
    case MediaFile::kMxfOp1aDnxhd:
    case MediaFile::kOp1aAvcIntra:
    case MediaFile::kMxfOp1aMpeg4:
    case MediaFile::kMxfOp1aImx:
    case MediaFile::kOp1aXavcIntra: return 11;
    case MediaFile::kAviUnknown: case MediaFile::kAviDv: case MediaFile::kAviImx: return 10;
    case MediaFile::kQtUnknown:
    case MediaFile::kQtDv:
    case MediaFile::kQtJpg:
    case MediaFile::kQtImx:
    case MediaFile::kQtDvHd:
    case MediaFile::kQtDnxhd:
    case MediaFile::kQtProRes:
    case MediaFile::kQtGraphical:
    case MediaFile::kQtH264:
    case MediaFile::kQtAvcIntra:
    case MediaFile::kQtHdv: return 3;
    case MediaFile::kOvxLink: case MediaFile::kOvxXmlLink: return 6;
    case MediaFile::kOvxFtp: case MediaFile::kOvxFtpLink: return 100;
    case MediaFile::kOpAtom: case MediaFile::kOpAtomAudio: return 9;
    // Reference movies get a code of their own, 4, apart from the 3 of the other QuickTime types.
    case MediaFile::kQtRefDv:
    case MediaFile::kQtRefImx:
    case MediaFile::kQtRefDvHd:
    case MediaFile::kQtRefDnxhd:
    case MediaFile::kQtRefProRes:
    case MediaFile::kQtRefAvcIntra: return 4;
    case MediaFile::kHdXdcamEx: case MediaFile::kMp4: return 18;
    case MediaFile::kPicture: return 1001;
    case MediaFile::kKeyMix: return 1003;
    case MediaFile::kCg: return 1002;
    // A new media file type without a case ends up here silently, as the default also keeps the
    // compiler from warning about it.
    default: return 99;
  }
}

// Bit rate and variant are lost on the way: kImx30, kImx40 and kImx50 all give kImx. For DNxHD and
// ProRes the variant comes from VideoDataTypeToCodecKind, so the two results belong together.
qvn::media::OvxVideoCodec VideoDataTypeToCodecType(qvn::media::VideoDataType t) {
  using qvn::media::VideoDataType;
  using qvn::media::OvxVideoCodec;
  switch (t) {
    case VideoDataType::kMjpeg: case VideoDataType::kMjpegFrame: case VideoDataType::kMjpegLowRes: return OvxVideoCodec::kMjpeg;
    case VideoDataType::kDv25: return OvxVideoCodec::kDv;
    case VideoDataType::kDvcPro25: return OvxVideoCodec::kDvcPro;
    case VideoDataType::kDvcPro50: return OvxVideoCodec::kDvcPro50;
    case VideoDataType::kImx30: case VideoDataType::kImx40: case VideoDataType::kImx50: return OvxVideoCodec::kImx;
    case VideoDataType::kMjpeg4: return OvxVideoCodec::kMjpegHd;
    // DVCPRO HD has separate interlaced and progressive record types, whereas the AVC-Intra cases
    // below map their 720p types to the same type as the others.
    case VideoDataType::kDvcPro100: return OvxVideoCodec::kDvcProHdI;
    case VideoDataType::kDvcPro720p: return OvxVideoCodec::kDvcProHdP;
    case VideoDataType::kMp4Art: return OvxVideoCodec::kMpeg4;
    case VideoDataType::kHdv: return OvxVideoCodec::kXdcamHd;
    case VideoDataType::kDnxhd: case VideoDataType::kDnxhdHigh: case VideoDataType::kDnxhd10: return OvxVideoCodec::kDnxhd;
    // Gives the SD type whatever the picture size; GetCodecDisplayName turns it into HD MPEG-2 by
    // the video standard.
    case VideoDataType::kMpeg2: case VideoDataType::kMpegField: case VideoDataType::kMpegFrame: return OvxVideoCodec::kSdMpeg2;
    case VideoDataType::kProRes: case VideoDataType::kProResHigh: case VideoDataType::kProResLt: return OvxVideoCodec::kProRes;
    case VideoDataType::kAvcIntra100_720p: case VideoDataType::kAvcIntra100: return OvxVideoCodec::kAvcIntra100I;
    case VideoDataType::kMpeg1: return OvxVideoCodec::kMpeg1;
    case VideoDataType::kH264: return OvxVideoCodec::kH264;
    case VideoDataType::kAvcIntra50_720p: case VideoDataType::kAvcIntra50_1080i: return OvxVideoCodec::kAvcIntra50I;
    // The proxy is a record type of its own, not a ProRes kind, so its kind is 0.
    case VideoDataType::kProResProxy: return OvxVideoCodec::kProRes422Proxy;
    // The still pictures; raw SD pictures are key-mix files.
    case VideoDataType::kBmpPicture: return OvxVideoCodec::kBitmapPicture;
    case VideoDataType::kJpegPicture: return OvxVideoCodec::kJpegPicture;
    case VideoDataType::kTgaPicture: return OvxVideoCodec::kTgaPicture;
    case VideoDataType::kTgaAlphaPicture: return OvxVideoCodec::kTgaAlphaPicture;
    case VideoDataType::kTiffPicture: return OvxVideoCodec::kTiffPicture;
    case VideoDataType::kTiffAlphaPicture: return OvxVideoCodec::kTiffAlphaPicture;
    case VideoDataType::kPngPicture: return OvxVideoCodec::kPngPicture;
    case VideoDataType::kPngAlphaPicture: return OvxVideoCodec::kPngAlphaPicture;
    case VideoDataType::kRawSd: return OvxVideoCodec::kKeyMix;
    default: return OvxVideoCodec::kNotSet;
  }
}

// A kind has meaning only beside its codec type: kDnxhdHigh and kProResHigh both give 2, and the
// type tells them apart.
int32_t VideoDataTypeToCodecKind(qvn::media::VideoDataType t) {
  using qvn::media::VideoDataType;
  switch (t) {
    case VideoDataType::kDnxhd: case VideoDataType::kProRes: return 1;
    case VideoDataType::kDnxhdHigh: case VideoDataType::kProResHigh: return 2;
    case VideoDataType::kDnxhd10: case VideoDataType::kProResLt: return 3;
    default: return 0;
  }
}

const char* AudioCodecToString(int32_t c) {
  switch (c) {
    case 2: return "Dolby-E";
    case 3: return "MPEG";
    case 4: return "AAC";
    case 5: return "MP3";
    case 6: return "WMA";
    // Takes 0 and 1 and also every number outside 2 to 6, so an unknown type is reported as PCM.
    default: return "PCM";
  }
}

}  // namespace qvn::clipinfo
