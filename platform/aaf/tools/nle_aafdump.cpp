// nle_aafdump <file>: the canonical text of an AAF file's objects.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/aaf/Aaf.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nle_aafdump <file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "nle_aafdump: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  aaf::Ptr<aaf::Object> root;
  if (aaf::Result r = aaf::ReadImage(bytes.data(), bytes.size(), root)) {
    std::fprintf(stderr, "nle_aafdump: %s is not a readable AAF file (0x%08x %s)\n", argv[1],
                 static_cast<unsigned>(r), std::string(aaf::ResultName(r)).c_str());
    return 1;
  }
  std::fputs(aaf::Dump(*root).c_str(), stdout);
  return 0;
}
