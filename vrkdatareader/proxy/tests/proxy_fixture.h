#pragma once
// A proxy reader of type R, named NAME, opened on a local file.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "vrkdatareader/fileio/VrkFileReader.h"

namespace proxytest {

template <class R>
std::unique_ptr<R> OpenReader(const char* name, const std::string& path, int32_t* rc) {
  auto r = std::make_unique<R>(name);
  auto* f = new CLocalFileReader();
  EXPECT_EQ(f->OpenFile(path.c_str(), 0), 0);
  *rc = r->Open(f, 1);
  return r;
}

}  // namespace proxytest
