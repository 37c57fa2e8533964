// The Final Cut Pro X target's file for a finished clip whose metadata block
// (owner, keywords, user fields, logs that become markers) and writer
// information are fuzzed: "<choices><other clip infos>\0<writer info>". The
// choices byte picks the video system (bits 0-3) and progressive material
// (bit 4). Whatever the block holds, the file written is well-formed XML;
// a clip refused leaves none.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "nle/fuzz/ProcessorInput.h"
#include "nle/FCP/FcpXProcessor.h"
#include "testsupport/fuzz_scratch.h"
#include "toolbox/xmlpp/xmlwrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = qvn::testsupport::FuzzScratchFolder("fuzz-fcpx");
  const auto in = qvn::nlefuzz::SplitProcessorInput(data, size);
  if (!in) return 0;
  const uint8_t choices = in->choices;
  const std::string& otherInfos = in->otherInfos;
  const std::string& writerInfo = in->writerInfo;

  static MSXMLWrapper2::CXml configuration;
  static const bool loaded = configuration.LoadXml(
      "<NLE name='FinalCutProX'><PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap></NLE>");
  if (!loaded) __builtin_trap();
  CVrkNLEFCPXProcessor processor(configuration.GetRootNode().get());

  VrkMXFInfoEx clip;
  clip.m_nVideoSystem = choices & 15;
  clip.m_nProgressive = (choices >> 4) & 1;
  clip.m_nVideoStandard = 4;
  clip.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  clip.m_byNumberOfVideos = 1;
  clip.m_nAudioChannels = 2;
  clip.m_nIn = 1800000;
  clip.m_nOut = 1800500;
  clip.m_nFileFormatHiRes = 3;
  clip.m_szTargetName = scratch + "/clip.mov";
  clip.m_szOtherClipInfosXml = otherInfos;
  clip.SetLongClipName("clip01");
  VrkMXFClipInfo record{};
  std::strncpy(record.m_szClipName, "clip01", sizeof record.m_szClipName - 1);
  record.m_nShortIn = clip.m_nIn;
  record.m_nShortOut = clip.m_nOut;
  clip.AddClipInfo(record);

  const std::filesystem::path written = scratch + "/clip.fcpxml";
  std::error_code ec;
  std::filesystem::remove(written, ec);
  try {
    if (processor.AddClip(&clip, writerInfo, -1, "", "") != 0) __builtin_trap();
  } catch (const std::runtime_error&) {
    // Metadata that does not make a document, writer information naming
    // media that cannot be read: nothing is written.
    if (std::filesystem::exists(written)) __builtin_trap();
    return 0;
  } catch (const NLEStatus& status) {
    if (status.GetStatusCode() != NLEStatus::kFileWrite) __builtin_trap();
    return 0;
  }
  MSXMLWrapper2::CXml file;
  if (!file.Load(written.string())) __builtin_trap();
  return 0;
}
