// Identification over arbitrary file heads: every tester on its own, then
// the identifier in the order of an MXF, a QuickTime and an unnamed file.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "vrkdatareader/identify/MediaIdentifier.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Registry values and the runtime folder of a scratch root, never the real ones.
  const std::string& root = qvn::testsupport::FuzzScratchFolder("qvn-fuzz-identify");
  std::filesystem::create_directories(root + "/run");
  setenv("QUORVANE_ROOT", root.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t head = static_cast<uint32_t>(size < VrkMediaIdentifier::kHeadSize ? size : VrkMediaIdentifier::kHeadSize);
  for (int32_t kind = VrkMediaIdentifier::kQT; kind <= VrkMediaIdentifier::kProxy; ++kind) {
    auto file = std::make_shared<VrkIdentify::SharedFile>(std::make_unique<CMemoryFileReader>(data, size, "fuzz.bin"));
    VrkIdentify::CSharedFileReader view(file);
    auto tester = VrkMediaIdentifier::MakeTester(kind);
    tester->SetContext(&view, data, head, file);
    tester->SetPath("/nonexistent/fuzz.bin");
    MediaFileType type = MediaFileType::kUnknown;
    VrkDataReader::_VideoDataType detail = VrkDataReader::_VideoDataType::kUnknown;
    tester->GetResult(&type, &detail);
    tester.reset();
    file->Cut();
  }
  for (const char* name : {"/nonexistent/fuzz.mxf", "/nonexistent/fuzz.mov", "/nonexistent/fuzz"}) {
    VrkMediaIdentifier id(std::make_unique<CMemoryFileReader>(data, size, name));
    id.SetFileName(name);
    MediaFileType type = MediaFileType::kUnknown;
    VrkDataReader::_VideoDataType detail = VrkDataReader::_VideoDataType::kUnknown;
    id.Identify(&type, &detail);
  }
  return 0;
}
