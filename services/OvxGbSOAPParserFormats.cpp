#include <log4cxx/logger.h>

#include <cctype>
#include <stdexcept>
#include <utility>

#include "jobs/handler/EncoderProfile.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/OvxGbSOAPParser.h"
#include "services/ParsingError.h"
#include "services/RequestText.h"
#include "services/WrapperProfile.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace jobsv2 {

namespace {

using VrkTbx::Log::SoapLog;

// Source codec numbers by original codec value, in enumeration order.
constexpr int kSourceCodecIds[42] = {
    1,   4,   4,   4,   4,   1,   1,   5,   5,   5,  4,   4,   4,   6,   6,   6,   20,  21,  9,   8,   13,
    11,  31,  32,  50,  51,  52,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115,
};

// A profile element that holds anything but white space.
bool HasDocument(const char* any) {
  if (any == nullptr) return false;
  for (; *any != '\0'; ++any) {
    if (!std::isspace(static_cast<unsigned char>(*any))) return true;
  }
  return false;
}

// Profiles embedded in a larger text carry no XML declaration of their own.
std::string EmbeddedProfile(const char* any) {
  std::string text = StripXmlNamespaces(any);
  if (text.rfind("<?xml", 0) == 0) {
    const size_t end = text.find("?>");
    text.erase(0, end == std::string::npos ? text.size() : end + 2);
    text.erase(0, text.find_first_not_of(" \t\r\n") == std::string::npos ? text.size()
                                                                          : text.find_first_not_of(" \t\r\n"));
  }
  return text;
}

}  // namespace

int COvxGbSOAPParser::CodecMappingSourceCodecId(int originalCodec) {
  if (originalCodec < 0 || originalCodec > 41) return -1;
  return kSourceCodecIds[originalCodec];
}

void COvxGbSOAPParser::ProcessTransferDestinationFileFormat(QUORVANE_DESTINATION& out, QUORVANE_JOB& job,
                                                            const job::entities__DestFile& dest,
                                                            std::string& selectiveTargets,
                                                            const qvn::SettingsSnapshot& settings) {
  const job::entities__FormatFile* format = dest.Format;
  if (format == nullptr) Fail(XStatus_MissingRequestElement, "DestFile/FormatFile");
  // The generated classes have no subclasses: the type tells the class.
  switch (format->soap_type()) {
    case SOAP_TYPE_job_entities__FormatFileEncoderProfile:
      ProcessTransferDestinationFileEncoderProfile(out, format, settings);
      // An EDL backup that backs nothing up has nothing to transcode.
      out.SetTranscoding(!(job.jobType == QvnJobType::kEdlBackup && job.edlBackupMode == 3));
      break;
    case SOAP_TYPE_job_entities__FormatFileEncoderProfileCollection:
      ProcessTransferDestinationFileCodecMapping(selectiveTargets, format);
      break;
    case SOAP_TYPE_job_entities__FormatFileSameAsSource:
      out.SetTranscoding(false);
      out.fileSettings.targetFormat = qvn::media::WrapperType::kNone;
      break;
    case SOAP_TYPE_job_entities__FormatFileWrapperProfile:
      ProcessTransferDestinationFileWrapperProfile(out, format);
      out.SetTranscoding(false);
      if (job.source.code == kSourceCodeGraphicalSequence)
        Fail(XStatus_MissingRequestElement, "Dest/Format/FormatClipEncoderProfile");
      break;
    default:
      Fail(XStatus_UnsupportedRequestType, "DestFile/FormatFile");
  }
}

void COvxGbSOAPParser::ProcessTransferDestinationFileEncoderProfile(QUORVANE_DESTINATION& out,
                                                                    const job::entities__FormatFile* format,
                                                                    const qvn::SettingsSnapshot& settings) {
  const auto* profile = dynamic_cast<const job::entities__FormatFileEncoderProfile*>(format);
  if (profile == nullptr) Fail(XStatus_TypeConversionFailed, "DestFile/FormatFile");
  if (!HasDocument(profile->__any)) return;
  out.encoderProfileXml = StripXmlNamespaces(profile->__any);
  QVN_LOG_INFO(SoapLog(), "FormatFileEncoderProfile: " << out.encoderProfileXml);
  MSXMLWrapper2::CXml doc;
  if (doc.LoadXml(out.encoderProfileXml.c_str())) {
    if (MSXMLWrapper2::CXmlNodePtr mode = doc.SelectSingleNode("//VrkEncoder/ResolutionMode")) {
      int n = 0;
      try {
        n = std::stoi(mode->GetText("0"));
      } catch (const std::exception&) {
        n = 0;
      }
      std::string& infos = out.szJobV2_OtherClipInfos_UTF8;
      if (infos.empty()) infos = kDefaultOtherClipInfos;
      MergeOtherClipInfoChildren(infos, "<Other_Clip_Infos><AssetItemMode>" + std::to_string(n) +
                                            "</AssetItemMode></Other_Clip_Infos>");
    }
  }
  if (LoadDestinationProfileSummary(out, settings.mxfTemplatesPath) != kEncoderProfileRead) throw std::runtime_error("Invalid xml profile");
  if (out.fileSettings.szExtension.empty()) out.fileSettings.szExtension = out.profileSummary->extension;
}

void COvxGbSOAPParser::ProcessTransferDestinationFileCodecMapping(std::string& selectiveTargets,
                                                                  const job::entities__FormatFile* format) {
  const auto* collection = dynamic_cast<const job::entities__FormatFileEncoderProfileCollection*>(format);
  if (collection == nullptr) Fail(XStatus_TypeConversionFailed, "DestFile/FormatFile");
  if (collection->CodecMappingCollection == nullptr) Fail(XStatus_MissingRequestElement, "CodecMappingCollection");
  const auto& entries = collection->CodecMappingCollection->CodecMappingEntry;
  if (entries.empty()) Fail(XStatus_MissingRequestElement, "CodecMappingCollection/CodecMappingEntry");
  std::string text = "<SelectiveTranscodeTargets>";
  for (const job::entities__CodecMapping* entry : entries) {
    if (entry == nullptr) Fail(XStatus_MissingRequestElement, "CodecMappingCollection/CodecMappingEntry");
    text += "<SelectiveTranscodeTarget SourceCodec=\"" +
            std::to_string(CodecMappingSourceCodecId(static_cast<int>(entry->OriginalCodec))) + "\">";
    const job::entities__EncoderProfileAbstract* target = entry->DestinationEncoderProfile;
    if (target == nullptr)
      Fail(XStatus_MissingRequestElement, "CodecMappingCollection/CodecMappingEntry/DestinationEncoderProfile");
    if (target->soap_type() == SOAP_TYPE_job_entities__EncoderProfile) {
      const auto* profile = dynamic_cast<const job::entities__EncoderProfile*>(target);
      if (profile == nullptr)
        Fail(XStatus_TypeConversionFailed, "CodecMappingCollection/CodecMappingEntry/EncoderProfile");
      if (!HasDocument(profile->__any))
        Fail(XStatus_MissingRequestElement, "CodecMappingCollection/CodecMappingEntry/EncoderProfile");
      text += EmbeddedProfile(profile->__any);
    }
    text += "</SelectiveTranscodeTarget>";
  }
  selectiveTargets = text + "</SelectiveTranscodeTargets>";
}

void COvxGbSOAPParser::ProcessTransferDestinationFileWrapperProfile(QUORVANE_DESTINATION& out,
                                                                    const job::entities__FormatFile* format) {
  const auto* wrapper = dynamic_cast<const job::entities__FormatFileWrapperProfile*>(format);
  if (wrapper == nullptr) Fail(XStatus_TypeConversionFailed, "FormatFile");
  if (!HasDocument(wrapper->__any))
    Fail(XStatus_MissingRequestElement, "Dests/DestFile/FileWrapperProfile",
         "No wrapper information in the soap request");
  QVN_LOG_INFO(SoapLog(), "FormatFileWrapperProfile: " << wrapper->__any);
  const std::shared_ptr<const WrapperSettings> read = ParseFileWrapperProfile(wrapper->__any);
  const WrapperSettings& settings = *read;
  // The destination's file settings hold the named writer parameters and the
  // extension of a wrapper profile.
  out.fileSettings.audioBits = settings.audioBits;
  out.fileSettings.maxAudiosOut = settings.maxAudiosOut;
  out.fileSettings.singleAudioFile = settings.singleAudioFile;
  out.fileSettings.asyncWrite = settings.asyncWrite;
  DestinationWrapperOptions& w = out.fileSettings.wrapper;
  w.channelsOut = settings.channelsOut;
  w.broadcastWaveHeaders = settings.broadcastWaveHeaders;
  w.avidMetadataTape = settings.avidMetadataTape;
  w.avidProjectName = settings.avidProjectName;
  w.stereo = settings.stereo;
  w.bigEndianAudio = settings.bigEndianAudio;
  w.closedCaptionPolicy = settings.closedCaptionPolicy;
  w.writerType = settings.writerType;
  if (!settings.extension.empty()) out.fileSettings.szExtension = settings.extension;
  // The wrapper named by the profile is the writer the destination's job asks for.
  out.fileSettings.targetFormat = settings.wrapperType;
  out.bFileSettingsGiven = true;
}

}  // namespace jobsv2
