// Writes the IMX D-10 writer's templates into the folder given.

#include "vrktranscoder/vrkformatwriterex/mxf/templates/ImxTemplates.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The stream is tested once, after close: a failed open or write leaves its error state set, and
// close adds a failure to flush the last buffered bytes.
bool Save(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", file.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code ec;
  // The error is not tested here; if the folder cannot be made, opening the file in Save fails and
  // reports it.
  std::filesystem::create_directories(folder, ec);
  // Stops at the first failure, so later templates are then not written.
  const bool ok = Save(folder / "IMX_Header.MXF", ImxTemplates::Header()) &&
                  Save(folder / "IMX_System.MXF", ImxTemplates::System()) &&
                  Save(folder / "IMX_Footer.MXF", ImxTemplates::Footer());
  return ok ? 0 : 1;
}
