// CheckInAAFFromBuffer of a 20 MB AAF to interplay_sim on loopback (its
// folder call and the MTOM check-in), and libcurl posting the very requests
// the checker sent (recorded by the simulator) in the same run. The counter
// "ratio" is our time divided by libcurl's (the target: at most 1.5).

#include "nle/Interplay/AvidChecker.h"
#include "sim/interplay/InterplayPeer.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 20 << 20 is 20,971,520 bytes; the rates below count it as 20.97 MB of 10^6 bytes.
constexpr size_t kAafSize = 20u << 20;
const std::string kFolder = "interplay://WG1/Projects/Bench/";

struct Posted {
  std::vector<std::string> headers;
  std::string body;
};

// A recorded request as libcurl should send it again: its body and the
// headers that describe it.
Posted FromRecord(const std::string& raw) {
  // The blank line splits head from body, and its four bytes belong to neither. The first line of
  // the head is the request line, which libcurl writes itself.
  Posted posted;
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("recorded request without head");
  posted.body = raw.substr(end + 4);
  size_t at = raw.find("\r\n") + 2;
  while (at < end) {
    // The last header ends where the blank line starts, so its line end is found at "end" and the
    // next step leaves the loop.
    const size_t eol = raw.find("\r\n", at);
    const std::string line = raw.substr(at, eol - at);
    // Content-Type must be kept because it names the MIME boundary used inside the body. Headers
    // such as Host and Content-Length are left to libcurl.
    if (line.rfind("Content-Type:", 0) == 0 || line.rfind("SOAPAction:", 0) == 0) posted.headers.push_back(line);
    at = eol + 2;
  }
  // An empty Expect header stops libcurl from sending "Expect: 100-continue" and waiting for an
  // answer before a large body, which would distort its time.
  posted.headers.push_back("Expect:");
  return posted;
}

// Claims the whole block as consumed; any other count would make libcurl fail the transfer.
size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct Fixture {
  Fixture() {
    // Loggers that inherit the root level skip info and debug output, which would otherwise count
    // in our time.
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getWarn());
    curl_global_init(CURL_GLOBAL_DEFAULT);
    aaf.resize(kAafSize);
    // A xorshift generator with a fixed, non-zero seed fills the buffer with the same bytes in
    // each run; a zero seed would yield only zeros.
    uint64_t x = 88172645463325252ull;
    for (auto& byte : aaf) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      byte = static_cast<unsigned char>(x);
    }
    CVrkNLEAvidChecker checker(peer.Url(), "qvn", "qvn");
    checker.CheckInAAFFromBuffer(aaf.data(), static_cast<unsigned long>(aaf.size()), kFolder, nullptr);
    for (const auto& request : peer.Requests()) requests.push_back(FromRecord(request.raw));
    if (requests.size() != 2) throw std::runtime_error("expected the folder call and the check-in");
  }
  qvn::testpeers::InterplayPeer peer;
  std::vector<unsigned char> aaf;
  std::vector<Posted> requests;
};

Fixture& TheFixture() {
  // Built on the first call, which comes before the timed loop, so the recording check-in isn't
  // measured.
  static Fixture fixture;
  return fixture;
}

void CurlPost(const std::string& url, const Posted& posted) {
  CURL* h = curl_easy_init();
  curl_slist* headers = nullptr;
  for (const auto& header : posted.headers) headers = curl_slist_append(headers, header.c_str());
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // libcurl keeps the pointer without copying, so the body must live until the transfer ends. The
  // explicit size is needed because binary data may hold zero bytes.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, posted.body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(posted.body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // The list may be freed only after the transfer; both it and the handle are released before the
  // throw.
  curl_slist_free_all(headers);
  curl_easy_cleanup(h);
  if (rc != CURLE_OK || status != 200) throw std::runtime_error("curl post failed");
}

void CheckIn20MB(benchmark::State& state) {
  Fixture& f = TheFixture();
  CVrkNLEAvidChecker checker(f.peer.Url(), "qvn", "qvn");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    checker.CheckInAAFFromBuffer(f.aaf.data(), static_cast<unsigned long>(f.aaf.size()), kFolder, nullptr);
    ours += std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    // Each post uses a new handle and so opens its own connection.
    for (const auto& posted : f.requests) CurlPost(f.peer.Url(), posted);
    theirs += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double mb = static_cast<double>(kAafSize) / 1e6 * static_cast<double>(state.iterations());
  state.counters["MB/s"] = mb / ours;
  state.counters["curl_MB/s"] = mb / theirs;
  // Both clients run inside the same iteration, so the benchmark's own time covers their sum; read
  // these counters instead. With 3 s for ours and 2 s for libcurl the ratio is 1.5.
  state.counters["ratio"] = ours / theirs;
}

}  // namespace

BENCHMARK(CheckIn20MB)->Unit(benchmark::kMillisecond)->Iterations(5);
