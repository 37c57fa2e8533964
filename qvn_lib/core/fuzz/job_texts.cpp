// The job list's texts of outside paths: a status CSV line stays one line
// of sixteen fields whatever its fields hold, masking is stable, an opened
// ftp:// folder carries no user or password, and an accepted node number is
// in range.
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "qvn_lib/core/JobList.h"
#include "qvn_lib/core/StatusDetails.h"
#include "testsupport/fuzz_scratch.h"
#include "toolbox/text/Secrets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QUORVANE_ROOT", qvn::testsupport::FuzzScratchFolder("qvn-fuzz-joblist").c_str(), 1);
  return 0;
}

namespace {

// Fields separated by ';' outside double quotes (doubled quotes stay inside).
int CountFields(const std::string& line) {
  int fields = 1;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) ++fields;
  }
  return quoted ? -1 : fields;
}

// Masking touches only a text that holds a secret's form: an address (a
// scheme's "://" or ":\\", "ftp:" written without slashes, an Ovx link's
// "OvxFtp="), a value named "...password", a protected setting "qvnp1:" or
// an FTP "PASS" line.
bool MayHoldSecret(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* form : {"://", ":\\\\", "ftp:", "ovxftp=", "password", "qvnp1:", "pass"})
    if (text.find(form) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string masked = VrkTbx::MaskSecrets(text);
  if (VrkTbx::MaskSecrets(masked) != masked) __builtin_trap();
  if (!MayHoldSecret(text) && masked != text) __builtin_trap();

  qvn::StatusCsvLine csv;
  const size_t third = text.size() / 3;
  csv.hostName = text.substr(0, third);
  csv.runningMode = text.substr(third, third);
  csv.errorMessage = text;
  csv.source = text.substr(third);
  csv.destination = masked;
  csv.duration = text.substr(0, 2 * third);
  const std::string line = csv.Format();
  if (line.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  if (CountFields(line) != 16) __builtin_trap();

  const qvn::FolderToOpen folder = qvn::DestinationFolderOf(text);
  if (folder.kind == qvn::FolderToOpen::kUrl) {
    if (folder.target.rfind("ftp://", 0) != 0 || folder.target.back() != '/') __builtin_trap();
    const std::string servers = folder.target.substr(6, folder.target.find('/', 6) - 6);
    if (servers.find('@') != std::string::npos) __builtin_trap();
  }

  const qvn::SerialNumberCheck serial = qvn::CheckSerialNumber(text);
  if (serial.kind != qvn::SerialNumberCheck::kRefused &&
      (serial.value < qvn::kMinSerialNumber || serial.value > qvn::kMaxSerialNumber || serial.value % 10 != 0)) {
    __builtin_trap();
  }
  return 0;
}
