/*
 * Lets the QuickTime writers run on fuzz input without touching the disk. A codec writer given a
 * Factory gets its output object from one of the CreateDataWriter overloads, which all end in Make
 * and hand back an opened, empty MemoryWriter. Writes and seeks then move a 64-bit position over a
 * byte vector of limited size. ForEachUnit works on the input side and cuts the fuzz data into the
 * frames fed to the writer.
 */
#pragma once

// A memory data writer and its factory for the QuickTime writer fuzzers, and
// the walk over length-led units of an input.

#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace qtfuzz {

class MemoryWriter : public IVrkDataWriter {
 public:
  int Open(const std::string& path, std::uint32_t flags) override {
    name = path;
    open = true;
    // Without the keep flag a reopened writer starts from nothing; with it the old bytes stay, but
    // the position still goes back to 0.
    if (!(flags & kDataWriterKeepContent)) bytes.clear();
    pos = 0;
    return 0;
  }
  int Close() override {
    open = false;
    return 0;
  }
  // Reports the full length as written even when the bytes were not kept, so the caller carries on
  // as if the file had grown.
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override {
    // Keeps the file small: far positions are only counted.
    if (pos + length <= (8u << 20)) {
      // A write beyond the current end fills the gap with zeros; a write inside it overwrites in
      // place and never shrinks the vector.
      if (bytes.size() < pos + length) bytes.resize(pos + length);
      std::memcpy(bytes.data() + pos, data, length);
    }
    pos += length;
    written = length;
    return 0;
  }
  int SeekPos(std::uint64_t position) override {
    pos = position;
    return 0;
  }
  bool IsOpen() const override { return open; }
  void DeleteFile(const std::string&) override {}
  std::string GetFileName() const override { return name; }
  void SetReportHandler(VrkCommon::IReportHandler*) override {}

  std::vector<std::uint8_t> bytes;
  std::uint64_t pos = 0;
  std::string name;
  bool open = true;
};

class Factory : public IVrkFormatDataWriterFactory {
 public:
  std::unique_ptr<IVrkDataWriter> Make(const std::string& p) {
    auto w = std::make_unique<MemoryWriter>();
    w->Open(p, 0);
    return w;
  }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, VrkCommon::IReportHandler*) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*, std::uint32_t) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, std::uint32_t) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t, VrkCommon::IReportHandler*,
                                                   std::uint32_t) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t,
                                                   VrkCommon::IReportHandler*) override { return Make(p); }
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& p, std::uint32_t) override { return Make(p); }
  void AddAlias(const std::string&, const std::string&) override {}
  int GetLastError() const override { return 0; }
};

// Calls FN(unit, size) for each unit of DATA from AT, each led by a 16-bit
// big-endian length (cut at the end of the input).
template <typename Fn>
void ForEachUnit(const std::uint8_t* data, std::size_t size, std::size_t at, Fn fn) {
  // A single byte left at the end cannot hold a length and is ignored.
  while (at + 2 <= size) {
    // The loop condition keeps size - at - 2 from wrapping. With 00 10 and two bytes left, n is
    // min(16, 2) = 2.
    const std::size_t n = std::min<std::size_t>((data[at] << 8) | data[at + 1], size - at - 2);
    at += 2;
    // A zero length still calls fn, with size 0, so empty frames are tried too.
    fn(data + at, static_cast<std::uint32_t>(n));
    at += n;
  }
}

}  // namespace qtfuzz
