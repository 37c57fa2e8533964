// nle_aafwriter_goldens <dir>: writes each golden's image (<name>.aaf) and
// canonical text (<name>.dump) into the directory.
#include <cstdio>
#include <fstream>
#include <string>

#include "GoldenFiles.h"
#include "platform/aaf/Aaf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nle_aafwriter_goldens <dir>\n");
    return 2;
  }
  for (const auto& golden : nle::avid::goldens::BuildGoldens()) {
    const std::string base = std::string(argv[1]) + "/" + golden.name;
    std::ofstream(base + ".aaf", std::ios::binary)
        .write(reinterpret_cast<const char*>(golden.image.data()), static_cast<std::streamsize>(golden.image.size()));
    aaf::Ptr<aaf::Object> root;
    if (aaf::ReadImage(golden.image.data(), golden.image.size(), root)) {
      std::fprintf(stderr, "nle_aafwriter_goldens: %s does not read back\n", golden.name.c_str());
      return 1;
    }
    std::ofstream(base + ".dump") << aaf::Dump(*root);
  }
  return 0;
}
