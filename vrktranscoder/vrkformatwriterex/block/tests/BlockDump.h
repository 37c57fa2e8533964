#pragma once

// Runs the blockdump tool on a block file and collects what it printed.

#include "testsupport/testsupport.h"

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace blockfile {

struct BlockDump {
  int status = -1000;  // the tool's real exit status
  std::string text;
  std::string header;  // the "header:" line
  std::vector<std::uint64_t> pictures;  // picture (or GOP part) sizes, in file order
  std::vector<std::uint64_t> audio;  // audio element sizes, in file order
  std::vector<int> blockTypes;
};

inline BlockDump RunBlockDump(const std::string& path) {
  BlockDump d;
  const auto r = qvn::testsupport::RunCommand({QVN_BLOCKDUMP_PATH, path});
  d.status = r.status;
  d.text = r.out;
  static const std::regex picture(R"(^    picture +\d+: block \d+ offset 0x[0-9A-F]+ size (\d+) )");
  static const std::regex audio(R"(^    audio +\d+: block \d+ offset 0x[0-9A-F]+ size (\d+)$)");
  static const std::regex block(R"(^block \d+ at 0x[0-9A-F]+: type (\d+) )");
  std::istringstream in(d.text);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("header:", 0) == 0) d.header = line;
    else if (std::regex_search(line, m, picture)) d.pictures.push_back(std::stoull(m[1]));
    else if (std::regex_search(line, m, audio)) d.audio.push_back(std::stoull(m[1]));
    else if (std::regex_search(line, m, block)) d.blockTypes.push_back(std::stoi(m[1]));
  }
  return d;
}

}  // namespace blockfile
