#pragma once

// Starts ovxgw_sim on loopback with a scenario of the test's own and makes
// the stored fields and samples it serves with ffmpeg.

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/testpeers/peer_process.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/ovx/OvxDataReader.h"
#include "testsupport/LoggedLine.h"

namespace ovxtest {

using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;
using qvn::testsupport::RunShell;
using qvn::testsupport::TempDir;
using Bytes = std::vector<uint8_t>;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Collects the messages of "quorvane.core" while alive.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    auto logger = log4cxx::Logger::getLogger("quorvane.core");
    logger->setLevel(log4cxx::Level::getDebug());
    logger->addAppender(m_appender);
  }
  ~LogCapture() { log4cxx::Logger::getLogger("quorvane.core")->removeAppender(m_appender); }
  size_t Count(const std::string& text) const {
    size_t n = 0;
    for (const auto& m : m_appender->messages) n += m.find(text) != std::string::npos;
    return n;
  }
  std::string All() const {
    std::string all;
    for (const auto& m : m_appender->messages) all += m + "\n";
    return all;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      messages.push_back(qvn::testsupport::AsLogged(e));
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};


// JPEG files as the server stores them: the SOI marker straight before the
// quantisation tables (no APPn or comment segments).
inline void ToServerJpeg(const std::filesystem::path& file) {
  Bytes in = ToBytes(ReadFile(file));
  ASSERT_GE(in.size(), 4u);
  size_t at = 2;
  while (at + 4 <= in.size() && in[at] == 0xFF && ((in[at + 1] >= 0xE0 && in[at + 1] <= 0xEF) || in[at + 1] == 0xFE)) {
    at += 2 + (size_t(in[at + 2]) << 8 | in[at + 3]);
  }
  Bytes out(in.begin(), in.begin() + 2);
  out.insert(out.end(), in.begin() + static_cast<long>(at), in.end());
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<long>(out.size()));
}

inline std::vector<Bytes> FolderFiles(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Bytes> out;
  for (const auto& f : files) out.push_back(ToBytes(ReadFile(f)));
  return out;
}

// A clip of the simulator's table.
inline std::string ClipText(int number, int codec, const std::string& video, int nbVideo, int nbAudio, uint32_t out,
                     int growing = 0, uint32_t finalOut = 0) {
  std::ostringstream s;
  s << "clip { videoMetadata { codec: " << codec << " " << video << " } nbVideo: " << nbVideo
    << " audioCodec: AudioCodec_PCM24 nbAudio: " << nbAudio
    << " limits { tcType: TimecodeType_HANC_LTC TODTimeCode: 1024753900320000 userTimeCode: 1024753900320000"
    << " in: 0 shortIn: 0 out: " << out << " shortOut: " << out << " finalOut: " << (finalOut ? finalOut : out)
    << " offsetTC: 1000 } growingMode: " << growing << " ovxIdentifier { userNumber: 1 serialNumber: 77 }"
    << " clipIdentifier { clipNumber: " << number << " camera: 65 umid: \"UMID" << number << "\" }"
    << " varId: \"VAR-" << number << "\" }\n";
  return s.str();
}

inline constexpr const char* kSd625 = "aspectRatio: VideoAspectRatio_4_3 interlaced: true standard: VideoStandard_SD_625 system: VideoSystem_25";
inline constexpr const char* kHd1080 = "aspectRatio: VideoAspectRatio_16_9 interlaced: true standard: VideoStandard_HD_1080 system: VideoSystem_25";

class OvxReaders : public ::testing::Test {
 protected:
  void Start(const std::string& scenario) {
    const auto file = m_dir.WriteFile("scenario.txt", scenario);
    m_frameLog = m_dir.File("frames.log");
    qvn::testpeers::PeerProcess::Options options({QVN_OVXGW_SIM, "--scenario", file.string(), "--frame-log", m_frameLog.string()});
    options.logFile = m_dir.File("sim.out");
    m_gateway = qvn::testpeers::PeerProcess::StartAnnouncing(options);
  }
  std::string Address(int clip, const std::string& server = "1") const {
    return "Ovx:\\\\127.0.0.1:" + std::to_string(m_gateway.Port()) + "\\" + server + "\\" + std::to_string(clip) + "\\A";
  }
  size_t Requests(int op) const {
    std::istringstream in(std::filesystem::exists(m_frameLog) ? ReadFile(m_frameLog) : std::string());
    size_t n = 0;
    for (std::string line; std::getline(in, line);) n += line.find(" op=" + std::to_string(op) + " ") != std::string::npos;
    return n;
  }
  // Timing whose pauses are recorded instead of waited for.
  OvxReaderTiming FakeTiming() {
    OvxReaderTiming t;
    t.now = [this] { return m_now; };
    t.sleep = [this](std::chrono::milliseconds d) { m_pauses.push_back(d); };
    return t;
  }

  qvn::testsupport::ScopedRoot m_root;
  TempDir m_dir{"qvn-ovxrd-"};
  // The link files lie below a root, as a job's files do.
  const bool m_shared = (qvn::testsupport::ShareFolder(m_root, "ovx", m_dir.Path()), true);
  std::filesystem::path m_frameLog;
  qvn::testpeers::PeerProcess m_gateway;
  std::chrono::steady_clock::time_point m_now{};
  std::vector<std::chrono::milliseconds> m_pauses;
};

}  // namespace ovxtest
