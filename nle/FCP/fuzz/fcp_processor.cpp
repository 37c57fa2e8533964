/*
 * Each input is cut in two, screened, and used to build a fresh processor that takes one clip,
 * maps one path and fills a setup document. A refused configuration ends the run quietly, and a
 * failed file write is tolerated. A clip index that disagrees with the clip count, or any other
 * status code, traps.
 */
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/FCP/FcpProcessor.h"
#include "testsupport/fuzz_scratch.h"
#include "toolbox/xmlpp/xmlwrapper.h"

// The Final Cut target made from a fuzzed configuration, then a finished
// clip with fuzzed writer information: "<configuration>\0<writer info>".
// The media file stays the clip's own, in the scratch folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string scratch = qvn::testsupport::FuzzScratchFolder("fuzz-fcp");
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  if (split == std::string::npos) return 0;
  const std::string configuration = input.substr(0, split);
  // Cutting at the first NUL leaves none in the configuration, so c_str() below passes all of it.
  const std::string writerInfo = input.substr(split + 1);
  std::string lower = writerInfo;
  // The unsigned char parameter matters: tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // Matching the lowered copy skips "FileName" as well as "filename".
  if (lower.find("filename") != std::string::npos || writerInfo.find('\0') != std::string::npos) return 0;
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(configuration.c_str())) return 0;
  std::unique_ptr<CVrkNLEFCPProcessor> processor;
  try {
    processor = std::make_unique<CVrkNLEFCPProcessor>(document.GetRootNode().get());
  } catch (const NLEStatus&) {
    return 0;
  }
  VrkMXFInfoEx clip;
  clip.m_nVideoSystem = 3;
  clip.m_byNumberOfVideos = 1;
  clip.m_nAudioChannels = 2;
  clip.m_nIn = 1000;
  clip.m_nOut = 1100;
  clip.m_szTargetName = scratch + "/clip.mov";
  try {
    const int32_t index = processor->AddClip(&clip, writerInfo, -1, "", "");
    // With a new processor, index 0 must come with a count of 1; a negative result is accepted.
    if (index >= 0 && processor->ClipCount() != static_cast<std::size_t>(index) + 1) __builtin_trap();
  } catch (const NLEStatus& status) {
    if (status.GetStatusCode() != NLEStatus::kFileWrite) __builtin_trap();
  }
  std::string mapped;
  processor->MapMediaPath("D:\\Media\\clip.mov", mapped);
  MSXMLWrapper2::CXml setup;
  (void)processor->AppendWriterInitializationXML(&setup, 0);
  return 0;
}
