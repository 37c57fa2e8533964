// Identifiers of the clips a job writes: material id, UmID, VarID and the
// AssetGUID of the free metadata block.
#include <log4cxx/logger.h>

#include <memory>
#include <mutex>
#include <thread>

#include "jobs/metadata/QvnMetadataHandler.h"
#include "mediavocab/clipinfo/NameConversions.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "jobs/metadata/limits/IdTexts.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using VrkTbx::Log::CoreLog;

constexpr const char* kNoIdText = " Mxf ID Generator failed to generate ID !!!";

// Why the machine's generator last failed on this thread, naming the
// installation value to set ("" when it did not say).
thread_local std::string t_idFailure;

// The generator is created on the first call and kept for the life of the process. The buffer
// takes 8 characters and a terminating zero; if nothing is written to it, the id comes back empty,
// which Generate_Ovx_ID treats as a failed attempt.
uint32_t MachineId(std::string& id) {
  static auto* generator = new VrkMXFIdGen();
  char text[9] = {};
  const uint32_t code = generator->GenerateId(text, t_idFailure);
  id = text;
  return code;
}

// Serves logging only. A code not listed here, success included, gives a null pointer and so no
// error line.
const char* IdErrorText(uint32_t code) {
  switch (code) {
    case 0x84000007u: return "VRKMXFERR_NOT_SUPPORTED";
    case 0x84000008u: return "VRKMXFERR_INVALID_PARAMETER";
    case 0x8400001Bu: return "VRKMXFERR_REGISTRY_ACCESS_FAILED";
    case 0x8400001Cu: return "VRKMXFERR_MUTEX_ACCESS_FAILED";
    case 0x8400001Eu: return "VRKMXFERR_INVALID_SERIAL_NUMBER";
    case 0x84000021u: return "VRKMXFERR_SECURITY_ACCESS_FAILED";
    default: return nullptr;
  }
}

// One numbering for the material id, UmID, VarID and AssetGUID settings. Each switch handles its
// own subset, and a value it does not know leaves the id as prepared; kFileName, for instance, has
// an effect for the VarID only.
enum IdMode : int32_t { kKeep = 0, kCreateNew = 1, kKeepOriginal = 2, kOverwrite = 3, kSameAsFirst = 4, kFileName = 5 };

// True when neither end of the job's range is set: a field count of -1 together with a null date
// means no mark. A single mark is enough to make it a partial clip.
bool WholeClip(QUORVANE_JOB* job) {
  return job->ProtectIn().GetFieldCount() == -1 && job->ProtectOut().GetFieldCount() == -1 &&
         job->ProtectIn().Date().IsNull() && job->ProtectOut().Date().IsNull();
}

}  // namespace

void CQvnMetadataHandler::WaitFor(std::chrono::milliseconds wait) const {
  // A sleeper supplied in the options replaces the real wait.
  if (m_options.sleeper) {
    m_options.sleeper(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

// Reads the thread's last failure text, so it has to run on the thread that called Generate_Ovx_ID
// and before the next call clears that text.
void CQvnMetadataHandler::FailForNoId(QUORVANE_JOB* job) {
  job->xStatus.SetCode(static_cast<XStatusCode>(XStatus_InvalidClip));
  if (!t_idFailure.empty()) job->xStatus.AppendMessage("Mxf ID Generator: " + t_idFailure);
}

// Makes up to five attempts, 500 ms apart, which adds at most four waits or two seconds. An id
// that is not empty ends the loop, whatever code came with it; the code only decides what is
// logged. An empty result means that all attempts failed, and callers must check for it.
std::string CQvnMetadataHandler::Generate_Ovx_ID() {
  const IdSource& source = m_options.ids;
  // Keeps the reason of an earlier failure out of this call's messages.
  t_idFailure.clear();
  for (int attempt = 1; attempt <= 5; ++attempt) {
    std::string id;
    const uint32_t code = source ? source(id) : MachineId(id);
    if (const char* text = IdErrorText(code)) {
      LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << "VrkMXFIdGen returned following error: " << text
                                  << (t_idFailure.empty() ? "" : ": ") << t_idFailure);
    }
    if (!id.empty()) return id;
    LOG4CXX_WARN(CoreLog(), "[" << m_jobId << "]" << " WARNING - Mxf ID Generator returned NULL ID !!!");
    if (attempt == 5) break;
    WaitFor(std::chrono::milliseconds(500));
  }
  LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << kNoIdText);
  return "";
}

// Applies the destination's material id mode to its copy of the information. It returns false only
// when a new id was needed and none could be generated; the job status is then already set.
bool CQvnMetadataHandler::InitDestMaterialId(const std::string& sourceMaterialId, QUORVANE_DESTINATION& dest,
                                             VrkMXFInfoEx& info, QUORVANE_JOB* job, const VrkMXFInfoEx* firstDest) {
  switch (dest.materialIdSetting.mode) {
    case kCreateNew: {
      const std::string id = Generate_Ovx_ID();
      if (id.empty()) {
        LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << kNoIdText);
        FailForNoId(job);
        return false;
      }
      info.SetMaterialId(id.c_str());
      break;
    }
    case kKeepOriginal:
      // This is the id the source came with, not the one recreated or filled in for the job.
      info.SetMaterialId(sourceMaterialId.c_str());
      break;
    case kOverwrite:
      // Overwriting with an empty value leaves the prepared id in place.
      if (!dest.materialIdSetting.value.empty()) {
        info.SetMaterialId(qvn::limits::PadOrCut(dest.materialIdSetting.value, 8).c_str());
      }
      break;
    case kSameAsFirst:
      // For the first destination there is no model yet, so it keeps its prepared id.
      if (firstDest != nullptr) info.SetMaterialId(firstDest->m_szMaterialId);
      break;
    default:
      break;
  }
  return true;
}

// Sets the UmID, the VarID and the AssetGUID in that order. A missing new id stops it with false,
// whereas an AssetGUID that cannot be written does not count as a failure.
bool CQvnMetadataHandler::InitDestIds(const VrkMXFInfoEx* firstDest, QUORVANE_DESTINATION& dest, VrkMXFInfoEx& info,
                                      QUORVANE_JOB* job, const std::string& jobGuid) {
  VrkMXFClipInfo* clip = info.GetClipInfo();
  const VrkMXFClipInfo* firstClip = firstDest != nullptr ? firstDest->GetClipInfo() : nullptr;
  // Shared by the UmID and VarID modes, each of which asks for an id of its own. On failure it
  // records the error in the job, so the callers only have to return.
  const auto newId = [&](std::string& id) {
    id = Generate_Ovx_ID();
    if (!id.empty()) return true;
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << kNoIdText);
    FailForNoId(job);
    return false;
  };

  if (clip != nullptr) {
    std::string id;
    switch (dest.umidSetting.mode) {
      case kCreateNew:
        if (!newId(id)) return false;
        clip->SetUmId(id.c_str());
        break;
      case kKeepOriginal:
        // The remembered value dates from before the job recreated any ids, so this restores the
        // source's UmID even then.
        clip->SetUmId(job->source.rememberedUmId.c_str());
        break;
      case kOverwrite:
        if (!dest.umidSetting.value.empty()) clip->SetUmId(qvn::limits::PadOrCut(dest.umidSetting.value, 8).c_str());
        break;
      case kSameAsFirst:
        if (firstClip != nullptr) clip->SetUmId(firstClip->m_szUmId);
        break;
      default:
        break;
    }

    switch (dest.varIdSetting.mode) {
      case kCreateNew:
        if (!newId(id)) return false;
        // Exactly 8 bytes are read, so a generated id must not be shorter.
        clip->SetVarId(reinterpret_cast<const uint8_t*>(id.data()), 8, false);
        break;
      case kKeepOriginal:
        clip->SetVarId(job->source.rememberedVarId, job->source.rememberedVarIdLength, job->source.rememberedVarIdWide);
        break;
      case kSameAsFirst:
        if (firstClip != nullptr) {
          clip->SetVarId(firstClip->m_VarId, firstClip->m_nVarIdLength, firstClip->m_bVarIdUtf16 != 0);
        }
        break;
      case kFileName:
      case kOverwrite: {
        std::string value = dest.varIdSetting.value;
        // The file name mode differs from overwriting only in where the text comes from. Unlike
        // the UmID, the VarID is not padded to 8 characters here, and an empty text leaves it
        // unchanged.
        if (dest.varIdSetting.mode == kFileName) value = qvn::limits::SourceFileStem(job->source.path.GetPath());
        if (!value.empty()) qvn::limits::SetVarIdText(*clip, value);
        break;
      }
      default:
        break;
    }
  }
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Dest IDs: Material_ID=[" << info.m_szMaterialId << "] UmID=["
                             << (clip != nullptr ? clip->m_szUmId : "") << "]");

  const std::string existing = info.GetAssetGUID();
  std::string guid;
  bool write = false;
  switch (dest.assetGuidSetting.mode) {
    case kKeep:
      // An existing AssetGUID is kept only if the job takes the whole clip. A partial clip, or one
      // without a GUID, gets the job's GUID, the same for all destinations in this mode.
      if (existing.empty() || !WholeClip(job)) {
        guid = jobGuid;
        write = true;
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID_mode=createNew ---> AssetGUID=" << guid);
      }
      break;
    case kKeepOriginal:
      if (!existing.empty()) {
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID_mode=keepOriginal ---> AssetGUID=" << existing);
        // Leaves the switch with nothing to write. Without an original, control runs on into
        // kCreateNew, which makes a UUID for this destination alone.
        break;
      }
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]"
                                 << " AssetGUID_mode=keepOriginal and NO original available ---> createNew");
      [[fallthrough]];
    case kCreateNew:
      guid = VrkMXFInfoEx::MakeUuidString();
      write = true;
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID_mode=createNew ---> AssetGUID=" << guid);
      break;
    case kOverwrite:
      // The value may be empty. UpdateAssetGUIDInVrkMetadatas then keeps a GUID that is already in
      // the XML, or finds or creates one if there is none. The same holds when the first
      // destination's GUID is empty.
      guid = dest.assetGuidSetting.value;
      write = true;
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID_mode=overwrite ---> AssetGUID=" << guid);
      break;
    case kSameAsFirst:
      if (firstDest != nullptr) {
        guid = firstDest->GetAssetGUID();
        write = true;
        LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID_mode=sameAsFirstDest ---> AssetGUID=" << guid);
      }
      break;
    default:
      break;
  }
  if (write) {
    MSXMLWrapper2::CXml doc;
    bool ready = false;
    if (info.m_szOtherClipInfosXml.empty()) {
      // The steps are chained so that the root is created only after the document and its XML
      // declaration have succeeded.
      ready = doc.CreateDocument() && doc.AddProcessingInstruction("xml", "version=\"1.0\"") &&
              !doc.CreateRootNode("Other_Clip_Infos")->IsNull();
    } else {
      // A text that does not parse is kept as it was.
      ready = doc.LoadXml(info.m_szOtherClipInfosXml.c_str());
    }
    MSXMLWrapper2::CXmlNodePtr root = ready ? doc.GetRootNode() : nullptr;
    if (root && !root->IsNull()) {
      auto* element = dynamic_cast<xmlpp::Element*>(root->node);
      // The text is replaced only after a successful update, so any failure leaves the previous
      // XML in place.
      if (element != nullptr && UpdateAssetGUIDInVrkMetadatas(guid, element)) {
        info.m_szOtherClipInfosXml = doc.parser->document->write_to_string_formatted();
      }
    }
  }
  LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " dest->GetClipInfoPtr()->GetAssetGUID()--->[" << info.GetAssetGUID()
                             << "]");
  return true;
}

// Finds or creates the AssetGUID element and returns true only if its text was set. InitDestIds
// relies on this to decide whether to write the XML back. An exception also ends in false, which
// discards a half-changed tree.
bool CQvnMetadataHandler::UpdateAssetGUIDInVrkMetadatas(const std::string& guid, xmlpp::Element* root) {
  try {
    if (root == nullptr) return false;
    xmlpp::Element* container = nullptr;
    // The container is looked for in this order: the root itself, its first Other_Clip_Infos
    // child, then a Halvorin_Clip_Infos element. One is created only if all three are missing.
    if (root->name == "Other_Clip_Infos") {
      container = root;
    } else {
      xmlpp::NodeList children = root->get_children("Other_Clip_Infos");
      if (!children.empty()) container = dynamic_cast<xmlpp::Element*>(children.front());
    }
    if (container == nullptr) container = dynamic_cast<xmlpp::Element*>(root->find_first("//Halvorin_Clip_Infos"));
    if (container == nullptr) {
      container = root->add_child("Other_Clip_Infos");
      LOG4CXX_TRACE(CoreLog(), "[" << m_jobId << "]" << " Created Other_Clip_Infos");
    }
    xmlpp::NodeList found = container->get_children("AssetGUID");
    // With several AssetGUID elements only the first is used; the others stay as they are.
    xmlpp::Element* asset =
        found.empty() ? container->add_child("AssetGUID") : dynamic_cast<xmlpp::Element*>(found.front());
    if (asset == nullptr) return false;
    const bool hasText = asset->has_child_text() && !asset->get_child_text()->name.empty();
    if (!hasText && guid.empty()) {
      std::string value;
      // With neither a text nor a GUID given, the value comes from the handler's own clip
      // information, not from the destination's copy. A new UUID is the last resort.
      if (auto doc = CVrkXmlSerializer::Serialize(m_clipInfo, "Quorvane v3.2.7.119", -1)) {
        if (xmlpp::Node* n = doc->find_first("/Vrk_Metadatas/Clips_Infos/Clip//AssetGUID")) {
          if (auto* e = dynamic_cast<xmlpp::Element*>(n); e != nullptr && e->has_child_text()) {
            value = e->get_child_text()->name;
          }
        }
      }
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " Found AssetGUID [" << value << "]");
      if (value.empty()) value = VrkMXFInfoEx::MakeUuidString();
      asset->set_child_text(value);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID set to [" << value << "]");
      return true;
    }
    // A given GUID replaces whatever text the element had.
    if (!guid.empty()) {
      asset->set_child_text(guid);
      LOG4CXX_INFO(CoreLog(), "[" << m_jobId << "]" << " AssetGUID set to [" << guid << "]");
      return true;
    }
    // Reached when the element has a text and no GUID was given: the text stays, and the caller
    // has nothing to write back.
    return false;
  } catch (const std::exception&) {
    LOG4CXX_ERROR(CoreLog(), "[" << m_jobId << "]" << "Exception caught while updating xmlDoc");
    return false;
  }
}
