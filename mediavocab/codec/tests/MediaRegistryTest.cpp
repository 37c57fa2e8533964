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
  ASSERT_NE(FindVideoDataType(VideoDataTypeOf(5)), nullptr);
  EXPECT_EQ(FindClipCodec(5)->family, zok::VCodecFamily_MJPEG);
  EXPECT_EQ(FindVideoDataType(VideoDataTypeOf(5))->family, zok::VCodecFamily_DV);
  EXPECT_STREQ(FindClipCodec(Code(ClipCodec::kDv))->videoSource, kEdlDvSource);
  EXPECT_EQ(FindClipCodec(18), nullptr);
  EXPECT_EQ(FindVideoDataType(VideoDataTypeOf(44)), nullptr);
  EXPECT_EQ(FindMediaFile(MediaFileOf(77)), nullptr);
  EXPECT_EQ(FindWrapperType(9), nullptr);
  EXPECT_STREQ(FindWrapperType(Code(WrapperType::kAvi))->extension, ".avi");
}

}  // namespace

namespace {

// Each family that makes writers has its rows; a codec-only row is of its
// family and comes before the row for all codecs, which no family repeats.
TEST(MediaRegistry, WriterClassRowsAreWhole) {
  std::set<WriterFamily> withRows;
  std::set<std::pair<WriterFamily, int32_t>> general;
  for (const WriterClassRow& row : kWriterClasses) {
    const std::string where = std::to_string(static_cast<int>(row.family)) + "/" + std::to_string(Code(row.wrapper));
    EXPECT_NE(row.family, WriterFamily::kNone) << where;
    ASSERT_NE(row.writerClass, nullptr) << where;
    EXPECT_NE(row.writerClass[0], '\0') << where;
    EXPECT_NE(FindWrapperType(Code(row.wrapper)), nullptr) << where;
    withRows.insert(row.family);
    if (row.onlyCodec) {
      const OvxVideoCodecRow* codec = FindOvxVideoCodec(Code(*row.onlyCodec));
      ASSERT_NE(codec, nullptr) << where;
      EXPECT_EQ(codec->writers, row.family) << where;
      EXPECT_EQ(general.count({row.family, Code(row.wrapper)}), 0u) << where << ": after the row for all codecs";
    } else {
      EXPECT_TRUE(general.insert({row.family, Code(row.wrapper)}).second) << where << ": two rows for all codecs";
    }
  }
  for (const OvxVideoCodecRow& codec : kOvxVideoCodecs) {
    if (codec.writers != WriterFamily::kNone) {
      EXPECT_TRUE(withRows.count(codec.writers)) << codec.name;
    }
  }
}

TEST(MediaRegistry, WriterClassGoesByCodecAndWrapper) {
  struct Case {
    OvxVideoCodec codec;
    WrapperType wrapper;
    const char* writerClass;  // null: none
  } cases[] = {
      {OvxVideoCodec::kMjpeg, WrapperType::kQuickTime, "CQTJPEGWriter"},
      {OvxVideoCodec::kMjpegHd, WrapperType::kQuickTime, nullptr},  // the QuickTime row is M-JPEG's own
      {OvxVideoCodec::kDvcPro50, WrapperType::kQuickTime, "CQTDVWriter"},
      {OvxVideoCodec::kDvcProHdI, WrapperType::kQuickTimeReference, "CQTDVHDWriter"},
      {OvxVideoCodec::kImx, WrapperType::kServerClip, "BaseIMXVrkWriter<COvxFtpFormatWriter>"},
      {OvxVideoCodec::kXdcamHd, WrapperType::kServerClip, "COvxFtpXDCAMHDWriter"},
      {OvxVideoCodec::kH264, WrapperType::kQuickTime, nullptr},  // a codec without writers
      {OvxVideoCodec::kProRes, WrapperType::kAvi, nullptr},
  };
  for (const Case& c : cases) {
    const WriterClassRow* row = FindWriterClass(Code(c.codec), c.wrapper);
    if (c.writerClass == nullptr) {
      EXPECT_EQ(row, nullptr) << Code(c.codec) << "/" << Code(c.wrapper);
    } else {
      ASSERT_NE(row, nullptr) << Code(c.codec) << "/" << Code(c.wrapper);
      EXPECT_STREQ(row->writerClass, c.writerClass);
    }
  }
  EXPECT_EQ(FindWriterClass(-7, WrapperType::kQuickTime), nullptr);
  EXPECT_EQ(FindWriterClass(Code(OvxVideoCodec::kImx), WrapperType::kMpegTransportStream), nullptr);
}

}  // namespace
