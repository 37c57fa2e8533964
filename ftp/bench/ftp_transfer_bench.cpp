// Download and upload rates of the FTP client from one vsftpd on loopback, in
// blocks of 2 and 8 MiB (and downloads in 64 KiB reads), with libcurl's rates
// for the same files in the same run; the counter "ratio" is ours divided by
// libcurl's (above 1: faster). Our buffer is a std::string, as a caller's may
// be: the first of a run glibc maps, its bytes 16 past a page, the later ones
// it takes from its heap, where they happen to sit. The rows
// DownloadPoolBlock and DownloadMisplaced read into a mapping at 0 and 16
// bytes past a page each time: the FTP block reader's pool blocks, and a
// buffer where the kernel's copy from vsftpd's sendfile pages runs slowest.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <log4cxx/logger.h>

#include "platform/net/quick_ack.h"
#include "ftp/VrkFtpClient.h"
#include "sim/testpeers/vsftpd_peer.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFileSize = 256u << 20;

struct Server {
  Server() : dir("qvn-ftp-bench-"), peer(dir.Path()) {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    payload.resize(kFileSize);
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i < payload.size(); ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      payload[i] = static_cast<char>(x);
    }
    peer.PutFile("data/src.bin", payload);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  std::string Url(const std::string& path) const { return "ftp://" + peer.Address() + path; }
  qvn::testsupport::TempDir dir;
  qvn::testpeers::VsftpdPeer peer;
  std::string payload;
};

Server& TheServer() {
  static Server server;
  return server;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::unique_ptr<CVrkFtpClient> Connect() {
  auto c = std::make_unique<CVrkFtpClient>("bench");
  c->AddFtpServer("anonymous:x@" + TheServer().peer.Address());
  if (c->OpenFtp() != 0) throw std::runtime_error("cannot connect to vsftpd");
  return c;
}

// Reads into BUF, BLOCK bytes at a time.
double OurDownloadInto(char* buf, size_t block) {
  auto c = Connect();
  auto t0 = Clock::now();
  if (c->FtpOpenFile("/data/src.bin", kFtpTransferRetrieve, 0, kFtpSeekRest) != 0) throw std::runtime_error("open");
  size_t total = 0;
  while (true) {
    uint32_t got = 0;
    if (c->FtpReadFile(buf, static_cast<uint32_t>(block), &got) != 0) throw std::runtime_error("read");
    total += got;
    if (got < block) break;
  }
  auto t1 = Clock::now();
  if (total != kFileSize) throw std::runtime_error("short download");
  return Seconds(t1 - t0);
}

double OurDownload(size_t block) {
  std::string buf(block, '\0');
  return OurDownloadInto(buf.data(), block);
}

// Into a mapping at OFFSET: 0 as the FTP block reader's pool maps its blocks,
// 16 where glibc puts the bytes of a large block it maps for malloc.
double OurDownloadMapped(size_t block, size_t offset) {
  const size_t length = block + offset;
  void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("mmap");
  std::memset(p, 0, length);
  try {
    const double s = OurDownloadInto(static_cast<char*>(p) + offset, block);
    ::munmap(p, length);
    return s;
  } catch (...) {
    ::munmap(p, length);
    throw;
  }
}

double OurDownloadPoolBlock(size_t block) { return OurDownloadMapped(block, 0); }
double OurDownloadMisplaced(size_t block) { return OurDownloadMapped(block, 16); }

double OurUpload(size_t block) {
  auto c = Connect();
  const std::string& data = TheServer().payload;
  auto t0 = Clock::now();
  if (c->FtpOpenFile("/data/ours.bin", kFtpTransferStore, 0, kFtpSeekRest) != 0) throw std::runtime_error("open");
  for (size_t at = 0; at < data.size(); at += block)
    if (c->FtpWriteFile(data.data() + at, static_cast<uint32_t>(std::min(block, data.size() - at))) != 0)
      throw std::runtime_error("write");
  if (c->FtpCloseFile(false) != 226) throw std::runtime_error("upload not confirmed");
  return Seconds(Clock::now() - t0);
}

size_t Discard(char*, size_t size, size_t n, void* total) {
  *static_cast<size_t*>(total) += size * n;
  return size * n;
}

struct Source {
  const std::string* data;
  size_t at;
};

size_t Feed(char* out, size_t size, size_t n, void* user) {
  auto* s = static_cast<Source*>(user);
  size_t k = std::min(size * n, s->data->size() - s->at);
  std::memcpy(out, s->data->data() + s->at, k);
  s->at += k;
  return k;
}

double CurlDownload(size_t block) {
  CURL* h = curl_easy_init();
  size_t total = 0;
  curl_easy_setopt(h, CURLOPT_URL, TheServer().Url("/data/src.bin").c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(std::min<size_t>(block, CURL_MAX_READ_SIZE)));
  auto t0 = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  auto t1 = Clock::now();
  curl_easy_cleanup(h);
  if (rc != CURLE_OK || total != kFileSize) throw std::runtime_error("curl download failed");
  return Seconds(t1 - t0);
}

double CurlUpload(size_t block) {
  CURL* h = curl_easy_init();
  Source src{&TheServer().payload, 0};
  curl_easy_setopt(h, CURLOPT_URL, TheServer().Url("/data/curl.bin").c_str());
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, Feed);
  curl_easy_setopt(h, CURLOPT_READDATA, &src);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(kFileSize));
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(std::min<size_t>(block, 2u << 20)));
  auto t0 = Clock::now();
  CURLcode rc = curl_easy_perform(h);
  auto t1 = Clock::now();
  curl_easy_cleanup(h);
  if (rc != CURLE_OK) throw std::runtime_error("curl upload failed");
  return Seconds(t1 - t0);
}

// The calling thread's processor time.
double ThreadSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The block is the argument shifted by SHIFT (20: MiB, 10: KiB). The counter
// "cpu_ratio" is libcurl's processor time on this thread over ours.
template <double (*Ours)(size_t), double (*Theirs)(size_t), int Shift = 20>
void Transfer(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0)) << Shift;
  double ours = 0, theirs = 0, oursCpu = 0, theirsCpu = 0;
  try {
    TheServer();
    for (auto _ : state) {
      const double c0 = ThreadSeconds();
      ours += Ours(block);
      const double c1 = ThreadSeconds();
      theirs += Theirs(block);
      oursCpu += c1 - c0;
      theirsCpu += ThreadSeconds() - c1;
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double mb = static_cast<double>(kFileSize) / 1e6 * static_cast<double>(state.iterations());
  state.counters["MB/s"] = mb / ours;
  state.counters["curl_MB/s"] = mb / theirs;
  state.counters["ratio"] = theirs / ours;
  if (oursCpu > 0) state.counters["cpu_ratio"] = theirsCpu / oursCpu;
}

// Our download with each received segment acknowledged at once (the
// "TcpAckFrequency" tuning) beside the same download with the kernel's
// delayed acknowledgements, in turns.
void AckEachSegment(benchmark::State& state) {
  const size_t block = static_cast<size_t>(state.range(0)) << 20;
  double acking = 0, delayed = 0;
  try {
    for (auto _ : state) {
      qvn::platform::net::SetAckEachSegment(true);
      acking += OurDownload(block);
      qvn::platform::net::SetAckEachSegment(false);
      delayed += OurDownload(block);
    }
  } catch (const std::exception& e) {
    qvn::platform::net::SetAckEachSegment(false);
    state.SkipWithError(e.what());
    return;
  }
  const double mb = static_cast<double>(kFileSize) / 1e6 * static_cast<double>(state.iterations());
  state.counters["MB/s"] = mb / acking;
  state.counters["delayed_MB/s"] = mb / delayed;
  state.counters["ratio"] = delayed / acking;
}

}  // namespace

BENCHMARK(AckEachSegment)->Name("DownloadAckEachSegment")->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_TEMPLATE(Transfer, OurDownload, CurlDownload)->Name("Download")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(Transfer, OurDownloadPoolBlock, CurlDownload)->Name("DownloadPoolBlock")->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(Transfer, OurDownloadMisplaced, CurlDownload)->Name("DownloadMisplaced")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(Transfer, OurDownload, CurlDownload, 10)->Name("DownloadKiB")->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_TEMPLATE(Transfer, OurUpload, CurlUpload)->Name("Upload")->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
