// Wrapper profiles and other clip info merges over arbitrary XML: only
// request refusals may leave them, and a merge leaves a target that parses.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/ParsingError.h"
#include "services/WrapperProfile.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {
// Each call loads into a new document, so an earlier text cannot affect the verdict.
bool Parses(const std::string& text) {
  MSXMLWrapper2::CXml xml;
  return xml.LoadXml(text.c_str());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // XML 1.0 does not allow the character 1, so the split cannot cut a well-formed document in two.
  // Without it the whole text is the target and the source is empty.
  const size_t split = text.find('\x01');
  std::string target = text.substr(0, split);
  const std::string source = split == std::string::npos ? "" : text.substr(split + 1);
  try {
    switch (data[0] % 3) {
      case 0: {
        const auto read = jobsv2::ParseFileWrapperProfile(text);
        const auto& settings = *read;
        if (settings.audioBits.value != 16 && settings.audioBits.value != 24) std::abort();
        // A profile without a wrapper must not list output channels.
        if (settings.wrapperType == qvn::media::WrapperType::kNone && !settings.channelsOut.empty()) std::abort();
        break;
      }
      case 1:
        jobsv2::MergeOtherClipInfoChildren(target, source);
        // Checked whatever the target was before: broken input must be refused with a ParsingError
        // or end as XML that loads.
        if (!Parses(target)) std::abort();
        break;
      default: {
        // Taken before the merge, which rewrites the target. A target that was already broken may
        // stay so; an empty one counts as XML and must parse afterwards.
        const bool wasXml = target.empty() || Parses(target);
        jobsv2::MergeOtherClipInfoElement(target, source);
        if (wasXml && !Parses(target)) std::abort();
        break;
      }
    }
  } catch (const jobsv2::ParsingError&) {
  }
  return 0;
}
