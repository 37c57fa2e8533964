#pragma once

// Helpers shared by the audio tests: ffmpeg fixtures made in a temporary
// folder of the test support, and (from the media tests) error-text capture.

#include "testsupport/testsupport.h"
#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace zok::test {

using qvn::testsupport::TempDir;

// Runs ffmpeg quietly with the given arguments (a shell line: the tone graphs
// are quoted); fails with its real exit status and messages.
inline ::testing::AssertionResult Ffmpeg(const std::string& arguments) {
    const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments);
    if (r.Ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ffmpeg " << arguments << " -> exit status " << r.status << "\n" << r.err;
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<float> ReadFloats(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadBytes(path);
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

// Bit-exact float comparison (distinguishes -0.0 and NaN payloads).
inline std::uint32_t Bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

}  // namespace zok::test
