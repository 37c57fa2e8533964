#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/NleExport.h"

// NLE configuration texts through the processor factory, then the answers a
// job asks of the processor it made.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (std::strlen(text.c_str()) != text.size()) return 0;
  std::unique_ptr<CVrkNLEProcessor> processor;
  try {
    processor.reset(nle_export::CreateNLEProcessor(text.c_str()));
  } catch (const NLEStatus& status) {
    if (status.IsOK()) __builtin_trap();
    return 0;
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (!processor) __builtin_trap();
  // The Final Cut X processor names no file extension: it throws, and its
  // callers fail the job with that text.
  std::string extension;
  const bool hasExtension = processor->GetNLEType() != NleKind::kFinalCutX;
  try {
    processor->GetNLEFileExtension(extension);
    if (!hasExtension || extension.empty()) __builtin_trap();
  } catch (const std::logic_error&) {
    if (hasExtension) __builtin_trap();
  }
  for (int codec : {-1, 3, 4, 7, 10, 12, 99}) (void)processor->GetSelectiveTargetProfile(qvn::media::OvxVideoCodecOf(codec));
  (void)processor->GetEDLTargetPath();
  return 0;
}
