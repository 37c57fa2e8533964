// The header metadata updater over the generated IMX header template.

#include <gtest/gtest.h>

#include "vrktranscoder/vrkformatwriterex/mxf/tests/ImxTestSupport.h"

namespace {

using imxtest::ReadSets;
using imxtest::Template;

// Checks how CMXFMetaDataUpdater walks and rewrites a header template, on whole, shifted and cut
// buffers. Update takes the cursor by reference, moves it past what it walked, returns that
// distance and passes the sets it meets to the virtual OnSet, which the subclass here uses to log
// key byte 14. Rewriting is driven by tags registered with SetTag before Update, so an updater
// without tags acts as a plain reader. The parameterised cases compare, item by item, the sets
// read from an untouched copy with those read from a rewritten one.
class CountingUpdater : public CMXFMetaDataUpdater {
 public:
  std::vector<std::uint8_t> kinds;

 protected:
  void OnSet(const std::uint8_t* key, std::uint8_t*, std::size_t) override { kinds.push_back(key[14]); }
};

TEST(MXFMetaDataUpdater, WalksEverySetInOrderAndStopsBeforeTheIndexSegment) {
  auto header = Template("IMX_Header.MXF");
  // The checks below index the buffer directly, up to header[59], so an empty or tiny template has
  // to stop the test here.
  ASSERT_GT(header.size(), 512u);
  CountingUpdater u;
  std::uint8_t* cursor = header.data();
  const std::size_t walked = u.Update(cursor, header.size());
  const std::vector<std::uint8_t> order = {0x2F, 0x30, 0x18, 0x23, 0x36, 0x3B, 0x0F, 0x14, 0x3B, 0x0F, 0x11, 0x3B, 0x0F, 0x11,
                                           0x37, 0x44, 0x28, 0x42, 0x3B, 0x0F, 0x14, 0x3B, 0x0F, 0x11, 0x3B, 0x0F, 0x11};
  EXPECT_EQ(order, u.kinds);
  // The returned distance and the moved cursor must agree, because the key comparison further down
  // reads at the cursor.
  ASSERT_EQ(header.data() + walked, cursor);
  // The pack (20 + its value) and the header byte count.
  EXPECT_EQ(20 + imxtest::Be(&header[16 + 1], 3) + imxtest::Be(&header[20 + 32], 8), walked);
  const std::uint8_t indexKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
  EXPECT_EQ(0, std::memcmp(cursor, indexKey, 16));
  EXPECT_EQ(Template("IMX_Header.MXF"), header) << "no tags listed: nothing changes";
}

struct TagCase {
  const char* name;
  std::uint16_t tag;
  std::vector<std::uint8_t> first;
  std::vector<std::uint8_t> second;  // set after FIRST (empty: none)
  std::vector<std::uint8_t> expected;  // what each item then starts with (empty: unchanged)
  int sets;  // sets holding the tag
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TagCase; without it a case is printed as raw bytes.
void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class MXFMetaDataUpdaterTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(MXFMetaDataUpdaterTags, RewritesTheItemInEverySetWithoutChangingLengths) {
  const TagCase& c = GetParam();
  const auto original = Template("IMX_Header.MXF");
  auto header = original;
  CMXFMetaDataUpdater u;
  // Registration succeeds even for a tag no set holds and for a value longer than its item; both
  // show only in Update.
  EXPECT_TRUE(u.SetTag(c.tag, c.first.data(), static_cast<std::uint16_t>(c.first.size())));
  if (!c.second.empty()) {
    EXPECT_FALSE(u.SetTag(c.tag, c.second.data(), static_cast<std::uint16_t>(c.second.size())));
  }
  std::uint8_t* cursor = header.data();
  ASSERT_GT(u.Update(cursor, header.size()), 0u);
  ASSERT_EQ(original.size(), header.size());

  // ReadSets takes its buffer by value and registers no tags, so reading changes neither vector.
  const auto before = ReadSets(original);
  const auto after = ReadSets(header);
  ASSERT_EQ(before.size(), after.size());
  int holding = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    ASSERT_EQ(before[i].items.size(), after[i].items.size());
    for (const auto& [tag, value] : before[i].items) {
      // Item gives an empty vector for a missing tag, so the size check below also catches a
      // non-empty item that was lost.
      const auto& now = after[i].Item(tag);
      ASSERT_EQ(value.size(), now.size()) << "item lengths never change";
      if (tag != c.tag) {
        EXPECT_EQ(value, now) << std::hex << tag;
        continue;
      }
      ++holding;
      if (c.expected.empty()) {
        EXPECT_EQ(value, now);
      } else {
        // For {0, 'Q'} the item must start with those two bytes and equal the old item from index
        // 2 on. The expected value may not be longer than the item, since std::equal gets no end
        // for it.
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), now.begin()));
        EXPECT_TRUE(std::equal(value.begin() + static_cast<std::ptrdiff_t>(c.expected.size()), value.end(),
                               now.begin() + static_cast<std::ptrdiff_t>(c.expected.size())))
            << "bytes beyond the new value stay";
      }
    }
  }
  // Without this count a tag that the template lacks would pass with nothing compared.
  EXPECT_EQ(c.sets, holding);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MXFMetaDataUpdaterTags,
    ::testing::Values(
        // Sample rate: the multiple, picture and sound descriptors.
        TagCase{"SampleRateInThreeDescriptors", 0x3001, {0, 0, 0x75, 0x30, 0, 0, 3, 0xE9}, {}, {0, 0, 0x75, 0x30, 0, 0, 3, 0xE9}, 3},
        // Duration: every sequence and component of both packages.
        TagCase{"DurationInEverySequenceAndComponent", 0x0202, {0, 0, 0, 0, 0, 0, 0, 42}, {}, {0, 0, 0, 0, 0, 0, 0, 42}, 12},
        TagCase{"FirstValueWins", 0x3D07, {0, 0, 0, 4}, {0, 0, 0, 8}, {0, 0, 0, 4}, 1},
        TagCase{"ShorterValueOverwritesTheStart", 0x3C01, {0, 'Q'}, {}, {0, 'Q'}, 1},
        TagCase{"LongerValueIsNotWritten", 0x3D01, {0, 0, 0, 0, 24}, {}, {}, 1},
        TagCase{"TagNoSetHolds", 0x7F7F, {1, 2}, {}, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MXFMetaDataUpdater, RefusesWhatIsNoPartitionPackAndCutBuffers) {
  const std::uint8_t zero[16] = {};
  CMXFMetaDataUpdater u;
  EXPECT_TRUE(u.SetTag(0x3D07, zero, 4));
  // The array has only 16 bytes, so the length must be refused before anything is copied from it.
  EXPECT_FALSE(u.SetTag(0x3D08, zero, 129)) << "values hold at most 128 bytes";

  // Not a partition pack: untouched, cursor kept.
  auto header = Template("IMX_Header.MXF");
  // Dropping one byte moves the key out of place while the rest stays real metadata, so a walk
  // that skipped the key check could still rewrite 0x3D07.
  auto shifted = std::vector<std::uint8_t>(header.begin() + 1, header.end());
  const auto copy = shifted;
  std::uint8_t* cursor = shifted.data();
  EXPECT_EQ(0u, u.Update(cursor, shifted.size()));
  EXPECT_EQ(shifted.data(), cursor);
  EXPECT_EQ(copy, shifted);

  // A buffer cut inside the metadata: the walk stops at the last whole KLV
  // and rewrites only the sets it reached.
  for (const std::size_t cut : {std::size_t{30}, std::size_t{200}, header.size() / 2}) {
    // A cut at 30 ends inside the partition pack itself, before the header byte count at offset
    // 52.
    auto part = std::vector<std::uint8_t>(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(cut));
    cursor = part.data();
    const std::size_t walked = u.Update(cursor, part.size());
    EXPECT_LE(walked, cut);
    EXPECT_EQ(part.data() + walked, cursor);
  }
}

}  // namespace
