#include "transcoder/redecoders/SslmReorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"

namespace {

using VideoDecoderExUtils::BasicVideoTargetAllocator;
using VideoDecoderExUtils::FrameMap;

constexpr uint16_t kWidth = 8;
constexpr uint16_t kLines = 8;

// Luma of line y of source k: 16 k + y, so every line tells where it came from.
uint8_t Mark(uint32_t source, uint32_t line) { return static_cast<uint8_t>(16 * source + line); }

// Bytes of one line of the layout (its first byte is a luma sample).
uint32_t LineBytes(uint32_t fourCC) { return fourCC == fourcc::YYUV ? kWidth : 2 * kWidth; }

FrameMap Group(uint32_t n, uint32_t fourCC = fourcc::YYUV) {
  FrameMap map;
  for (uint32_t k = 0; k < n; ++k) {
    CVideoTarget& t = VideoDecoderExUtils::TargetOf(map, k);
    CYUVFrame* f = t.GetFrame();
    EXPECT_EQ(f->MemAlloc(kWidth, kLines, 2, fourCC), 0);
    std::memset(f->buffer, 128, f->TotalSize());
    for (uint32_t y = 0; y < kLines; ++y) {
      uint8_t* line = f->buffer + y * LineBytes(fourCC);
      if (fourCC == fourcc::YYUV) {
        std::memset(line, Mark(k, y), kWidth);
      } else {
        for (uint32_t x = 0; x < kWidth; ++x) line[2 * x] = Mark(k, y);
      }
    }
  }
  return map;
}

// "k.f" of each line of a picture: source and field of its line.
std::vector<std::string> Origins(const CVideoTarget& t) {
  std::vector<std::string> out;
  for (uint32_t y = 0; y < kLines; ++y) {
    const uint8_t v = t.GetFrame()->buffer[y * LineBytes(t.GetFrame()->fourCC)];
    out.push_back(std::to_string(v / 16) + "." + std::to_string(v % 2 + 1) + "@" + std::to_string(v % 16 / 2));
  }
  return out;
}

// The expected picture j of rate n: fields 2j and 2j+1 of the list of first
// fields of sources 0..n-1 then their second fields.
std::vector<std::string> Expected(uint32_t n, uint32_t j) {
  std::vector<std::string> out;
  for (uint32_t y = 0; y < kLines; ++y) {
    const uint32_t f = 2 * j + (y % 2);  // field of the list this line takes
    const uint32_t source = f % n;
    const uint32_t field = f / n + 1;
    out.push_back(std::to_string(source) + "." + std::to_string(field) + "@" + std::to_string(y / 2));
  }
  return out;
}

TEST(SslmReorderTest, EveryRateRebuildsPicturesFromConsecutiveFieldsOfTheFieldList) {
  for (uint32_t fourCC : {fourcc::YYUV, fourcc::YUY2})
  for (uint32_t n : {2u, 3u, 4u, 6u, 10u}) {
    SCOPED_TRACE(n);
    SCOPED_TRACE(fourCC == fourcc::YYUV ? "planar" : "packed");
    FrameMap decoded = Group(n, fourCC);
    FrameMap spare;
    BasicVideoTargetAllocator allocator;
    VideoDecoderExUtils::ReorderSslmFields(decoded, spare, allocator);
    ASSERT_EQ(decoded.size(), n);
    for (uint32_t j = 0; j < n; ++j) EXPECT_EQ(Origins(*decoded.at(j)), Expected(n, j)) << "picture " << j;
    // The decoded pictures are kept, untouched, for the next group.
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(spare.at(k)->GetFrame()->buffer[LineBytes(fourCC)], Mark(k, 1));
  }
  // The written-out table's spot checks.
  EXPECT_EQ(Expected(3, 1)[0], "2.1@0");
  EXPECT_EQ(Expected(3, 1)[1], "0.2@0");
  EXPECT_EQ(Expected(2, 1)[0], "0.2@0");
}

TEST(SslmReorderTest, TheSecondGroupReusesThePicturesOfTheFirst) {
  FrameMap decoded = Group(4);
  FrameMap spare;
  BasicVideoTargetAllocator allocator;
  VideoDecoderExUtils::ReorderSslmFields(decoded, spare, allocator);
  std::set<const uint8_t*> buffers;
  for (const auto* map : {&decoded, &spare})
    for (const auto& [k, t] : *map) buffers.insert(t->GetFrame()->buffer);
  ASSERT_EQ(buffers.size(), 8u);
  // The next group is decoded into what the decoded-frame map now holds.
  for (auto& [k, t] : decoded)
    for (uint32_t y = 0; y < kLines; ++y) std::memset(t->GetFrame()->buffer + y * kWidth, Mark(k, y), kWidth);
  VideoDecoderExUtils::ReorderSslmFields(decoded, spare, allocator);
  for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Origins(*decoded.at(j)), Expected(4, j));
  std::set<const uint8_t*> after;
  for (const auto* map : {&decoded, &spare})
    for (const auto& [k, t] : *map) after.insert(t->GetFrame()->buffer);
  EXPECT_EQ(after, buffers);
}

TEST(SslmReorderTest, UnsupportedRatesAndGapsFailLeavingTheDecodedPictures) {
  struct Case {
    std::vector<uint32_t> keys;
    const char* error;
  };
  const Case cases[] = {
      {{0, 1, 2, 3, 4}, "No sslm reordering function for this sslm rate"},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "No sslm reordering function for this sslm rate"},
      {{0, 2}, "Super slow motion phases are not 0 to N-1"},
      {{1, 2, 3}, "Super slow motion phases are not 0 to N-1"},
  };
  for (const Case& c : cases) {
    FrameMap decoded = Group(c.keys.back() + 1);
    for (uint32_t k = 0; k <= c.keys.back(); ++k)
      if (std::find(c.keys.begin(), c.keys.end(), k) == c.keys.end()) decoded.erase(k);
    FrameMap spare;
    BasicVideoTargetAllocator allocator;
    try {
      VideoDecoderExUtils::ReorderSslmFields(decoded, spare, allocator);
      ADD_FAILURE() << "no error for " << c.keys.size() << " keys";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_TRUE(spare.empty());
    for (uint32_t k : c.keys) EXPECT_EQ(decoded.at(k)->GetFrame()->buffer[kWidth], Mark(k, 1));
  }
}

TEST(SslmReorderTest, ASinglePictureIsLeftAlone) {
  FrameMap decoded = Group(1);
  const uint8_t* before = decoded.at(0)->GetFrame()->buffer;
  FrameMap spare;
  BasicVideoTargetAllocator allocator;
  VideoDecoderExUtils::ReorderSslmFields(decoded, spare, allocator);
  EXPECT_EQ(decoded.at(0)->GetFrame()->buffer, before);
  EXPECT_TRUE(spare.empty());
}

}  // namespace
