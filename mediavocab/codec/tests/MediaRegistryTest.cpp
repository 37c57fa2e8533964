#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaRegistry.h"

namespace {

using namespace qvn::media;

// How many rows claim each code of a table.
template <class Row>
std::map<int32_t, int> RowsPerCode(std::span<const Row> rows) {
  std::map<int32_t, int> count;
  for (const Row& row : rows) ++count[static_cast<int32_t>(row.code)];
  return count;
}

struct Numbering {
  const char* name;
  std::span<const int32_t> codes;
  std::map<int32_t, int> rows;
};

TEST(MediaRegistry, EveryCodeOfEveryNumberingHasExactlyOneRow) {
  const Numbering numberings[] = {
      {"server codec", kAllOvxVideoCodecCodes, RowsPerCode<OvxVideoCodecRow>(kOvxVideoCodecs)},
      {"clip codec", kAllClipCodecCodes, RowsPerCode<ClipCodecRow>(kClipCodecs)},
      {"video data type", kAllVideoDataTypeCodes, RowsPerCode<VideoDataTypeRow>(kVideoDataTypes)},
      {"media file", kAllMediaFileCodes, RowsPerCode<MediaFileRow>(kMediaFiles)},
      {"wrapper type", kAllWrapperTypeCodes, RowsPerCode<WrapperTypeRow>(kWrapperTypes)},
      {"EDL clip effect", kAllEdlClipEffectCodes, RowsPerCode<EdlClipEffectRow>(kEdlClipEffects)},
      {"EDL track effect", kAllEdlTrackEffectCodes, RowsPerCode<EdlTrackEffectRow>(kEdlTrackEffects)},
  };
  for (const Numbering& n : numberings) {
    SCOPED_TRACE(n.name);
    std::set<int32_t> enumerators;
    for (int32_t code : n.codes) {
      EXPECT_TRUE(enumerators.insert(code).second) << "two enumerators share code " << code;
      const auto it = n.rows.find(code);
      EXPECT_TRUE(it != n.rows.end()) << "code " << code << " has no row";
      if (it != n.rows.end()) {
        EXPECT_EQ(it->second, 1) << "code " << code << " has several rows";
      }
    }
    for (const auto& [code, count] : n.rows)
      EXPECT_TRUE(enumerators.count(code)) << "row for code " << code << " that no enumerator names";
  }
}

TEST(MediaRegistry, NamesAndPluginsAreFilledAndExtensionsUnique) {
  for (const ClipCodecRow& row : kClipCodecs) {
    EXPECT_FALSE(row.name.empty()) << Code(row.code);
    EXPECT_NE(row.videoSource, nullptr) << Code(row.code);
  }
  for (const VideoDataTypeRow& row : kVideoDataTypes) EXPECT_FALSE(row.name.empty()) << Code(row.code);
  std::set<std::string> extensions;
  for (const MediaFileRow& row : kMediaFiles) {
    EXPECT_FALSE(row.name.empty()) << Code(row.code);
    if (row.extension == nullptr) continue;
    EXPECT_NE(row.videoSource, nullptr) << row.extension;
    EXPECT_TRUE(extensions.insert(row.extension).second) << row.extension;
  }
  for (const ExtensionSourceRow& row : kExtensionSources)
    EXPECT_TRUE(extensions.insert(row.extension).second) << row.extension;
  for (const std::string& e : extensions) {
    EXPECT_EQ(e.front(), '.') << e;
    for (char c : e) EXPECT_FALSE(c >= 'A' && c <= 'Z') << e;
  }
}

TEST(MediaRegistry, EncoderRowsNameEachPluginOnce) {
  std::set<std::string> plugins;
  std::set<EncoderPlugin> ids;
  for (const EncoderRow& row : kEncoders) {
    EXPECT_TRUE(plugins.insert(row.plugin).second) << row.plugin;
    EXPECT_TRUE(ids.insert(row.id).second) << row.plugin;
  }
  const auto exact = [](const std::string& a, const char* b) { return a == b; };
  const EncoderRow* row = FindEncoder("enc_h264.dll", exact);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->id, EncoderPlugin::kH264);
  EXPECT_EQ(FindEncoder("enc_none.dll", exact), nullptr);
}

// The same integer is a different codec in each numbering.
TEST(MediaRegistry, LookupsGoByTheirOwnNumbering) {
  ASSERT_NE(FindClipCodec(5), nullptr);
  ASSERT_NE(FindVideoDataType(5), nullptr);
  EXPECT_EQ(FindClipCodec(5)->family, zok::VCodecFamily_MJPEG);
  EXPECT_EQ(FindVideoDataType(5)->family, zok::VCodecFamily_DV);
  EXPECT_STREQ(FindClipCodec(Code(ClipCodec::kDv))->videoSource, kEdlDvSource);
  EXPECT_EQ(FindClipCodec(18), nullptr);
  EXPECT_EQ(FindVideoDataType(44), nullptr);
  EXPECT_EQ(FindMediaFile(77), nullptr);
  EXPECT_EQ(FindWrapperType(9), nullptr);
  EXPECT_STREQ(FindWrapperType(Code(WrapperType::kAvi))->extension, ".avi");
}

}  // namespace
