/*
 * Turns a written clip into the properties, file names and UMIDs held by a writer information
 * object. The factory picks a reader by record text, NLE kind and file format, puts it in the
 * caller's slot and then runs its Analyse, which fills the object step by step. The media readers
 * go through one shared open helper, and the analysers for media take comments from the serialized
 * clip metadata as their last step. Failures leave as std::runtime_error with a fixed text, so an
 * object may already hold the values stored before the throw.
 */
#include "nle/WriterInfoFactory.h"

#include <stdexcept>
#include <vector>

#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "jobs/model/NleProcessor.h"
#include "toolbox/log/CodePage.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/opatom/OPAtomFiles.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"
#include "writers/avid/common/Umid.h"

namespace nle_export {
namespace {

constexpr const char* kCantOpen = "FormatWriterInfo::Analyse : can't open file (unsupported format ?)";
constexpr const char* kNoTape = "FormatWriterInfo::Analyse : can't retrieve tapemob";
constexpr const char* kNoFileMob = "FormatWriterInfo::Analyse : can't retrieve videofilemob";
constexpr const char* kNoAudio = "FormatWriterInfo::Analyse : can't open file (can't retrieve audio)";

// An all-zero UMID means that the package was not found; a single non-zero byte is enough to count
// as set.
bool IsSet(const Vrk_Mxf::Umid& umid) {
  for (uint8_t b : umid)
    if (b != 0) return true;
  return false;
}

// Gives -1 when the path has no local form or no file reader can be made, else the result of Open.
// Callers take anything but 0 as failure.
int32_t OpenReader(CVrkDataReader& reader, const std::string& path) {
  const std::string local = CVrkNLEProcessor::LocalPath(path);
  if (local.empty()) return -1;
  CVrkFileReader* file = VrkAccessHandler::CreateFileReaderWithSettings(local.c_str(), 0, "FormatWriterInfo");
  if (file == nullptr) return -1;
  return reader.Open(file, 1);
}

}  // namespace

void OpatomFormatWriterInfo::Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) {
  COPAtomVideoReader reader("");
  if (OpenReader(reader, mediaPath) != 0) throw std::runtime_error(kCantOpen);
  m_stringProperties["OPAtomMaterialUMID"] = qvn::avid::FormatUmid(reader.MaterialPackage().packageUID);
  // The second source package stands for the tape. Its UMID is tested before use, because
  // formatting a zero UMID would give a text that looks like a real one.
  const Vrk_Mxf::CMXFPackage& tape = reader.SecondSourcePackage();
  if (!IsSet(tape.packageUID)) throw std::runtime_error(kNoTape);
  m_stringProperties["OPAtomTapeUMID"] = qvn::avid::FormatUmid(tape.packageUID);
  // Trailing zero units are cut from the name; otherwise they would be converted along with it and
  // end up inside TapeName.
  std::u16string name = tape.name;
  while (!name.empty() && name.back() == u'\0') name.pop_back();
  m_stringProperties["TapeName"] = WideToUtf8(std::wstring(name.begin(), name.end()));

  // The video path is stored as the caller gave it, while the audio search below works on its
  // local form.
  m_videoFileNames.push_back(mediaPath);
  m_intProperties["VideoFiles"] = 1;
  if (!IsSet(reader.FilePackage().packageUID)) throw std::runtime_error(kNoFileMob);
  m_videoUmids.push_back(qvn::avid::FormatUmid(reader.FilePackage().packageUID));
  // The MXF files written here carry no frame-index offset of their own, so
  // the offsets stay empty.

  std::vector<std::string> audio;
  // Only a negative result is an error. A clip without audio passes with AudioFiles 0 and empty
  // lists.
  if (VrkDataReader::FindMediaFiles(CVrkNLEProcessor::LocalPath(mediaPath), audio) < 0) throw std::runtime_error(kNoAudio);
  m_intProperties["AudioFiles"] = static_cast<int32_t>(audio.size());
  for (const std::string& path : audio) m_audioFileNames.push_back(path);
  // Each audio member names its own file package.
  for (const std::string& path : audio) {
    COPAtomAudioReader member;
    if (OpenReader(member, path) != 0 || !IsSet(member.FilePackage().packageUID))
      throw std::runtime_error(kNoFileMob);
    // Pushed in the order of the audio names, so that entry i of the UMIDs belongs to entry i of
    // the file names. One unreadable member stops the whole analysis.
    m_audioUmids.push_back(qvn::avid::FormatUmid(member.FilePackage().packageUID));
  }
  ExtractClipMetadataComments(clipMetadataXml.c_str(), m_userComments);
}

void QtFormatWriterInfo::Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) {
  CQTDataReader reader(3, "");
  int32_t total = 0;
  std::vector<VrkDataReader::AudioFormat> formats;
  if (OpenReader(reader, mediaPath) == 0) {
    total = reader.GetAudioFormats(formats);
  } else {
    // The sound reader refuses a movie without sound: such a movie opens as
    // picture and has no audio tracks.
    CQTDataReader picture(1, "");
    if (OpenReader(picture, mediaPath) != 0) throw std::runtime_error(kCantOpen);
  }
  // Without sound only AudioTracks is stored, and IsStereo stays unset. A positive total with an
  // empty format list stores neither.
  if (total <= 0) {
    m_intProperties["AudioTracks"] = 0;
  } else if (!formats.empty()) {
    // The first track's channel count stands for all tracks: a total of 8 with 2 channels in the
    // first gives IsStereo 1 and AudioTracks 4.
    const int32_t first = formats.front().channels;
    m_intProperties["IsStereo"] = first == 2 ? 1 : 0;
    // A first track without channels gives no track count to divide by.
    m_intProperties["AudioTracks"] = first > 0 ? static_cast<int32_t>(static_cast<uint32_t>(total) / first) : 0;
  }
  ExtractClipMetadataComments(clipMetadataXml.c_str(), m_userComments);
}

void InfoExFormatWriterInfo::Analyse(const std::string&, const std::string& clipMetadataXml) {
  VrkMXFInfoEx info;
  (void)info.LoadFromVrkMetadatasXMLString(clipMetadataXml);
  m_intProperties["AudioTracks"] = info.m_nAudioChannels;
}

std::unique_ptr<IFormatWriterInfo>& CreateFormatWriterInfo(const VrkMXFInfoEx& clip, NleKind nleKind,
                                                           std::unique_ptr<IFormatWriterInfo>& slot,
                                                           const std::string& writerInfoXml) {
  // The old object goes first, so a failure below can't leave the previous clip's information in
  // the slot.
  slot.reset();
  if (!writerInfoXml.empty()) {
    XmlFormatWriterInfo* xml = nleKind == NleKind::kFinalCut ? new FcpXmlFormatWriterInfo()
                                                                       : new XmlFormatWriterInfo();
    slot.reset(xml);
    xml->Analyse(writerInfoXml);
    return slot;
  }
  FileFormatWriterInfo* file = nullptr;
  // The Avid kind is tested before the file format: an Avid clip with format 3 is still read as
  // OP-Atom.
  if (nleKind == NleKind::kAvid)
    file = new OpatomFormatWriterInfo();
  else if (clip.m_nFileFormatHiRes == 3 || clip.m_nFileFormatHiRes == 4)
    file = new QtFormatWriterInfo();
  else
    file = new InfoExFormatWriterInfo();
  slot.reset(file);
  const auto document = CVrkXmlSerializer::Serialize(clip, std::string(), -1);
  // A clip that yields no document is analysed with an empty metadata text.
  file->Analyse(clip.m_szTargetName, document ? CVrkXmlSerializer::ToText(*document) : std::string());
  return slot;
}

std::unique_ptr<IFormatWriterInfo> CreateFormatWriterInfo(const VrkMXFInfoEx& clip, NleKind nleKind,
                                                          const std::string& writerInfoXml) {
  // The local slot owns the object, so an exception from the analysis destroys it and the caller
  // gets nothing.
  std::unique_ptr<IFormatWriterInfo> slot;
  CreateFormatWriterInfo(clip, nleKind, slot, writerInfoXml);
  return slot;
}

}  // namespace nle_export
