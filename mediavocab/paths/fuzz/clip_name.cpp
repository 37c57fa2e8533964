// Clip file names built from job text: whatever the sequence text, UmID and
// name hold, the result is one file name inside the target folders.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mediavocab/paths/QvnJobHelpers.h"
#include "mediavocab/paths/fuzz/FuzzFields.h"

namespace {

// Both start folders end in a separator because the name is appended to them as it is, one in each
// path style. GetClipInfo gives null, so the record passed in the call is used.
class CDest : public QvnJobHelpers::IOvxClipDestination {
 public:
  std::string seq, full = "/media/target/", second = "C:\\Media\\Copy\\";
  std::string GetSequenceText() const override { return seq; }
  const QvnJobHelpers::OvxClipInfo* GetClipInfo() const override { return nullptr; }
  std::string& FullPath() override { return full; }
  std::string& SecondPath() override { return second; }
};

// Needed when the UmID field is blank; a fixed id keeps the result of each input repeatable.
class CIds : public QvnJobHelpers::IClipIdGenerator {
 public:
  std::string GenerateId() override { return "GENID001"; }
};

using fuzzfields::Field;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  CDest dest;
  dest.seq = Field(in, 0);
  QvnJobHelpers::OvxClipInfo info{Field(in, 1), Field(in, 2), size % 7 == 0};
  CIds ids;
  QvnJobHelpers::HelperTiming timing;
  timing.sleep = [](std::chrono::milliseconds) {};
  // A refusal is a valid outcome, so only accepted names are checked further.
  if (!QvnJobHelpers::BuildOvxClipFileName(dest, &info, ids, timing)) return 0;
  std::string name = dest.full.substr(std::string("/media/target/").size());
  if (dest.second != "C:\\Media\\Copy\\" + name) std::abort();
  if (name.size() < 4 || name.compare(name.size() - 4, 4, ".CLP") != 0) std::abort();
  // The last four bytes are the ".CLP" checked above, so a dot may stand there and nowhere before
  // it.
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c == '.' || c < 0x20 || c == 0x7F) std::abort();
  }
  return 0;
}
