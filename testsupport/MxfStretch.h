#pragma once

// Large MXF files made cheaply from a short frame-wrapped clip: the clip's
// last content package is repeated, by default with its keys and lengths
// written and its values left as holes, so that a file of gigabytes takes a
// few megabytes of disk and a second to make, and reads as a file of that
// many packages.

#include <cstdint>
#include <string>

namespace qvn::testsupport {

struct StretchedMxf {
  bool ok = false;
  std::string error;
  uint64_t size = 0;            // bytes of the made file
  int64_t pictureElements = 0;  // picture elements it holds (the clip's and the copies)
  int64_t soundElements = 0;    // sound elements of its first sound track
};

// Writes to OUT the clip CLIP with copies of its last content package
// inserted after it until the file is about TARGETBYTES long; the partition
// packs after the insertion, every footer offset and the random index pack
// are moved on by the inserted bytes. The header metadata and the index
// tables are the clip's, untouched. SPARSE false: the copies' values are
// written too (the package's own bytes), for a file that costs the disk to read.
StretchedMxf StretchMxf(const std::string& clip, const std::string& out, uint64_t targetBytes, bool sparse = true);

}  // namespace qvn::testsupport
