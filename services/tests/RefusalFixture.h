#pragma once

// The refusals of the request readers, as the tests compare them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "services/ParsingError.h"

namespace reqtest {

// The outcome text a parse helper reports for a refusal.
inline std::string Refused(int code, const std::string& subject, const std::string& extra = "") {
  return "refused " + std::to_string(code) + ": " + jobsv2::ParsingError::FormatMessage(code, subject, extra);
}

// Runs f and checks the refusal it must raise.
template <class F>
void ExpectRefusal(F&& f, int32_t code, const std::string& subject, const std::string& extra,
                   const std::string& where) {
  try {
    f();
    ADD_FAILURE() << where << ": no refusal";
  } catch (const jobsv2::ParsingError& e) {
    EXPECT_EQ(e.Code(), code) << where;
    EXPECT_EQ(std::string(e.what()), jobsv2::ParsingError::FormatMessage(code, subject, extra)) << where;
    EXPECT_EQ(e.ExtraInfo(), extra) << where;
  }
}

}  // namespace reqtest
