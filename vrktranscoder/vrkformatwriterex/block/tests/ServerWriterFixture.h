#pragma once

// Server writers against the Ovx server simulator: the reports they make
// and the clip files the simulators received.

#include <gtest/gtest.h>

#include "ftp/tests/OvxSimPeer.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkCodecWriters.h"

#include <cstdio>
#include <string>
#include <vector>

namespace blockfile {

using ImxServerWriter = BaseIMXVrkWriter<COvxFtpFormatWriter>;

class RecordingReports : public VrkCommon::IReportHandler {
 public:
  void Report(std::int32_t level, const std::string& text, std::int32_t code) override {
    reports.push_back({level, text, code});
  }
  bool Has(const std::string& text, std::int32_t code) const {
    for (const auto& r : reports)
      if (r.text == text && r.code == code) return true;
    return false;
  }
  // A server that could not be asked, reported with the failed operation's own code.
  bool HasUnknownWithFailure() const {
    for (const auto& r : reports)
      if (r.text == "Unknown Ovx Error" && r.code != 0) return true;
    return false;
  }
  struct Entry {
    std::int32_t level;
    std::string text;
    std::int32_t code;
  };
  std::string All() const {
    std::string out;
    for (const auto& r : reports) out += "[" + std::to_string(r.code) + "] " + r.text + "\n";
    return out;
  }
  std::vector<Entry> reports;
};

// Fast clients of the simulators, for the writer's constructor.
inline COvxFtpFormatWriter::ClientFactory TestClients() {
  return [] { return std::make_unique<ovxtest::TestOvxClient>(); };
}
// No pause between tries.
inline void NoPauses(COvxFtpFormatWriter& w) { w.SetWait([](std::uint32_t) {}); }

// The clip file a simulator received, read back over FTP.
inline std::string Received(const ovxtest::OvxSim& sim, const std::string& path, std::size_t bytes) {
  ovxtest::TestOvxClient c;
  if (c.OpenOvxClip(sim.Server() + path, true) != 0) return {};
  if (c.OpenClipFile(kFtpTransferRetrieve, 0) != 0) return {};
  std::string data(bytes, '\0');
  std::uint32_t read = 0;
  c.FtpReadFileWithRate(data.data(), static_cast<std::uint32_t>(data.size()), &read, 0);
  c.CloseClip(false);
  data.resize(read);
  return data;
}

inline std::string Lerr(int op, std::uint32_t status) {
  char text[64];
  std::snprintf(text, sizeof text, "200 Op %d Seq 0x0012 (0x%08X)", op, status);
  return text;
}

}  // namespace blockfile
