#pragma once

// The sample tables an MP4 or QuickTime file declares, checked against the
// bytes that hold them before a demuxer is given the file. The demuxer sizes
// some of its memory from the counts it reads (chunk offsets, sample sizes,
// one index entry per sample) before it reads the entries themselves, so a
// count the file cannot back would size a buffer far beyond the file. Every
// box of its headers is looked at where the demuxer would find it: a table's
// entries must fit in its box, and samples that take no table room (a
// constant sample size, fragment runs without per-sample fields) are bounded
// by the file's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qvn::platform::codec::kit {

// Bytes of the file from `at` into `to`, at most `n`; fewer at its end.
using Mp4ReadAt = std::function<size_t(uint64_t at, uint8_t* to, size_t n)>;

// Empty when the file's tables can be given to the demuxer; else what is
// wrong. `size` is the file's size, or -1 when not known (it is then found
// from the boxes that can be read).
std::string CheckMp4Tables(const Mp4ReadAt& read, int64_t size);

}  // namespace qvn::platform::codec::kit
