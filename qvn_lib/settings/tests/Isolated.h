#pragma once

#include <gtest/gtest.h>

#include <cstdio>

#include "testsupport/testsupport.h"

// Runs `body` in a forked child, so that process-wide state (the settings,
// the status table, the reporting store) starts from its initial values in
// every case. Failures are printed by the child and fail the test here.
template <class Fn>
void RunIsolated(Fn&& body) {
  std::fflush(stdout);
  auto child = qvn::testsupport::ForkChild([&] {
    body();
    std::fflush(stdout);
    std::fflush(stderr);
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(child.Wait(), 0) << "the isolated body failed (see its output above)";
}
