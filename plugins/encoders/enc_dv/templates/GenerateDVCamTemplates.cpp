// Writes the DVCAM MXF writer's template files into the folder given.

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "plugins/encoders/enc_dv/templates/DVCamTemplates.h"

namespace {
bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = std::string(argv[1]) + "/";
  const bool ok = Write(folder + "DVCam_Header.MXF", DVCamTemplates::Header()) &&
                  Write(folder + "DVCam_BodyData_PAL.MXF", DVCamTemplates::Body(true)) &&
                  Write(folder + "DVCam_BodyData_NTSC.MXF", DVCamTemplates::Body(false));
  if (!ok) std::fprintf(stderr, "cannot write the templates into %s\n", folder.c_str());
  return ok ? 0 : 1;
}
