// Extractors reading through the process's shared file readers: a 188-byte
// transport stream turns extractor caching on, and with file caching on too
// its units come through the shared readers as they do from the file. Its
// own program: the switches are process-wide and never turn off.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/extractors/MpegExtractor.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

namespace {

struct Unit {
  std::string bytes;
  uint64_t position;
  double pts;
  bool operator==(const Unit&) const = default;
};

std::vector<Unit> Units(CExtractor& e) {
  std::vector<Unit> out;
  std::vector<uint8_t> buffer(1 << 20);
  while (true) {
    uint32_t n = 0;
    uint64_t at = 0;
    double pts = -1;
    if (e.GetNextData(buffer.data(), uint32_t(buffer.size()), &n, &at, &pts, nullptr, 0, 0) != 0) break;
    out.push_back({std::string(reinterpret_cast<const char*>(buffer.data()), n), at, pts});
  }
  return out;
}

TEST(ExtractorSharedReaders, TransportStreamsReadThroughTheSharedReadersOnceCachingIsOn) {
  qvn::testsupport::TempDir dir;
  const std::string ts = dir.FileString("a.ts"), mpg = dir.FileString("a.mpg");
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=duration=1 -ar 48000 -c:a mp2 -f mpegts '" + ts + "'");
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=duration=1 -ar 48000 -c:a mp2 -f mpeg '" + mpg + "'");
  zok::ISharedFileReaders* shared = zok::GetSharedFileReaders();
  ASSERT_FALSE(shared->IsExtractorCachingEnabled());
  std::unique_ptr<CExtractor> ps(CreateExtractor(mpg, kMpegExtractAudio, -1, 0));
  ASSERT_TRUE(ps);
  EXPECT_FALSE(shared->IsExtractorCachingEnabled()) << "only 188-byte transport streams turn it on";

  std::unique_ptr<CExtractor> plain(CreateExtractor(ts, kMpegExtractAudio, -1, 0));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(shared->IsExtractorCachingEnabled());
  const auto fromFile = Units(*plain);
  ASSERT_GT(fromFile.size(), 5u);

  shared->EnableFileCaching();
  std::unique_ptr<CExtractor> cached(CreateExtractor(ts, kMpegExtractAudio, -1, 0));
  ASSERT_TRUE(cached);
  // The extractor holds the path's shared reader: a second user gets the same open file.
  struct Refusing : zok::ISharedFileOpener {
    std::unique_ptr<zok::ISharedFileReader> Open(const std::string&) override { return nullptr; }
  };
  auto second = shared->GetFileReader(ts, std::make_shared<Refusing>());
  ASSERT_TRUE(second) << "the extractor did not open the file through the shared readers";
  shared->ReleaseFileReader(second);
  EXPECT_EQ(Units(*cached), fromFile);
  uint64_t position = 0;
  double pts = 0;
  ASSERT_EQ(cached->FindPrevData(&position, &pts), 0);
  EXPECT_EQ(position, fromFile.back().position);
  EXPECT_DOUBLE_EQ(pts, fromFile.back().pts);
  // Released with the extractor: the path is opened afresh afterwards.
  cached.reset();
  EXPECT_FALSE(shared->GetFileReader(ts, std::make_shared<Refusing>()));
  // A missing file is no extractor.
  EXPECT_EQ(CreateExtractor(dir.FileString("missing.ts"), kMpegExtractAudio, 2, 0), nullptr);
}

}  // namespace
