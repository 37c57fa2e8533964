// nle_aafdump <file>: the canonical text of an AAF file's objects.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/aaf/Aaf.h"

int main(int argc, char** argv) {
  const bool mobsOnly = argc == 3 && std::string(argv[1]) == "--mobs";
  if (argc != 2 && !mobsOnly) {
    std::fprintf(stderr, "usage: nle_aafdump [--mobs] <file>\n");
    return 2;
  }
  const char* path = argv[argc - 1];
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "nle_aafdump: cannot open %s\n", path);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  aaf::Ptr<aaf::Object> root;
  if (aaf::Result r = aaf::ReadImage(bytes.data(), bytes.size(), root)) {
    std::fprintf(stderr, "nle_aafdump: %s is not a readable AAF file (0x%08x %s)\n", path,
                 static_cast<unsigned>(r), std::string(aaf::ResultName(r)).c_str());
    return 1;
  }
  std::fputs((mobsOnly ? aaf::MobTree(*root) : aaf::Dump(*root)).c_str(), stdout);
  return 0;
}
