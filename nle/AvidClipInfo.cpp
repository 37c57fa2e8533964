/*
 * Turns the format writer's report on a clip's OP-Atom media into the Avid clip record.
 * FillAvidNLEInfos checks the file counts first, then fills names and offsets, then UMIDs, then
 * the descriptive fields, and ends with timing and the written sample count. These steps write
 * straight into the caller's record, so an exception part way leaves the results of the earlier
 * steps in it.
 */
#include "nle/AvidClipInfo.h"

#include <stdexcept>

namespace {

// The record holds one video and sixteen audio file mob ids, and the OP-Atom
// writers never make more.
constexpr int kMaxVideoFiles = 1;
constexpr int kMaxAudioFiles = 16;

// The text is parsed before the slot is touched, so a bad UMID leaves the old value. A filled slot
// is overwritten in place; only an empty one gets a new object. The error quotes at most 100
// characters of the text.
void Store(std::unique_ptr<qvn::avid::Umid>& slot, const std::string& text, const char* what) {
  const auto umid = qvn::avid::ParseUmid(text);
  if (!umid)
    throw std::invalid_argument(std::string(what) + " \"" + text.substr(0, 100) +
                                "\" is not 32 hexadecimal pairs separated by blanks");
  if (!slot) slot = std::make_unique<qvn::avid::Umid>();
  *slot = *umid;
}

}  // namespace

void FillAvidNLEInfos(AvidNLEInfos& infos, const VrkMXFInfoEx& mxfInfo, const IFormatWriterInfo& writerInfo) {
  const int videoCount = writerInfo.GetVideoFiles();
  const int audioCount = writerInfo.GetAudioFiles();
  // Both counts are checked before the record is changed. Zero passes, for a clip without video or
  // without audio files.
  if (videoCount < 0 || videoCount > kMaxVideoFiles)
    throw std::invalid_argument("the clip's writer information names " + std::to_string(videoCount) +
                                " video files; an Avid clip has at most " + std::to_string(kMaxVideoFiles));
  if (audioCount < 0 || audioCount > kMaxAudioFiles)
    throw std::invalid_argument("the clip's writer information names " + std::to_string(audioCount) +
                                " audio files; an Avid clip has at most " + std::to_string(kMaxAudioFiles));
  FillAvidNLEInfosFileNames(infos, writerInfo, videoCount, audioCount);
  FillAvidNLEInfosUmids(writerInfo, infos, videoCount, audioCount);
  infos.videoTrackCount = videoCount;
  infos.audioTrackCount = audioCount;
  nle_export::SetNames(infos, mxfInfo, writerInfo);
  nle_export::SetPictureAndAudioDescription(infos, mxfInfo, writerInfo);
  nle_export::SetComments(infos, writerInfo);
  // Cleared first, so that locators of an earlier fill do not stay beside the new ones.
  infos.locators.ClearLocators();
  infos.locators.AddLocatorsFromMXFInfoEx(&mxfInfo);
  nle_export::SetTiming(infos, mxfInfo, writerInfo);
  infos.writtenVideoSamples = writerInfo.GetWrittenVideoSamples(infos.writtenVideoSamples);
}

void FillAvidNLEInfosFileNames(AvidNLEInfos& infos, const IFormatWriterInfo& writerInfo, int videoCount,
                               int audioCount) {
  // Built aside, so that a missing entry leaves the record as it was.
  std::vector<std::string> video, audio;
  std::vector<int64_t> offsets;
  for (int i = 0; i < videoCount; ++i) {
    // File names stay UTF-8: the files were named in UTF-8.
    video.push_back(writerInfo.GetOPAtomVideoFileName(static_cast<unsigned>(i)));
    offsets.push_back(writerInfo.GetOPAtomVideoOffsetToFrameIndexes(static_cast<unsigned>(i), 0));
  }
  for (int i = 0; i < audioCount; ++i) audio.push_back(writerInfo.GetOPAtomAudioFileName(static_cast<unsigned>(i)));
  infos.videoFileNames = std::move(video);
  infos.offsetsToFrameIndexes = std::move(offsets);
  infos.audioFileNames = std::move(audio);
}

// Can be called on its own, so it checks the upper limits itself before audioUmids is indexed.
// UMIDs are stored one by one: a bad text for the third audio file leaves the video and first two
// audio UMIDs replaced, tape and material as they were.
void FillAvidNLEInfosUmids(const IFormatWriterInfo& writerInfo, AvidNLEInfos& infos, int videoCount, int audioCount) {
  if (videoCount > kMaxVideoFiles || audioCount > kMaxAudioFiles)
    throw std::invalid_argument("the clip's writer information names more files than an Avid clip holds");
  for (int i = 0; i < videoCount; ++i) {
    const std::string text = writerInfo.GetOPAtomVideoUMID(static_cast<unsigned>(i));
    if (i == 0) Store(infos.videoUmid, text, "OPAtomVideoUMID");
  }
  // Slots from audioCount up are not cleared and keep what they held.
  for (int i = 0; i < audioCount; ++i)
    Store(infos.audioUmids[i], writerInfo.GetOPAtomAudioUMID(static_cast<unsigned>(i)), "OPAtomAudioUMID");
  Store(infos.tapeUmid, writerInfo.GetOPAtomTapeUMID(), "OPAtomTapeUMID");
  Store(infos.materialUmid, writerInfo.GetOPAtomMaterialUMID(), "OPAtomMaterialUMID");
}
