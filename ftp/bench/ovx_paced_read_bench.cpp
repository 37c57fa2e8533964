// Paced reads of a clip (FtpReadFileWithRate) asked for 10 MB/s: the achieved
// rate and its ratio to the asked one.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftp/ovx/OvxFtpClient.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace {
class NoProbe : public VrkFtpClient::IEchoProbe {
 public:
  VrkFtpClient::EchoResult Echo(const std::string&, size_t, std::chrono::milliseconds) override {
    VrkFtpClient::EchoResult r;
    r.replied = true;
    return r;
  }
};

void PacedRead(benchmark::State& state) {
  const uint32_t rate = 10u * 1024 * 1024;
  const size_t clip = 40u * 1024 * 1024;
  const uint32_t chunk = static_cast<uint32_t>(state.range(0)) * 1024;
  qvn::testsupport::TempDir dir;
  qvn::testpeers::PeerProcess::Options options(
      {QVN_OVXFTP_SIM, "--put-bytes", "/clips/110A_B.MXF=" + std::to_string(clip)});
  options.logFile = dir.File("sim.out");
  auto sim = qvn::testpeers::PeerProcess::StartAnnouncing(options);
  std::vector<char> buffer(chunk);
  double achieved = 0;
  for (auto _ : state) {
    COvxFtpClient client("bench");
    client.SetEchoProbe(std::make_shared<NoProbe>());
    if (client.OpenOvxClip("ovx:ovx@127.0.0.1:" + std::to_string(sim.Port()) + "/clips/110A_B.MXF", true) != 0 ||
        client.OpenClipFile(kFtpTransferRetrieve, 0) != 0) {
      state.SkipWithError("cannot open the clip on the simulator");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t total = 0;
    while (total < clip) {
      uint32_t got = 0;
      if (client.FtpReadFileWithRate(buffer.data(), chunk, &got, rate) != 0 || got == 0) break;
      total += got;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    client.CloseClip(false);
    achieved = seconds > 0 ? static_cast<double>(total) / seconds : 0;
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(total));
  }
  state.counters["MB/s"] = achieved / (1024.0 * 1024.0);
  state.counters["asked_MB/s"] = rate / (1024.0 * 1024.0);
  state.counters["ratio"] = achieved / rate;
}
}  // namespace

BENCHMARK(PacedRead)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
