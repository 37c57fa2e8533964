// The Adobe target over a clip whose metadata block and writer information
// are fuzzed: an unfinished clip (its packet file for a movie), the media
// writer's set-up, the finished clip (its packet rewritten, or its side file)
// and a clip without a record. Whatever the block holds, every packet and
// side file written is well-formed XML.
//
// Input: "<choices><other clip infos>\0<writer info>". Choices: bits 0-1 the
// target format (QuickTime, reference movie, MXF, another file), bit 2
// generateXMP off, bit 3 path mappings, bits 4-7 the video system.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "nle/fuzz/ProcessorInput.h"
#include "nle/Adobe/AdobeProcessor.h"
#include "testsupport/fuzz_scratch.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;

namespace {

const std::string& Scratch() { return qvn::testsupport::FuzzScratchFolder("fuzz-adobe"); }

// Every file of FOLDER with EXTENSION parses, and is removed.
void CheckAndRemove(const fs::path& folder, const char* extension) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().extension() != extension) continue;
    MSXMLWrapper2::CXml file;
    if (!file.Load(e.path().string())) __builtin_trap();
    fs::remove(e.path(), ec);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Packet files go to the runtime folder: a private one.
  setenv("XDG_RUNTIME_DIR", (Scratch() + "/run").c_str(), 1);
  setenv("QUORVANE_ROOT", (Scratch() + "/root").c_str(), 1);
  fs::create_directories(Scratch() + "/run");
  fs::create_directories(Scratch() + "/Media");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto in = qvn::nlefuzz::SplitProcessorInput(data, size);
  if (!in) return 0;
  const uint8_t choices = in->choices;
  const std::string& otherInfos = in->otherInfos;
  const std::string& writerInfo = in->writerInfo;

  using qvn::media::WrapperType;
  static constexpr WrapperType kTargetFormats[] = {WrapperType::kQuickTimeReference, WrapperType::kQuickTime, WrapperType::kMxfXdcam, WrapperType::kMxfOp1a};
  const WrapperType targetFormat = kTargetFormats[choices & 3];
  std::string configuration = "<NLE name='Adobe'";
  if ((choices & 4) != 0) configuration += " generateXMP='false'";
  configuration += ">";
  if ((choices & 8) != 0) configuration += "<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap>";
  configuration += "</NLE>";
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(configuration.c_str())) __builtin_trap();

  const std::string media = Scratch() + "/Media/clip01.mov";
  VrkMXFInfoEx clip;
  clip.m_nVideoSystem = choices >> 4;
  clip.m_nVideoStandard = 4;
  clip.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  clip.m_byNumberOfVideos = 1;
  clip.m_nAudioChannels = 2;
  clip.m_nIn = 1800000;
  clip.m_nOut = 1800500;
  clip.m_nFileFormatHiRes = 3;
  clip.m_szTargetName = media;
  clip.m_szOtherClipInfosXml = otherInfos;
  clip.SetLongClipName("clip01");
  VrkMXFClipInfo record{};
  std::strncpy(record.m_szClipName, "clip01", sizeof record.m_szClipName - 1);
  record.m_nShortIn = clip.m_nIn;
  record.m_nShortOut = clip.m_nOut;
  clip.AddClipInfo(record);
  {
    CVrkNLEAdobeProcessor processor(document.GetRootNode().get());
    const int32_t index = processor.AddUnfinishedClip(&clip, "", media, "", targetFormat);
    if (index >= 0) {
      MSXMLWrapper2::CXml setup;
      if (!setup.LoadXml("<VrkTranscoderCfg><VrkEncoderCfg/></VrkTranscoderCfg>")) __builtin_trap();
      processor.AppendWriterInitializationXML(&setup, index);
      CheckAndRemove(Scratch() + "/run", ".rdf");
      processor.AddClip(&clip, writerInfo, index, media, "");
      CheckAndRemove(Scratch() + "/run", ".rdf");
    }
    processor.AddClip(&clip, writerInfo, -1, media, "");
    CheckAndRemove(Scratch() + "/Media", ".xmp");
  }
  return 0;
}
