#include <boost/lexical_cast.hpp>

#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/RequestLogContext.h"
#include "services/RequestText.h"
#include "services/WrapperProfile.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace jobsv2 {

namespace {

template <class T>
std::string Serialise(const char* root, const T& object) {
  RequestLogContext context;
  std::string text;
  LogRequestXml(root, object, context, text);
  return text;
}

// The text of a selected node, or nothing when the query finds none.
std::optional<std::string> Query(MSXMLWrapper2::CXml& xml, const std::string& xpath) {
  auto node = xml.SelectSingleNode(xpath);
  if (!node || node->IsNull()) return std::nullopt;
  return node->GetText("");
}

// Fill and key types other than fill (1) and key (2) mean none.
uint8_t FillAndKeyType(int code) { return code == 1 || code == 2 ? static_cast<uint8_t>(code) : 0; }

void MergeElement(std::string& target, const std::string& element) {
  MergeOtherClipInfoChildren(target, std::string("<Other_Clip_Infos>") + element + "</Other_Clip_Infos>");
}

void ProcessMetadataPath(QUORVANE_JOB& job, const job::entities__MetadataSourcePath& path) {
  if (!IsUtf8ConvertibleToAnsi(path.location))
    Fail(XStatus_InvalidRequestValue, "SourceMediaFile/MetadataSourcePath", " is not in local charset");
  std::string location = path.location;
  ToLocalText(&location);
  if (!location.empty()) job.source.xmlMetadataPath = CSourceFile(RequestFilePath(location, "SourceMediaFile/MetadataSourcePath"));
  if (!path.umId.empty()) job.source.umId = path.umId;
}

void ProcessFullMetadata(QUORVANE_JOB& job, const job::entities__MetadataSource& source) {
  if (!source.umId.empty()) job.source.umId = source.umId;
  const job::vrkmeta__Vrk_USCOREMetadatasType* doc = source.Vrk_USCOREMetadatas;
  if (doc == nullptr) return;
  const auto* clips = doc->Clips_USCOREInfos;
  const bool clipInfos = clips && !clips->Clip.empty() && clips->Clip.front() &&
                         clips->Clip.front()->Tarro_USCOREClip_USCOREInfos;
  if (doc->General_USCOREInfos || clipInfos) {
    std::string text = Serialise("Vrk_Metadatas", *doc);
    if (!text.empty()) {
      ReplaceAll("<vrkmeta:", text, "<");
      ReplaceAll("</vrkmeta:", text, "</");
      for (const char* needed : {"Ovx_Offset_TC>", "Ovx_IN>", "Ovx_OUT>", "Ovx_Short_IN>", "Ovx_Short_OUT>",
                                 "Ovx_TC_System>", "Ovx_Video_Codec>"}) {
        if (text.find(needed) == std::string::npos) {
          std::string name(needed);
          name.pop_back();
          Fail(XStatus_MissingRequestElement, name + " in Vrk_Metadatas");
        }
      }
      VrkMXFInfoEx info = job.metaDataHandler.GetClipInfo();
      if (VrkMXFInfoEx::LoadFromVrkMetadatasXMLString(source.umId.empty() ? -1 : 0, source.umId, text, info))
        job.metaDataHandler.SetClipInfo(info);
    }
  }
  if (clips == nullptr) return;
  if (clips->Clip.size() != 1 || clips->Clip.front() == nullptr)
    Fail(XStatus_InvalidRequestValue, "SourceMediaFile/MetadataSource/Vrk_Metadatas");
  if (const auto* other = clips->Clip.front()->Other_USCOREClip_USCOREInfos) {
    std::string text = Serialise("Other_Clip_Infos", *other);
    if (text.empty()) return;
    text = PrepareXmlFragment("vrkmeta", kXsiNamespace, text, true);
    MSXMLWrapper2::CXml xml;
    if (!xml.LoadXml(text.c_str())) Fail(XStatus_InvalidRequestValue, "SourceMediaFile/MetadataSource", " invalid xml");
    job.source.otherClipInfosUtf8 = xml.parser->document->write_to_string_formatted();
  }
}

void ProcessPartialMetadata(QUORVANE_JOB& job, const job::entities__MetadataSourcePartial& partial,
                            QUORVANE_DESTINATION* templ) {
  if (job.jobType != QvnJobType::kGrabField)
    Fail(XStatus_UpdateNotAllowed, "SourceMediaFile/MetadataSourcePartial", "  is only supported for grab");
  if (partial.__any.size() != 1 || partial.__any.front() == nullptr || *partial.__any.front() == '\0')
    Fail(XStatus_InvalidRequestValue, "SourceMediaFile/MetadataSourcePartial", " invalid content");
  // The literal element may use prefixes declared further up the request.
  const std::string text = StripXmlNamespaces(partial.__any.front());
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(text.c_str()))
    Fail(XStatus_InvalidRequestValue, "SourceMediaFile/MetadataSourcePartial invalid xml");
  const std::string tarro = "//Clips_Infos/Clip/Tarro_Clip_Infos/";
  std::string& other = job.source.otherClipInfosUtf8;
  if (auto name = Query(xml, tarro + "Ovx_ClipName")) {
    job.updates.clipName = *name;
    MergeOtherClipInfoChildren(other, "<Other_Clip_Infos><LongClipName>" + XmlEscapeText(*name) +
                                          "</LongClipName></Other_Clip_Infos>");
  }
  if (templ) {
    if (auto v = Query(xml, tarro + "Ovx_UmID")) templ->umidSetting = {3, *v};
    if (auto v = Query(xml, tarro + "Ovx_VarID")) templ->varIdSetting = {3, TrimCopy(*v)};
    if (auto v = Query(xml, tarro + "Ovx_Clip_Material_ID")) templ->materialIdSetting = {3, *v};
  }
  for (int i = 0; i < 5; ++i) {
    if (auto v = Query(xml, tarro + "Ovx_Keyword_" + std::to_string(i + 1))) job.updates.keywords[i] = *v;
  }
  std::string keywords = "<Keywords>";
  for (const auto& k : job.updates.keywords) {
    if (k) keywords += "<Keyword>" + XmlEscapeText(*k) + "</Keyword>";
  }
  keywords += "</Keywords>";
  MergeOtherClipInfoChildren(other, "<Other_Clip_Infos>" + keywords + "</Other_Clip_Infos>");
  for (int i = 0; i < 5; ++i) {
    if (auto v = Query(xml, "//Clips_Infos/Clip/Other_Clip_Infos/Keywords/Keyword[" + std::to_string(i + 1) + "]"))
      job.updates.keywords[i] = *v;
  }
  // Numbers that do not parse are the numeric-field refusal.
  if (auto v = Query(xml, tarro + "Ovx_Rating")) job.updates.rating = boost::lexical_cast<int16_t>(*v);
  if (auto v = Query(xml, tarro + "Ovx_FillAndKey")) job.updates.fillAndKeyId = *v;
  if (auto v = Query(xml, tarro + "Ovx_FillAndKey_Type"))
    job.updates.fillAndKeyType = FillAndKeyType(boost::lexical_cast<int>(*v));
  if (auto v = Query(xml, tarro + "Ovx_SerialNumber")) job.updates.ovxSerialNb = boost::lexical_cast<int32_t>(*v);
  if (auto v = Query(xml, tarro + "Ovx_UserNb")) job.updates.ovxUserNb = boost::lexical_cast<int32_t>(*v);
  if (auto node = xml.SelectSingleNode("//Clips_Infos/Clip/Other_Clip_Infos"); node && !node->IsNull())
    other = node->GetXml();
}

}  // namespace

void COvxGbSOAPParser::ProcessGenericMetadata(const job::entities__GenericMetadata* metadata,
                                              QUORVANE_DESTINATION& dest, std::string* otherClipInfos) {
  if (metadata == nullptr || otherClipInfos == nullptr) return;
  std::string& target = *otherClipInfos;
  if (metadata->FreeMetadata && !metadata->FreeMetadata->__any.empty()) {
    std::string free = "<Other_Clip_Infos>";
    for (const char* element : metadata->FreeMetadata->__any) free += element ? element : "";
    free += "</Other_Clip_Infos>";
    // The literal elements may use prefixes declared further up the request.
    free = StripXmlNamespaces(free);
    MSXMLWrapper2::CXml xml;
    if (xml.LoadXml(free.c_str())) {
      auto children = xml.GetRootNode()->GetChildNodes();
      for (size_t i = 0; i < children->GetLength(); ++i) {
        if (children->GetItem(i)->GetNodeName() == "Other_Clip_Infos")
          Fail(XStatus_InvalidRequestValue, "FreeMetaData", "FreeMetadata can't contain Other_Clip_Infos as child");
      }
    }
    MergeOtherClipInfoChildren(target, free);
  }
  if (metadata->ClipName)
    MergeElement(target, "<LongClipName>" + XmlEscapeText(TrimCopy(*metadata->ClipName)) + "</LongClipName>");
  if (metadata->Keywords) {
    std::string keywords = "<Keywords>";
    size_t n = 0;
    for (const job::vrkmeta__KeywordType* keyword : metadata->Keywords->Keyword) {
      if (keyword == nullptr) continue;
      if (n == 5) break;
      dest.updates.keywords[n++] = keyword->__item;
      const char* type = keyword->Type == job::vrktyp__TypeOfKeyword__Participant ? "Participant" : "Keyword";
      keywords += std::string("<Keyword Type =\"") + type + "\">" + XmlEscapeText(keyword->__item) + "</Keyword>";
    }
    MergeElement(target, keywords + "</Keywords>");
  }
  if (metadata->SourceName) dest.updates.cameraLabel = *metadata->SourceName;
  if (metadata->SourceId) dest.updates.clipIdSource = *metadata->SourceId;
  if (metadata->FillAndKey) dest.updates.fillAndKeyId = *metadata->FillAndKey;
  // Numbers that do not parse are the numeric-field refusal.
  if (metadata->Interest) dest.updates.rating = boost::lexical_cast<int16_t>(*metadata->Interest);
  if (metadata->FillAndKeyType) dest.updates.fillAndKeyType = FillAndKeyType(*metadata->FillAndKeyType);
  if (metadata->FillAndKeyGUID)
    MergeElement(target, "<FillAndKeyGUID>" + XmlEscapeText(*metadata->FillAndKeyGUID) + "</FillAndKeyGUID>");
  if (metadata->Owner) MergeElement(target, "<Owner>" + XmlEscapeText(*metadata->Owner) + "</Owner>");
  if (metadata->SerialNumber) dest.updates.serialNumber = boost::lexical_cast<int32_t>(*metadata->SerialNumber);
  if (metadata->UserNumber) dest.updates.userNumber = boost::lexical_cast<int32_t>(*metadata->UserNumber);
}

void COvxGbSOAPParser::ProcessMetadataSource(QUORVANE_JOB& job, const job::entities__MetadataAbstract* metadata,
                                             QUORVANE_DESTINATION* templ) {
  if (metadata == nullptr) return;
  switch (metadata->soap_type()) {
    case SOAP_TYPE_job_entities__MetadataNone:
      job.source.hasNoMetadata = true;
      break;
    case SOAP_TYPE_job_entities__MetadataSource: {
      const auto* source = dynamic_cast<const job::entities__MetadataSource*>(metadata);
      if (source == nullptr) Fail(XStatus_TypeConversionFailed, "SourceMediaFile/MetadataSource");
      ProcessFullMetadata(job, *source);
      break;
    }
    case SOAP_TYPE_job_entities__MetadataSourcePartial: {
      const auto* partial = dynamic_cast<const job::entities__MetadataSourcePartial*>(metadata);
      if (partial == nullptr) Fail(XStatus_TypeConversionFailed, "SourceMediaFile/MetadataSourcePartial");
      ProcessPartialMetadata(job, *partial, templ);
      break;
    }
    case SOAP_TYPE_job_entities__MetadataSourcePath: {
      const auto* path = dynamic_cast<const job::entities__MetadataSourcePath*>(metadata);
      if (path == nullptr) Fail(XStatus_TypeConversionFailed, "SourceMediaFile/MetadataSourcePath");
      ProcessMetadataPath(job, *path);
      break;
    }
    case SOAP_TYPE_job_entities__MetadataSourceCustom: {
      const auto* custom = dynamic_cast<const job::entities__MetadataSourceCustom*>(metadata);
      if (custom && custom->MetadataSourcePath) ProcessMetadataPath(job, *custom->MetadataSourcePath);
      break;
    }
    default:
      break;
  }
}

}  // namespace jobsv2
