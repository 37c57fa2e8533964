#pragma once

// Key-mix data made in the test: random pictures and keys, written to files.

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/Keyblend/KMData.h"

namespace kmtest {

// `fields` random 'YYUV' pictures and keys of width x height (seeded).
inline std::unique_ptr<KMDatas> RandomDatas(unsigned fields, unsigned width, unsigned height, uint32_t seed = 1) {
  auto data = std::make_unique<KMDatas>();
  data->ReserveMemory(fields, width, height, fourcc::YYUV);
  std::mt19937 random(seed);
  for (unsigned f = 0; f < fields; ++f) {
    CYUVFrame& p = *data->GetBitmap(f);
    for (uint32_t i = 0; i < p.TotalSize(); ++i) p.buffer[i] = static_cast<uint8_t>(random());
    VrkEdit::CVideoAlphaKeyDatas& a = *data->GetAlpha(f);
    for (size_t i = 0; i < a.GetSize(); ++i) a.GetBuffer()[i] = static_cast<uint8_t>(random());
  }
  return data;
}

// Those data written as a key-mix file at `path`.
inline std::string WriteRandom(const std::string& path, unsigned fields, unsigned width, unsigned height,
                               uint32_t seed = 1) {
  CKMWriter::Write(path.c_str(), *RandomDatas(fields, width, height, seed));
  return path;
}

// The message of what `f` throws ("" when nothing).
template <class F>
std::string Thrown(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace kmtest
