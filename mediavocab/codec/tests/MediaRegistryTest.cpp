#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <sstream>

#include "mediavocab/clipinfo/ClipCodec.h"
#include "mediavocab/clipinfo/ClipCodes.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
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

// The conversion columns name rows that exist, and no two clip rows are read
// by one code.
TEST(MediaRegistry, ClipConversionColumnsNameRows) {
  for (const OvxVideoCodecRow& row : kOvxVideoCodecs) {
    SCOPED_TRACE(row.name);
    EXPECT_NE(FindClipCodec(Code(row.clip)), nullptr);
    if (row.clipHd) {
      EXPECT_NE(FindClipCodec(Code(*row.clipHd)), nullptr);
    }
    if (row.named && *row.named != ClipCodec::kNone) {
      EXPECT_NE(FindClipCodec(Code(*row.named)), nullptr);
    }
  }
  for (const ClipCodecRow& row : kClipCodecs) {
    SCOPED_TRACE(row.name);
    ASSERT_NE(row.displayName, nullptr);
    EXPECT_NE(row.displayName[0], '\0');
    EXPECT_EQ(FindRecordClipCodec(RecordCodeOf(row)), &row);
    if (row.record.interlaced != OvxVideoCodec::kNotSet) {
      EXPECT_NE(row.record.type, OvxVideoCodec::kNotSet);
    }
  }
}

// The facts of a server codec that readers, writers and the codec lists ask
// are its row's columns: the codes having each, as the readers have always
// known them (frame-coded pictures, codecs read a field at a time, frames of
// two fields, AVC-Intra without XAVC-Intra), the codecs with writers and the
// application's list of codec families.
TEST(MediaRegistry, RecordCodecFactsAreColumns) {
  const auto codes = [](auto has) {
    std::set<int32_t> found;
    for (const OvxVideoCodecRow& row : kOvxVideoCodecs)
      if (has(row)) found.insert(Code(row.code));
    return found;
  };
  EXPECT_EQ(codes([](const OvxVideoCodecRow& r) { return r.frameCoded; }),
            (std::set<int32_t>{3, 4, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 31}));
  EXPECT_EQ(codes([](const OvxVideoCodecRow& r) { return r.readByField; }), (std::set<int32_t>{1, 2, 5, 6}));
  EXPECT_EQ(codes([](const OvxVideoCodecRow& r) { return r.twoFieldFrame; }), (std::set<int32_t>{4, 8, 9, 11, 13}));
  EXPECT_EQ(codes([](const OvxVideoCodecRow& r) { return r.avcIntra; }), (std::set<int32_t>{10, 11, 12, 13}));
  EXPECT_EQ(codes([](const OvxVideoCodecRow& r) { return r.writerFamily != WriterFamily::kNone; }),
            (std::set<int32_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 31}));
  std::vector<OvxVideoCodec> listed;
  ASSERT_EQ(qvn::clipinfo::FillCodecTypeList(listed), 0);
  std::vector<int32_t> listedCodes;
  for (const OvxVideoCodec c : listed) listedCodes.push_back(Code(c));
  EXPECT_EQ(listedCodes, (std::vector<int32_t>{2,   1,   5,   6,   3,   4,   9,   8,   7,   11,  10,  13,  12,
                                               16,  15,  18,  17,  20,  21,  31,  32,  50,  51,  52,  100, 101,
                                               102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 115}));
  // The list's places are one each, from 1 without a gap.
  std::set<int32_t> positions;
  for (const OvxVideoCodecRow& row : kOvxVideoCodecs) {
    if (row.familyListPosition != 0) {
      EXPECT_TRUE(positions.insert(row.familyListPosition).second) << row.name;
    }
  }
  EXPECT_EQ(positions.empty() ? 0 : *positions.rbegin(), static_cast<int32_t>(positions.size()));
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


// The conversions at the edge where the clip metadata's number is read or
// written.
qvn::clipinfo::RecordCodec ReadClipInformationCode(int32_t code, bool progressive) {
  return qvn::clipinfo::CodecFromClipCode(ClipCodecOf(code), progressive);
}
void ReadMetadataCode(VrkMXFInfoEx& r, int32_t code) { qvn::clipinfo::SetVideoCodecFromCode(r, ClipCodecOf(code)); }
int32_t WrittenCode(const VrkMXFInfoEx& r) { return Code(qvn::clipinfo::GetVideoCodecCode(r)); }

// The clip codes of the clip metadata as the records read and write them:
// for each code, what the clip information's reader and the metadata XML's
// reader make of it at each scan and video system, what the record is then
// written back as and named, in an SD and an HD standard.
std::string ReadAndWriteBack(int32_t code) {
  std::ostringstream out;
  for (bool progressive : {false, true}) {
    const qvn::clipinfo::RecordCodec read = ReadClipInformationCode(code, progressive);
    VrkMXFInfoEx r;
    r.m_nVideoCodec = read.type;
    r.m_nDnxHdKind = read.subType;
    r.m_nProResKind = read.subType;
    r.m_nLowResolution = read.lowResolution ? 1 : 0;
    r.m_nVideoBitrate = 0;
    r.m_nVideoStandard = 2;
    out << (progressive ? "/" : "read ") << Code(read.type) << "." << read.subType << (read.lowResolution ? "L" : "")
        << ">" << WrittenCode(r);
  }
  for (int32_t system : {6, 4}) {
    for (bool progressive : {false, true}) {
      VrkMXFInfoEx r;
      r.m_nVideoCodec = OvxVideoCodec::kNotSet;
      r.m_nVideoBitrate = 77;
      r.m_nAspectRatio = 2;
      r.m_nLowResolution = 1;
      r.m_nDnxHdKind = 0;
      r.m_nProResKind = 0;
      r.m_nVideoSystem = system;
      r.m_nProgressive = progressive ? 1 : 0;
      ReadMetadataCode(r, code);
      out << (system == 6 && !progressive ? " set " : " | ") << Code(r.m_nVideoCodec) << " " << r.m_nVideoBitrate
          << "Mb " << r.m_nAspectRatio << "ar " << r.m_nDnxHdKind << "." << r.m_nProResKind
          << (r.m_nLowResolution != 0 ? "L" : "");
      if (system != 6 || progressive) continue;
      for (int32_t standard : {2, 4}) {
        r.m_nVideoStandard = standard;
        out << (standard == 2 ? " writes " : "/") << WrittenCode(r) << " \"" << r.GetCodecDisplayName() << "\"";
      }
    }
  }
  return out.str();
}

TEST(MediaRegistry, ClipCodesReadAndWrittenBackByTheRecords) {
  // The gateway's own codes (-1, 33, 34, 7777), a code between the rows and
  // one of no row besides the rows' codes.
  const struct {
    int32_t code;
    const char* readAndWritten;
  } cases[] = {
      {0, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {1, R"x(read 1.0>1/1.0>1 set 1 77Mb 2ar 0.0 writes 1 "SD MJPEG Standard"/6 "HD MJPEG Standard" | 1 77Mb 2ar 0.0 | 1 77Mb 2ar 0.0 | 1 77Mb 2ar 0.0)x"},
      {2, R"x(read 4.0>4/4.0>4 set 4 30Mb 2ar 0.0 writes 2 "IMX 30"/16 "HD MPEG2 Intra" | 4 30Mb 2ar 0.0 | 4 30Mb 2ar 0.0 | 4 30Mb 2ar 0.0)x"},
      {3, R"x(read 4.0>4/4.0>4 set 4 40Mb 2ar 0.0 writes 3 "IMX 40"/16 "HD MPEG2 Intra" | 4 40Mb 2ar 0.0 | 4 40Mb 2ar 0.0 | 4 40Mb 2ar 0.0)x"},
      {4, R"x(read 4.0>4/4.0>4 set 4 50Mb 2ar 0.0 writes 4 "IMX 50"/16 "HD MPEG2 Intra" | 4 50Mb 2ar 0.0 | 4 50Mb 2ar 0.0 | 4 50Mb 2ar 0.0)x"},
      {5, R"x(read 2.0>5/2.0>5 set 2 77Mb 3ar 0.0 writes 5 "HD MJPEG Vrk"/5 "HD MJPEG Vrk" | 2 77Mb 3ar 0.0 | 2 77Mb 3ar 0.0 | 2 77Mb 3ar 0.0)x"},
      {6, R"x(read 1.0>1/1.0>1 set 1 77Mb 3ar 0.0 writes 1 "SD MJPEG Standard"/6 "HD MJPEG Standard" | 1 77Mb 3ar 0.0 | 1 77Mb 3ar 0.0 | 1 77Mb 3ar 0.0)x"},
      {7, R"x(read 1.0L>7/1.0L>7 set 1 77Mb 2ar 0.0L writes 7 "SD MJPEG LowRes"/6 "HD MJPEG Standard" | 1 77Mb 2ar 0.0L | 1 77Mb 2ar 0.0L | 1 77Mb 2ar 0.0L)x"},
      {8, R"x(read 5.1>8/5.1>8 set 5 77Mb 3ar 1.0 writes 8 "Avid DNxHD 8 b Low"/8 "Avid DNxHD 8 b Low" | 5 77Mb 3ar 1.0 | 5 77Mb 3ar 1.0 | 5 77Mb 3ar 1.0)x"},
      {9, R"x(read 5.2>9/5.2>9 set 5 77Mb 3ar 2.0 writes 9 "Avid DNxHD 8 b High"/9 "Avid DNxHD 8 b High" | 5 77Mb 3ar 2.0 | 5 77Mb 3ar 2.0 | 5 77Mb 3ar 2.0)x"},
      {10, R"x(read 5.3>10/5.3>10 set 5 77Mb 3ar 3.0 writes 10 "Avid DNxHD 10 b High"/10 "Avid DNxHD 10 b High" | 5 77Mb 3ar 3.0 | 5 77Mb 3ar 3.0 | 5 77Mb 3ar 3.0)x"},
      {11, R"x(read 3.0>11/3.0>11 set 3 77Mb 2ar 0.0 writes 11 "SD MPEG2 Intra"/12 "HD MPEG2 Intra" | 3 77Mb 2ar 0.0 | 3 77Mb 2ar 0.0 | 3 77Mb 2ar 0.0)x"},
      {12, R"x(read 3.0>11/3.0>11 set 3 77Mb 3ar 0.0 writes 11 "SD MPEG2 Intra"/12 "HD MPEG2 Intra" | 3 77Mb 3ar 0.0 | 3 77Mb 3ar 0.0 | 3 77Mb 3ar 0.0)x"},
      {13, R"x(read 0.0>0/0.0>0 set 2 77Mb 3ar 0.0 writes 5 "HD MJPEG Vrk"/5 "HD MJPEG Vrk" | 2 77Mb 3ar 0.0 | 2 77Mb 3ar 0.0 | 2 77Mb 3ar 0.0)x"},
      {14, R"x(read 6.1>14/6.1>14 set 6 77Mb 3ar 0.1 writes 14 "Apple ProRes 422"/14 "Apple ProRes 422" | 6 77Mb 3ar 0.1 | 6 77Mb 3ar 0.1 | 6 77Mb 3ar 0.1)x"},
      {15, R"x(read 6.2>15/6.2>15 set 6 77Mb 3ar 0.2 writes 15 "Apple ProRes 422 (HQ)"/15 "Apple ProRes 422 (HQ)" | 6 77Mb 3ar 0.2 | 6 77Mb 3ar 0.2 | 6 77Mb 3ar 0.2)x"},
      {16, R"x(read 4.0>4/4.0>4 set 4 77Mb 3ar 0.0 writes 4 "SD MPEG-2"/16 "HD MPEG2 Intra" | 4 77Mb 3ar 0.0 | 4 77Mb 3ar 0.0 | 4 77Mb 3ar 0.0)x"},
      {17, R"x(read 6.3>17/6.3>17 set 6 77Mb 3ar 0.3 writes 17 "Apple ProRes 422 (LT)"/17 "Apple ProRes 422 (LT)" | 6 77Mb 3ar 0.3 | 6 77Mb 3ar 0.3 | 6 77Mb 3ar 0.3)x"},
      {20, R"x(read 20.0>20/20.0>20 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {21, R"x(read 21.0>21/21.0>21 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {22, R"x(read 9.0>22/9.0>22 set 9 77Mb 2ar 0.0 writes 22 "DVCPRO50"/22 "DVCPRO50" | 9 77Mb 2ar 0.0 | 9 77Mb 2ar 0.0 | 9 77Mb 2ar 0.0)x"},
      {23, R"x(read 8.0>23/7.0>23 set 8 100Mb 3ar 0.0 writes 23 "DVCPRO HD"/23 "DVCPRO HD" | 7 100Mb 3ar 0.0 | 8 100Mb 3ar 0.0 | 7 100Mb 3ar 0.0)x"},
      {29, R"x(read 13.0>29/12.0>29 set 13 54Mb 3ar 0.0 writes 29 "AVC-Intra 50"/29 "AVC-Intra 50" | 12 54Mb 3ar 0.0 | 13 54Mb 3ar 0.0 | 12 54Mb 3ar 0.0)x"},
      {30, R"x(read 11.0>30/10.0>30 set 11 112Mb 3ar 0.0 writes 30 "AVC-Intra 100"/30 "AVC-Intra 100" | 10 112Mb 3ar 0.0 | 11 111Mb 3ar 0.0 | 10 111Mb 3ar 0.0)x"},
      {31, R"x(read 31.0>31/31.0>31 set 31 50Mb 3ar 0.0 writes 31 "XDCAM HD"/31 "XDCAM HD" | 31 50Mb 3ar 0.0 | 31 50Mb 3ar 0.0 | 31 50Mb 3ar 0.0)x"},
      {32, R"x(read 32.0>32/32.0>32 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {50, R"x(read 50.0>50/50.0>50 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {51, R"x(read 51.0>51/51.0>51 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {52, R"x(read 52.0>52/52.0>52 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {100, R"x(read 100.0>100/100.0>100 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {101, R"x(read 101.0>101/101.0>101 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {102, R"x(read 102.0>102/102.0>102 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {103, R"x(read 103.0>103/103.0>103 set 103 77Mb 2ar 0.0 writes 103 "H.264/AVC"/103 "H.264/AVC" | 103 77Mb 2ar 0.0 | 103 77Mb 2ar 0.0 | 103 77Mb 2ar 0.0)x"},
      {104, R"x(read 104.0>104/104.0>104 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {105, R"x(read 105.0>105/105.0>105 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {106, R"x(read 106.0>106/106.0>106 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {107, R"x(read 107.0>107/107.0>107 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {108, R"x(read 108.0>108/108.0>108 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {109, R"x(read 109.0>109/109.0>109 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {110, R"x(read 110.0>110/110.0>110 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {111, R"x(read 111.0>111/111.0>111 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {112, R"x(read 112.0>112/112.0>112 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {113, R"x(read 113.0>113/113.0>113 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {115, R"x(read 115.0>115/115.0>115 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {116, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {117, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {-1, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {33, R"x(read 18.0>33/17.0>33 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {34, R"x(read 16.0>34/15.0>34 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {114, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {999, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
      {7777, R"x(read 0.0>0/0.0>0 set 0 77Mb 2ar 0.0 writes 0 "Unknown"/0 "Unknown" | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0 | 0 77Mb 2ar 0.0)x"},
  };
  std::set<int32_t> covered;
  for (const auto& c : cases) {
    covered.insert(c.code);
    EXPECT_EQ(ReadAndWriteBack(c.code), c.readAndWritten) << c.code;
  }
  for (int32_t code : kAllClipCodecCodes) EXPECT_TRUE(covered.count(code)) << "clip code " << code << " has no case";
}

// Each record codec written as a clip code and named, in an SD and an HD
// standard, with no qualifier set; and the name of its family.
TEST(MediaRegistry, RecordCodecsWrittenAsClipCodesAndNamed) {
  // Every server codec, then record codecs of none and codes of no codec.
  const struct {
    int32_t type;
    const char* writtenAndNamed;
  } cases[] = {
      {1, R"x(1 "SD MJPEG Standard"/6 "HD MJPEG Standard" family "MJPEG")x"},
      {2, R"x(5 "HD MJPEG Vrk"/5 "HD MJPEG Vrk" family "HD MJPEG Vrk")x"},
      {3, R"x(11 "SD MPEG2 Intra"/12 "HD MPEG2 Intra" family "MPEG2 Intra Progressive")x"},
      {4, R"x(4 "SD MPEG-2"/16 "HD MPEG2 Intra" family "MPEG2 Intra Interlaced / IMX")x"},
      {5, R"x(5 "Unknown"/5 "Unknown" family "Avid DNxHD")x"},
      {6, R"x(17 "Apple ProRes 422 (LT)"/17 "Apple ProRes 422 (LT)" family "Apple ProRes")x"},
      {7, R"x(23 "DVCPRO HD"/23 "DVCPRO HD" family "DVCPRO HD Progressive")x"},
      {8, R"x(23 "DVCPRO HD"/23 "DVCPRO HD" family "DVCPRO HD Interlaced")x"},
      {9, R"x(22 "DVCPRO50"/22 "DVCPRO50" family "DVCPRO50")x"},
      {10, R"x(30 "AVC-Intra 100"/30 "AVC-Intra 100" family "AVC-Intra 100 Progressive")x"},
      {11, R"x(30 "AVC-Intra 100"/30 "AVC-Intra 100" family "AVC-Intra 100 Interlaced")x"},
      {12, R"x(29 "AVC-Intra 50"/29 "AVC-Intra 50" family "AVC-Intra 50 Progressive")x"},
      {13, R"x(29 "AVC-Intra 50"/29 "AVC-Intra 50" family "AVC-Intra 50 Interlaced")x"},
      {14, R"x(7 "SD MJPEG LowRes"/7 "SD MJPEG LowRes" family "SD MJPEG LowRes")x"},
      {15, R"x(34 "XAVC-Intra 100"/34 "XAVC-Intra 100" family "XAVC-Intra 100 Progressive")x"},
      {16, R"x(34 "XAVC-Intra 100"/34 "XAVC-Intra 100" family "XAVC-Intra 100 Interlaced")x"},
      {17, R"x(33 "XAVC-Intra 50"/33 "XAVC-Intra 50" family "XAVC-Intra 50 Progressive")x"},
      {18, R"x(33 "XAVC-Intra 50"/33 "XAVC-Intra 50" family "XAVC-Intra 50 Interlaced")x"},
      {20, R"x(20 "DV"/20 "DV" family "DV")x"},
      {21, R"x(21 "DVCPRO"/21 "DVCPRO" family "DVCPRO")x"},
      {31, R"x(31 "XDCAM HD"/31 "XDCAM HD" family "XDCAM HD")x"},
      {32, R"x(32 "XDCAM EX"/32 "XDCAM EX" family "XDCAM EX")x"},
      {103, R"x(103 "H.264/AVC"/103 "H.264/AVC" family "H.264/AVC")x"},
      {0, R"x(0 "Unknown"/0 "Unknown" family "Unknown")x"},
      {19, R"x(19 "Unknown"/19 "Unknown" family "Unknown")x"},
      {22, R"x(22 "Unknown"/22 "Unknown" family "Unknown")x"},
      {50, R"x(50 "MPEG1"/50 "MPEG1" family "MPEG1")x"},
      {51, R"x(51 "SD MPEG-2"/51 "HD MPEG-2" family "MPEG-2")x"},
      {52, R"x(52 "HD MPEG-2"/52 "HD MPEG-2" family "HD MPEG-2")x"},
      {64, R"x(64 "Unknown"/64 "Unknown" family "Unknown")x"},
      {100, R"x(100 "Windows Media"/100 "Windows Media" family "Windows Media")x"},
      {101, R"x(101 "XDCAM Proxy"/101 "XDCAM Proxy" family "XDCAM Proxy")x"},
      {102, R"x(102 "P2 Proxy"/102 "P2 Proxy" family "P2 Proxy")x"},
      {104, R"x(104 "MPEG-4"/104 "MPEG-4" family "MPEG-4")x"},
      {105, R"x(105 "BMP Picture"/105 "BMP Picture" family "BMP Picture")x"},
      {106, R"x(106 "Jpeg Picture"/106 "Jpeg Picture" family "Jpeg Picture")x"},
      {107, R"x(107 "TGA Picture"/107 "TGA Picture" family "TGA Picture")x"},
      {108, R"x(108 "TGA Picture with alpha"/108 "TGA Picture with alpha" family "TGA Picture with alpha")x"},
      {109, R"x(109 "TIFF Picture"/109 "TIFF Picture" family "TIFF Picture")x"},
      {110, R"x(110 "TIFF Picture with alpha"/110 "TIFF Picture with alpha" family "TIFF Picture with alpha")x"},
      {111, R"x(111 "PNG Picture"/111 "PNG Picture" family "PNG Picture")x"},
      {112, R"x(112 "PNG Picture with alpha"/112 "PNG Picture with alpha" family "PNG Picture with alpha")x"},
      {113, R"x(113 "KM file"/113 "KM file" family "KM file")x"},
      {114, R"x(114 "Unknown"/114 "Unknown" family "Unknown")x"},
      {115, R"x(115 "Apple ProRes 422 (Proxy)"/115 "Apple ProRes 422 (Proxy)" family "Apple ProRes 422 (Proxy)")x"},
      {116, R"x(116 "Unknown"/116 "Unknown" family "Unknown")x"},
      {200, R"x(200 "Unknown"/200 "Unknown" family "Unknown")x"},
      {201, R"x(201 "No Video"/201 "No Video" family "Unknown")x"},
      {999, R"x(999 "Unknown"/999 "Unknown" family "Unknown")x"},
  };
  std::set<int32_t> covered;
  for (const auto& c : cases) {
    covered.insert(c.type);
    VrkMXFInfoEx r;
    r.m_nVideoCodec = OvxVideoCodecOf(c.type);
    r.m_nVideoBitrate = 0;
    r.m_nLowResolution = 0;
    r.m_nDnxHdKind = 0;
    r.m_nProResKind = 0;
    std::ostringstream out;
    for (int32_t standard : {2, 4}) {
      r.m_nVideoStandard = standard;
      out << (standard == 2 ? "" : "/") << WrittenCode(r) << " \"" << r.GetCodecDisplayName() << "\"";
    }
    out << " family \"" << qvn::clipinfo::GetCodecFamilyName(r.m_nVideoCodec) << "\"";
    EXPECT_EQ(out.str(), c.writtenAndNamed) << c.type;
  }
  for (int32_t type : kAllOvxVideoCodecCodes) EXPECT_TRUE(covered.count(type)) << "server codec " << type << " has no case";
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
      EXPECT_EQ(codec->writerFamily, row.family) << where;
      EXPECT_EQ(general.count({row.family, Code(row.wrapper)}), 0u) << where << ": after the row for all codecs";
    } else {
      EXPECT_TRUE(general.insert({row.family, Code(row.wrapper)}).second) << where << ": two rows for all codecs";
    }
  }
  for (const OvxVideoCodecRow& codec : kOvxVideoCodecs) {
    if (codec.writerFamily != WriterFamily::kNone) {
      EXPECT_TRUE(withRows.count(codec.writerFamily)) << codec.name;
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
