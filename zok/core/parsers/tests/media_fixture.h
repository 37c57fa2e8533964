#pragma once

// Media fixtures made at test time with the ffmpeg command line, in a
// temporary folder of the test's own.

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zok::test {

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qvn::testsupport::HaveProgram("ffmpeg"))
            << "ffmpeg is not on PATH; these fixtures are made with it (scripts/install-deps.sh installs it)";
    }

    // Runs ffmpeg with args writing output (a file name in the temporary
    // folder) and returns the bytes written.
    std::vector<std::uint8_t> Make(const std::string& args, const std::string& output) {
        const std::filesystem::path out = m_dir / output;
        const std::string command =
            "ffmpeg -hide_banner -nostdin -loglevel error -y " + args + " '" + out.string() + "'";
        const auto r = qvn::testsupport::RunShell(command);
        EXPECT_TRUE(r.Ok()) << command << "\nexit status " << r.status << "\n" << r.err;
        std::ifstream in(out, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    qvn::testsupport::TempDir m_tmp{"qvn-parsers-"};
    std::filesystem::path m_dir = m_tmp.Path();
};

}  // namespace zok::test
