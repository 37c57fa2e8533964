// The clip information each destination of a job starts from.
#include <log4cxx/logger.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "ftp/jobio/GenericStringFormater.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "mediavocab/clipinfo/XmlMerge.h"
#include "jobs/metadata/limits/IdTexts.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/StatusHolders.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "platform/paths/paths.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/text/Utf16.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

using VrkTbx::Log::CoreLog;

using qvn::limits::IsAscii;
using qvn::limits::PadOrCut;
using VrkTbx::Text::Utf8ToUtf16;

// ASCII text goes in through the narrow setter; anything else is converted to UTF-16 and takes the
// wide one. An empty text counts as ASCII, so it is passed on as an empty keyword.
void SetKeyword(VrkMXFClipInfo& clip, int index, const std::string& text) {
  if (IsAscii(text)) {
    clip.SetKeyword(index, text.c_str());
  } else {
    clip.SetKeywordW(index, Utf8ToUtf16(text).c_str());
  }
}

void SetCameraLabel(VrkMXFClipInfo& clip, const std::string& text) {
  if (IsAscii(text)) {
    clip.SetCameraLabel(text.c_str());
  } else {
    clip.SetCameraLabelW(Utf8ToUtf16(text).c_str());
  }
}

bool EndsNoCase(const std::string& text, const std::string& tail) {
  // Without this check a tail longer than the text would put the start iterator before the
  // beginning of the string.
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

// Strips spaces only. Ids are padded with spaces to a fixed length, so this lets FillEmptyIds
// treat an all-space id as empty.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The metadata updates a job and a destination share, over a clip.
void ApplyClipUpdates(const ClipMetadataUpdates& u, VrkMXFClipInfo& clip) {
  // An update that is not set leaves the clip's value alone, while one that is set to an empty
  // text still overwrites it.
  for (int i = 0; i < 5; ++i) {
    if (u.keywords[i]) SetKeyword(clip, i, *u.keywords[i]);
  }
  if (u.rating) clip.m_sRating = *u.rating;
  if (u.clipIdSource) clip.SetClipIdSrc(u.clipIdSource->c_str());
  if (u.cameraLabel) SetCameraLabel(clip, *u.cameraLabel);
  if (u.fillAndKeyId) clip.SetFillAndKeyId(u.fillAndKeyId->c_str());
  if (u.fillAndKeyType) clip.m_byFillAndKeyType = *u.fillAndKeyType;
}

// The destination's own values over the prepared clip information.
void ApplyDestinationOverrides(const QUORVANE_DESTINATION& dest, VrkMXFInfoEx& info, VrkMXFClipInfo& clip) {
  ApplyClipUpdates(dest.updates, clip);
  if (dest.updates.serialNumber) info.m_nSerialNumber = *dest.updates.serialNumber;
  if (dest.updates.userNumber) clip.m_byUserNumber = static_cast<uint8_t>(*dest.updates.userNumber);
  if (dest.updates.clipNumber) clip.m_wClipNumber = static_cast<uint16_t>(*dest.updates.clipNumber);
  if (dest.updates.camera) clip.m_cCamera = *dest.updates.camera;
}

// Collects the fragments under one new root in a fixed order: the clip's current XML, then the
// source's, the job's and the destination's. Keep that order, since it goes from the general to
// the specific.
std::string MergeOtherClipInfos(const std::string& current, const QUORVANE_JOB& job,
                                const QUORVANE_DESTINATION& dest) {
  xmlpp::Document doc;
  xmlpp::Element* root = doc.create_root_node("Other_Clip_Infos");
  for (const std::string* part :
       {&current, &job.source.otherClipInfosUtf8, &job.szJobV2_Dests_OtherClipInfos_UTF8,
        &dest.szJobV2_OtherClipInfos_UTF8}) {
    qvn::clipinfo::MergeXmlFragmentIntoNode(*part, root);
  }
  return root->write_to_string();
}

// The view a destination asks for decides whether it keeps every view.
void UpdateMultiViewState(const QUORVANE_DESTINATION& dest, const VrkMXFInfoEx& source, VrkMXFInfoEx& info,
                          uint32_t jobId) {
  // The type is taken from the source, while the counts changed below belong to the destination's
  // copy.
  const int32_t t = source.m_nVideoType;
  const int32_t s = dest.view3D;
  const int32_t v = dest.viewIndex;
  // Only -1 matters further down: it lets type 1 keep its views. The two error branches just log
  // and leave 0, so the destination is still processed. For type 1, view3D 2 with viewIndex 0
  // gives -1, but view3D 1 gives 1 and the clip is narrowed.
  int32_t r = 0;
  if (t != 1 && s != 2) {
    LOG4CXX_ERROR(CoreLog(), "[" << jobId << "]" << " invalid view selection "
                                << "You can't select a 3D view if the clip isn't 3D");
  } else if (t != 2 && v != 0) {
    LOG4CXX_ERROR(CoreLog(), "[" << jobId << "]" << " invalid view selection "
                                << "This clip contain only one view, you can only select the first one.");
  } else if (v == 1 && t == 2) {
    r = 1;
  } else if (s == 1 && t == 1) {
    r = 1;
  } else if (s == 2 && t == 1) {
    r = -1;
  } else {
    r = t == 4 ? -1 : 0;
  }
  // Type 2 is narrowed to one view whatever was selected, type 1 unless the result was -1. Other
  // types keep their layout.
  if (t == 2 || (t == 1 && r != -1)) {
    // The lower bound of 1 prevents a division by zero. With 4 videos at 2 per clip, the result is
    // 2 videos at 1 per clip.
    const int views = std::max<int>(1, info.m_byVideosPerClip);
    info.m_byNumberOfVideos = static_cast<uint8_t>(info.m_byNumberOfVideos / views);
    info.m_byVideosPerClip = 1;
    info.m_nVideoLayout = 0;
    info.m_nVideoType = 0;
  }
}

}  // namespace

// Guarantees that m_clipInfo holds a clip before InitDestsClipInfo copies it. Existing clips are
// left untouched.
void CQvnMetadataHandler::InsureFirstClip(QUORVANE_JOB* job) {
  if (m_clipInfo.GetClipInfoCount() != 0) return;
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " GetClipCount()=0 ---> creating a default VrkMXFClipInfo");
  VrkMXFClipInfo clip;
  clip.SetClipName("");
  clip.m_nShortIn = static_cast<int32_t>(_OvxShortIn);
  clip.m_nShortOut = static_cast<int32_t>(_OvxShortOut);
  clip.m_nOffsetTc = 0;
  // Ids remembered from an earlier pass over the same job go into the default clip, so the repeat
  // starts from the same UmID. An empty text or a zero length leaves the new clip's own value.
  if (!job->source.rememberedUmId.empty()) clip.SetUmId(job->source.rememberedUmId.c_str());
  if (job->source.rememberedVarIdLength > 0) {
    clip.SetVarId(job->source.rememberedVarId, job->source.rememberedVarIdLength, false);
  }
  m_clipInfo.AddClipInfo(clip);
}

// Picks the first name that is not empty: the job's update, the long name already in the
// information, then the stem of the source file. A path such as "in/News.mxf" gives "News". FTP
// sources ending in .CLP or .TRN, in any letter case, get no name from their path and may stay
// unnamed.
void CQvnMetadataHandler::InitClipNameFromSource(VrkMXFInfoEx& info, QUORVANE_JOB* job) {
  std::string name = job->updates.clipName.value_or("");
  if (name.empty()) name = info.GetLongClipName();
  const std::string& path = job->source.path.GetPath();
  const bool serverClip = path.rfind("ftp://", 0) == 0 && (EndsNoCase(path, ".CLP") || EndsNoCase(path, ".TRN"));
  if (name.empty() && !serverClip) name = qvn::limits::SourceFileStem(path);
  info.SetClipNameAndLongName(name);
}

// Gives the same new id to each id field that is empty or holds only spaces; fields with content
// are kept. The id must have at least 8 characters, because the VarID step reads 8 bytes from it.
void CQvnMetadataHandler::FillEmptyIds(VrkMXFInfoEx& info, const std::string& id, VrkMXFClipInfo& clip) {
  if (TrimRight(info.m_szMaterialId).empty()) info.SetMaterialId(id.c_str());
  if (TrimRight(clip.m_szUmId).empty()) clip.SetUmId(id.c_str());
  // The clamp keeps a length outside 0 to 32 from reaching the string constructor, where a
  // negative one would turn into a huge size.
  const std::string varId(reinterpret_cast<const char*>(clip.m_VarId),
                          static_cast<size_t>(std::clamp(clip.m_nVarIdLength, 0, 32)));
  // Going through c_str() ends the text at the first zero byte, so a narrow VarID starting with
  // zero or holding only spaces counts as blank. A UTF-16 VarID is judged by its length alone,
  // since zero bytes are normal in it.
  if (clip.m_nVarIdLength == 0 || (clip.m_bVarIdUtf16 == 0 && TrimRight(varId.c_str()).empty())) {
    clip.SetVarId(reinterpret_cast<const uint8_t*>(id.data()), 8, false);
  }
  if (TrimRight(clip.m_szClipIdSrc).empty()) clip.SetClipIdSrc(id.c_str());
}

// Prepares one set of clip information from the source and the job, hands it to every destination,
// then adapts each copy in turn. The done flag is set only at the very end, so a call that failed
// on the way can be repeated, while a call after a success returns false.
bool CQvnMetadataHandler::InitDestsClipInfo(QUORVANE_JOB* job) {
  if (job == nullptr) {
    LOG4CXX_FATAL(CoreLog(), "[" << "pJob is NULL " << "]");
    return false;
  }
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " COvxGbJobProcessor::InitDestsClipInfo()");
  if (m_destsInitialised) {
    LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " COvxGbJobProcessor::InitDestsClipInfo() already called ---> abort");
    return false;
  }
  InsureFirstClip(job);
  // Changes from here on go to this copy. m_clipInfo keeps the source's values, which the view
  // check and the AssetGUID lookup still read later.
  VrkMXFInfoEx prepared(m_clipInfo);
  VrkMXFClipInfo* clip = prepared.GetClipInfo();
  if (clip == nullptr) {
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " PCLIP is NULL ");
    return false;
  }
  const std::string id = Generate_Ovx_ID();
  if (id.empty()) {
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " Mxf ID Generator failed to generate ID !!!");
    FailForNoId(job);
    return false;
  }
  // Taken before the ids are recreated or filled, so that a destination in kKeepOriginal mode gets
  // the source's own material id, even a blank one.
  const std::string sourceMaterialId = prepared.m_szMaterialId;

  // Done once per job and before any id is replaced below. On a repeated pass the flag protects
  // the first values from being overwritten by later ones.
  if (!job->source.rememberedIds) {
    job->source.rememberedUmId = clip->m_szUmId;
    const int length = std::clamp(clip->m_nVarIdLength, 0, 32);
    std::copy(clip->m_VarId, clip->m_VarId + length, job->source.rememberedVarId);
    job->source.rememberedVarIdLength = length;
    job->source.rememberedVarIdWide = clip->m_bVarIdUtf16 != 0;
    job->source.rememberedIds = true;
  }

  if (job->IdsMustBeRecreated()) {
    LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Detected a job where IDs have to be recreated ---> will use new ID ["
                               << id << "]");
    prepared.SetMaterialId(id.c_str());
    if (job->IsTrainBackup()) {
      // The old UmID and clip name are saved in other fields and must be read before SetUmId
      // replaces the UmID. The temporary strings keep the setters from reading out of the clip
      // they are changing.
      clip->SetClipIdSrc(std::string(clip->m_szUmId).c_str());
      clip->SetCameraLabel(std::string(clip->m_szClipName).c_str());
    }
    clip->SetUmId(id.c_str());
    clip->SetVarId(reinterpret_cast<const uint8_t*>(id.data()), 8, false);
  }
  FillEmptyIds(prepared, id, *clip);

  // Ids given by the job are applied last and so win over recreated and filled ones. An empty text
  // counts as not given. UmID and material id are brought to 8 characters: "AB" becomes "AB" and
  // six spaces.
  if (job->updates.umId && !job->updates.umId->empty()) clip->SetUmId(PadOrCut(*job->updates.umId, 8).c_str());
  if (job->updates.varId && !job->updates.varId->empty()) qvn::limits::SetVarIdText(*clip, *job->updates.varId);
  if (job->updates.materialId && !job->updates.materialId->empty()) {
    prepared.SetMaterialId(PadOrCut(*job->updates.materialId, 8).c_str());
  }
  ApplyClipUpdates(job->updates, *clip);
  if (job->updates.ovxSerialNb) prepared.m_nSerialNumber = *job->updates.ovxSerialNb;
  if (job->updates.ovxUserNb) clip->m_byUserNumber = static_cast<uint8_t>(*job->updates.ovxUserNb);

  InitClipNameFromSource(prepared, job);
  // Every destination starts from the same prepared information, which the loop below reads back
  // and adapts.
  for (QUORVANE_DESTINATION& dest : job->Dests) dest.metadataHandler.SetClipInfo(prepared);

  // One UUID for the whole job, so destinations that need a new AssetGUID in kKeep mode share it.
  const std::string jobGuid = VrkMXFInfoEx::MakeUuidString();
  // Holds the first destination once it is complete, as the model for the kSameAsFirst modes. It
  // is still empty while that first destination is processed, so there those modes change nothing.
  std::optional<VrkMXFInfoEx> first;
  for (QUORVANE_DESTINATION& dest : job->Dests) {
    VrkMXFInfoEx info;
    if (!dest.CopyDestMetadata(info)) {
      LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " Can't read clipinfoptr");
      return false;
    }
    const VrkMXFInfoEx* firstInfo = first ? &*first : nullptr;
    if (!InitDestMaterialId(sourceMaterialId, dest, info, job, firstInfo)) return false;
    VrkMXFClipInfo* destClip = info.GetClipInfo();
    // The clearing comes before the destination's overrides and the XML merge, so that what those
    // supply survives it. The ids are not cleared.
    if (job->source.hasNoMetadata) {
      info.SetClipNameAndLongName("");
      for (int i = 0; i < 5; ++i) destClip->SetKeyword(i, "");
      destClip->m_sRating = 0;
      info.m_szOtherClipInfosXml.clear();
    }
    ApplyDestinationOverrides(dest, info, *destClip);
    // With no fragment to add, the XML text stays exactly as it was instead of being rebuilt under
    // a new root.
    if (!job->source.otherClipInfosUtf8.empty() || !job->szJobV2_Dests_OtherClipInfos_UTF8.empty() ||
        !dest.szJobV2_OtherClipInfos_UTF8.empty()) {
      info.m_szOtherClipInfosXml = MergeOtherClipInfos(info.m_szOtherClipInfosXml, *job, dest);
    }
    VrkMXFInfoEx::ProcessOther_Clip_Infos(info);
    std::string name = info.GetLongClipName();
    // Brings the job's name back when the destination has none, for example after the clearing
    // above.
    if (name.empty() && job->updates.clipName) name = *job->updates.clipName;
    info.SetClipNameAndLongName(name);
    // This fails only when no new id could be generated. The destination keeps what was set so
    // far, and the job status already carries the error.
    if (!InitDestIds(firstInfo, dest, info, job, jobGuid)) {
      dest.metadataHandler.SetClipInfo(info);
      return false;
    }
    UpdateMultiViewState(dest, m_clipInfo, info, m_jobId);
    dest.metadataHandler.SetClipInfo(info);
    if (!first) first = info;
  }
  m_destsInitialised = true;
  return true;
}

// Uses the long clip name stored in each destination as the format pattern and replaces it with
// the result. A second call would therefore take the formatted name as its pattern. Destinations
// whose metadata cannot be copied are skipped.
void CQvnMetadataHandler::FormatDestinationPaths(QUORVANE_JOB* job) {
  for (QUORVANE_DESTINATION& dest : job->Dests) {
    VrkMXFInfoEx info;
    if (!dest.CopyDestMetadata(info)) continue;
    std::string name;
    {
      // The adapters read the job and this copy; none may outlive them.
      qvn::jobmodel::JobIoJob view(*job);
      qvn::jobmodel::JobIoClipInformation clip(info);
      name = qvn::jobio::CGenericStringFormater::FormatString(&clip, 2, &view, info.GetLongClipName());
    }
    info.SetClipNameAndLongName(name);
    dest.metadataHandler.SetClipInfo(info);
  }
}

// Handles metadata text that could not be parsed: it dumps the text to a file if a logs folder is
// configured, logs it, sets the status and returns false in every case.
bool CQvnMetadataHandler::InstanciateCXml(const std::string& xml, XStatusHolder& status) {
  const VrkMXFClipInfo* clip = m_clipInfo.GetClipInfo();
  std::string name;
  // The id comes from outside: only a plain file name inside the dump folder.
  for (char c : std::string(clip != nullptr ? clip->m_szUmId : "")) {
    // Dropping every other character removes separators and dots, so "A/B.1" becomes "AB1". If
    // nothing remains, the fixed name below is used.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') name += c;
  }
  if (name.empty()) name = "louthID";
  if (m_options.logsFolder) {
    const std::filesystem::path folder = qvn::platform::MapWindowsPath(m_options.logsFolder()) / "XmlDump";
    std::error_code ec;
    // The error code overload does not throw when the folder cannot be created. The stream then
    // fails to open and the write has no effect, so the status is still set.
    std::filesystem::create_directories(folder, ec);
    std::ofstream out(folder / (name + ".xml"), std::ios::binary | std::ios::trunc);
    // The extra byte is the terminating zero of the string, which ends up in the file as well.
    out.write(xml.c_str(), static_cast<std::streamsize>(xml.size() + 1));
  }
  LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << " Parse XmlMetadata FAILED !! [" << xml << "]");
  status.SetCode(static_cast<XStatusCode>(XStatus_MetadataNotReadable));
  return false;
}
