#pragma once

// What the M-JPEG source reads from a QuickTime sample description: whether
// samples are whole-frame JPEGs ("jpeg") or two fields ("mjpa"), the
// picture size, and the field order of a "fiel" extension.

#include <cstddef>
#include <cstdint>

namespace qvn::sources::mjpeg {

struct SampleDescription {
  bool frameCoded = false;
  bool topFieldFirst = true;  // when no "fiel" says otherwise
  int width = 0;
  int height = 0;
};

// Scans the SIZE bytes at DATA byte by byte: "jpeg" (frame coded, size 28
// and 30 bytes after the tag, scan ends), "mjpa" (size, scan goes on),
// "fiel" (02 01 top field first, else not; scan ends). A size past the
// bytes is not read.
SampleDescription ScanSampleDescription(const uint8_t* data, size_t size);

}  // namespace qvn::sources::mjpeg
