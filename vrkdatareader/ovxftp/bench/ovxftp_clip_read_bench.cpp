// A 30-block clip (2 MB blocks) read field by field from the Ovx server
// simulator through the FTP clip reader, and the same clip file fetched by
// libcurl. Compare the bytes_per_second of the two: the reader's overhead over
// a plain transfer is their ratio.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

ServedClip& TheClip() {
  static ServedClip* clip = [] {
    ClipSpec spec;  // 30 blocks of 2 MB
    SideFile side;
    static qvn::testsupport::ScopedRoot root;
    return new ServedClip(spec, side, Welcome("2", "7.07"));
  }();
  return *clip;
}

void BM_ReaderReadsClip(benchmark::State& state) {
  ServedClip& served = TheClip();
  int64_t bytes = 0;
  for (auto _ : state) {
    TestReader reader(served.path);
    if (reader.Initialize(std::string()) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    for (;;) {
      uint8_t* p = nullptr;
      uint32_t n = 0;
      if (reader.GetNextData(&p, 0, &n, nullptr) != 0) break;
      benchmark::DoNotOptimize(p[n - 1]);
    }
    bytes += 30 * 0x200000;  // what crossed the network
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReaderReadsClip)->Unit(benchmark::kMillisecond)->UseRealTime();

size_t Discard(char*, size_t size, size_t n, void* total) {
  *static_cast<int64_t*>(total) += static_cast<int64_t>(size * n);
  return size * n;
}

void BM_CurlFetchesClip(benchmark::State& state) {
  ServedClip& served = TheClip();
  const std::string url = "ftp://ovx:ovx@127.0.0.1:" + std::to_string(served.sim->Port()) + "/clips/110A_NEWS.MXF";
  int64_t bytes = 0;
  for (auto _ : state) {
    int64_t total = 0;
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &total);
    CURLcode rc = curl_easy_perform(h);
    curl_easy_cleanup(h);
    if (rc != CURLE_OK || total != 30 * 0x200000) {
      state.SkipWithError(("curl failed: " + std::string(curl_easy_strerror(rc)) + " " + std::to_string(total)).c_str());
      return;
    }
    bytes += total;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CurlFetchesClip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
