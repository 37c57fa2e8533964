// A toolkit session that answers every call without writing anything, for the
// fuzz targets that drive the service handler.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "writers/avid/isolation/IAMT.h"

namespace amtfuzz {

struct QuietSession : IAMT {
  std::string text = "t";
  const char* GetAmtVersion() override { return "v"; }
  void SetVrkFilePath(const char*) override {}
  void CreateAmtInterplayClip(const char*, const char*, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, const char*, const char*) override {}
  void CreateAmtTrack(std::int32_t e, std::int32_t) override {
    if (e < 0) throw std::runtime_error("bad essence");
  }
  void CloseAmtTrack(std::int32_t) override {}
  void WriteAmtTrackSample(std::int32_t, const std::uint8_t*, std::uint32_t) override {}
  void GetAmtFileSpecification(std::int32_t, std::int32_t, const char** out) override { *out = text.c_str(); }
  void GetMobIDs(const char** m, const char** s) override { *m = *s = text.c_str(); }
  void CreateMobIDs(const char** m, const char** s) override { *m = *s = text.c_str(); }
  void GetUpdatedAaf(std::uint32_t* n, const std::uint8_t** b, bool) override {
    *n = 1;
    *b = reinterpret_cast<const std::uint8_t*>(text.data());
  }
  void CloseAmtFile() override {}
};

}  // namespace amtfuzz
