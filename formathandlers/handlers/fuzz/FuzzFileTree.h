#pragma once

// The input of a handler fuzz target that reads a clip of several files: the
// files of a small folder tree, written into the target's scratch folder.
//
// The input is a series of files, each "QVNFILE", a slot byte and its bytes
// up to the next "QVNFILE". Inside them "QVNRUN", a byte and a 32-bit
// big-endian count stand for COUNT copies of the byte, so that a seed holds
// a whole frame of essence in a few bytes. The slot (modulo the count of
// names) picks the file's name; names no file of the input takes are
// removed, so nothing of an earlier input remains. A file is written only
// where its bytes in the input differ from the last input's (most inputs
// change one spot of one file; a run of a non-zero byte as large as a frame
// was most of an input's cost).

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testsupport/fuzz/run_expansion.h"

namespace fuzztree {

using qvnfuzz::ExpandedSize;
using qvnfuzz::WriteExpanded;

// What a tree file holds: the input bytes it was last written from, with
// their limit (known only after a write that succeeded), or that it is absent.
struct WrittenFile {
  bool known = false;
  bool present = false;
  size_t limit = 0;
  std::vector<uint8_t> bytes;
};

// Writes the files of the input below ROOT (whose sub-folders the names use
// must exist); false when a file cannot be written.
inline bool WriteTree(const uint8_t* data, size_t size, const std::string& root, const std::vector<std::string>& names) {
  static const uint8_t kMarker[7] = {'Q', 'V', 'N', 'F', 'I', 'L', 'E'};
  constexpr size_t kLimit = 8u << 20;  // all files together
  struct Part {
    const uint8_t* from = nullptr;
    size_t size = 0;
    size_t limit = 0;
    bool given = false;
  };
  std::vector<Part> files(names.size());
  const uint8_t* end = data + size;
  const uint8_t* p = qvnfuzz::FindMarker(data, end, kMarker, 7);
  size_t total = 0;
  // A later file of a slot replaces an earlier one, whose bytes still count
  // towards the limit.
  while (p != end && end - p > 7) {
    const size_t slot = p[7] % names.size();
    const uint8_t* from = p + 8;
    p = qvnfuzz::FindMarker(from, end, kMarker, 7);
    Part& part = files[slot];
    part = Part{from, static_cast<size_t>(p - from), kLimit - std::min(total, kLimit), true};
    total += ExpandedSize(part.from, part.size, part.limit);
  }
  static std::map<std::string, WrittenFile> written;
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string path = root + "/" + names[i];
    WrittenFile& last = written[path];
    const Part& part = files[i];
    if (!part.given) {
      if (!last.known || last.present) std::remove(path.c_str());
      last.known = true;
      last.present = false;
      continue;
    }
    const bool known = last.known && last.present;
    last.known = false;
    if (known ? !qvnfuzz::WriteExpandedOver(path, part.from, part.size, part.limit, last.bytes.data(), last.bytes.size(),
                                            last.limit)
              : !WriteExpanded(path, part.from, part.size, part.limit))
      return false;
    last.known = last.present = true;
    last.limit = part.limit;
    last.bytes.assign(part.from, part.from + part.size);
  }
  return true;
}

}  // namespace fuzztree
