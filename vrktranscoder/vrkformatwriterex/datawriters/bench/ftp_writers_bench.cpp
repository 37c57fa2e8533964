// Upload rates of the FTP and asynchronous FTP data writers against
// `curl -T` of the same bytes to the same vsftpd on loopback; the counter
// "ratio" is the writer's rate divided by curl's (above 1: faster); the time
// shown is the writer's (open to confirmed close), and "caller_share" the part
// of it the caller spent inside WriteData.

#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kTotal = 128u << 20;
constexpr std::size_t kBlock = 1u << 20;

struct Server {
  Server() : dir("qvn-ftpw-bench-"), peer(dir.Path()) {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    if (!qvn::testsupport::HaveProgram("curl")) throw std::runtime_error("curl is missing");
    payload.resize(kTotal);
    std::uint64_t x = 88172645463325252ull;
    for (auto& c : payload) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    dir.WriteFile("src.bin", payload);
  }
  std::string Url(const std::string& name) const { return "ftp://anonymous:x@" + peer.Address() + "/data/" + name; }
  qvn::testsupport::TempDir dir;
  qvn::testpeers::VsftpdPeer peer;
  std::string payload;
};

Server& TheServer() {
  static Server server;
  return server;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double CurlUpload() {
  const auto t0 = Clock::now();
  auto r = qvn::testsupport::RunCommand(
      {"curl", "-s", "-S", "-T", TheServer().dir.File("src.bin").string(), TheServer().Url("curl.bin")});
  if (!r.Ok()) throw std::runtime_error("curl -T failed: " + r.err);
  return Seconds(Clock::now() - t0);
}

void Run(benchmark::State& state, bool asynchronous) {
  auto& server = TheServer();
  VrkFormatDataWriterFactoryImpl factory(asynchronous);
  double ours = 0, curl = 0, calls = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto w = factory.CreateDataWriter(server.Url("w.bin"), 0x80000, 0x200000, nullptr);
    if (!w) {
      state.SkipWithError("open failed");
      return;
    }
    std::uint32_t n = 0;
    const auto c0 = Clock::now();
    for (std::size_t at = 0; at < kTotal; at += kBlock) w->WriteData(server.payload.data() + at, kBlock, n);
    calls += Seconds(Clock::now() - c0);
    if (w->Close() != 0) {
      state.SkipWithError("upload failed");
      return;
    }
    const double t = Seconds(Clock::now() - t0);
    ours += t;
    state.SetIterationTime(t);
    curl += CurlUpload();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kTotal));
  state.counters["ratio"] = curl / ours;
  state.counters["caller_share"] = calls / ours;
}

void BM_FtpWriter(benchmark::State& s) { Run(s, false); }
void BM_AsyncFtpWriter(benchmark::State& s) { Run(s, true); }
BENCHMARK(BM_FtpWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_AsyncFtpWriter)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
