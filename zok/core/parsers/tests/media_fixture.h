#pragma once

// Media fixtures made at test time with the ffmpeg command line, in a
// temporary folder of the test's own.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace zok::test {

inline std::filesystem::path FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

class MediaFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_ffmpeg = FindOnPath("ffmpeg");
        ASSERT_FALSE(m_ffmpeg.empty()) << "ffmpeg is not on PATH; these fixtures are made with it "
                                          "(scripts/install-deps.sh installs it)";
        std::string pattern = (std::filesystem::temp_directory_path() / "zok-parsers-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override {
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    // Runs ffmpeg with args writing output (a file name in the temporary
    // folder) and returns the bytes written.
    std::vector<std::uint8_t> Make(const std::string& args, const std::string& output) {
        const std::filesystem::path out = m_dir / output;
        const std::filesystem::path log = m_dir / (output + ".log");
        const std::string command = "\"" + m_ffmpeg.string() + "\" -hide_banner -nostdin -loglevel error -y " +
                                    args + " \"" + out.string() + "\" 2>\"" + log.string() + "\"";
        const int rc = std::system(command.c_str());
        std::ifstream logFile(log);
        const std::string logText((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        EXPECT_EQ(rc, 0) << command << "\n" << logText;
        std::ifstream in(out, std::ios::binary);
        return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::filesystem::path m_ffmpeg;
    std::filesystem::path m_dir;
};

}  // namespace zok::test
