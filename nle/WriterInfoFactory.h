#pragma once

// The writer information of a written clip as the NLE processors read it:
// the writer's record when there is one, else what the written media file
// and the clip's metadata tell.

#include <memory>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/codes/NleKind.h"
#include "nle_export_export.h"
#include "writers/avid/common/FormatWriterInfo.h"

namespace nle_export {

// Avid OP-Atom media: the video file and the audio files found beside it,
// their UMIDs, the tape, and the comments of the clip metadata.
class NLE_EXPORT_API OpatomFormatWriterInfo : public FileFormatWriterInfo {
 public:
  void Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) override;
};

// QuickTime media: the sound track layout and the comments of the metadata.
class NLE_EXPORT_API QtFormatWriterInfo : public FileFormatWriterInfo {
 public:
  void Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) override;
};

// Metadata only: the audio channel count; the media file is not read.
class NLE_EXPORT_API InfoExFormatWriterInfo : public FileFormatWriterInfo {
 public:
  void Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) override;
};

// A non-empty text is the writer's "FormatWriterInfo" record (the Final Cut
// reading for NLE kind 2). An empty text analyses the destination's media
// file (its target name): as OP-Atom for the Avid kind (1), as QuickTime for
// target file formats 3 and 4, else from the metadata alone. The slot owns
// the new object before it is filled; errors (std::runtime_error) pass
// unchanged and leave the partly filled object in the slot.
NLE_EXPORT_API std::unique_ptr<IFormatWriterInfo>& CreateFormatWriterInfo(const VrkMXFInfoEx& clip, NleKind nleKind,
                                                                          std::unique_ptr<IFormatWriterInfo>& slot,
                                                                          const std::string& writerInfoXml);
NLE_EXPORT_API std::unique_ptr<IFormatWriterInfo> CreateFormatWriterInfo(const VrkMXFInfoEx& clip, NleKind nleKind,
                                                                         const std::string& writerInfoXml);

}  // namespace nle_export
