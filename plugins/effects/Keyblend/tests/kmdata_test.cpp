/*
 * Checks the key-mix file format and the KMDatas operations on it: headers, reading in both
 * layouts, writing, path mapping and resizing. Broken files are built byte by byte with Header and
 * U32, so they don't depend on the writer, while good ones come from seeded random data. Because
 * equal seeds give equal data, a test can change one copy in place and compare it with a second.
 * Faults are checked through the text of the exception.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/resizer/Resizer.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "plugins/effects/Keyblend/tests/KeyMixFixtures.h"
#include "testsupport/testsupport.h"

namespace {

using kmtest::Thrown;

// Lowest byte first, whatever the machine's own order: 720 is 0x2D0 and gives D0 02 00 00.
std::string U32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

std::string Header(const std::string& magic10, uint32_t version, uint32_t fourcc, uint32_t w, uint32_t h,
                   uint32_t n) {
  // 10 bytes of magic and five 4-byte numbers make the 30 bytes that the file size checks below
  // count on.
  return magic10 + U32(version) + U32(fourcc) + U32(w) + U32(h) + U32(n);
}
// The length is given because the tenth byte is a zero, which a conversion from a plain C string
// would drop.
const std::string kMagic("DOVOZIved\0", 10);

class KeyMixFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) { return dir.WriteFile(name, bytes).string(); }
  qvn::testsupport::TempDir dir;
};

TEST_F(KeyMixFile, HeaderFaultsRaiseTheirTexts) {
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"tenth byte not zero", Header("DOVOZIvedX", 1, 0, 4, 2, 0), "CKMHeaderManagement::Read - File not of type Vrk KM."},
      {"13 bytes", Header(kMagic, 1, 0, 4, 2, 0).substr(0, 13), "CKMHeaderManagement::Read - File not of type Vrk KM."},
      {"empty", "", "CKMHeaderManagement::Read - File not of type Vrk KM."},
      {"version 2", Header(kMagic, 2, 0, 4, 2, 0), "CKMHeaderManagement::Read - Unsupported version of Vrk KM file."},
  };
  for (const auto& c : cases) {
    const std::string path = Write("bad.km", c.bytes);
    // Read hands ownership to its caller; the delete matters only if a bad file is accepted after
    // all.
    EXPECT_EQ(Thrown([&] { delete CKMReader::Read(path.c_str(), fourcc::YYUV); }), c.text) << c.name;
  }
}

TEST_F(KeyMixFile, ReaderFaultsFailCleanly) {
  // One 4 x 2 field: 8 bytes of Y, 4 of U, 4 of V and 8 of key, 24 in all. The truncated case
  // promises two such records and has 5 bytes of the second.
  const std::string record(4 * 2 * 3, 'r');
  const struct {
    const char* name;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"truncated record", Header(kMagic, 1, 0, 4, 2, 2) + record + record.substr(0, 5), "Truncated file"},
      {"fields past 2^32 bytes", Header(kMagic, 1, 0, 720, 288, 0xFFFFFFFFu) + record, "Truncated file"},
      {"70000 wide", Header(kMagic, 1, 0, 70000, 2, 1) + std::string(70000 * 2 * 3, 'x'),
       "Unsupported picture size 70000 x 2"},
      {"above the picture limit", Header(kMagic, 1, 0, 65535, 65535, 1), "Unsupported picture size"},
  };
  for (const auto& c : cases) {
    const std::string path = Write("bad.km", c.bytes);
    const std::string text = Thrown([&] { delete CKMReader::Read(path.c_str(), fourcc::YYUV); });
    // Prefix, cause and path are looked for separately, so the test fixes what the message
    // contains but not its full wording.
    EXPECT_EQ(text.rfind("CKMReader::Read - ", 0), 0u) << c.name << ": " << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
    EXPECT_NE(text.find(path), std::string::npos) << c.name << ": " << text;
  }
  const std::string missing = dir.FileString("missing.km");
  EXPECT_EQ(Thrown([&] { delete CKMReader::Read(missing.c_str(), fourcc::YYUV); }), "Failed to open KM file " + missing);
}

TEST_F(KeyMixFile, TwoFieldsOf720x288WriteTheirRecordsAndReadBack) {
  const auto data = kmtest::RandomDatas(2, 720, 288);
  const std::string path = dir.FileString("two.km");
  CKMWriter::Write(path.c_str(), *data);
  // A record takes 720 x 288 x 3 bytes: two a pixel for the picture and one for the key.
  EXPECT_EQ(std::filesystem::file_size(path), 30u + 2u * 622080u);
  const std::string bytes = qvn::testsupport::ReadFile(path);
  EXPECT_EQ(bytes.substr(0, 30), Header(kMagic, 1, fourcc::YYUV, 720, 288, 2));
  std::unique_ptr<KMDatas> back(CKMReader::Read(path.c_str(), fourcc::YYUV));
  ASSERT_EQ(back->GetNbFields(), 2u);
  for (unsigned f = 0; f < 2; ++f) {
    const CYUVFrame& a = *data->GetBitmap(f);
    const CYUVFrame& b = *back->GetBitmap(f);
    ASSERT_EQ(b.TotalSize(), a.TotalSize());
    EXPECT_EQ(std::memcmp(a.buffer, b.buffer, a.TotalSize()), 0) << f;
    EXPECT_EQ(std::memcmp(data->GetAlpha(f)->GetBuffer(), back->GetAlpha(f)->GetBuffer(), 720 * 288), 0) << f;
  }
  // An index past the last field gives null and does not throw.
  EXPECT_EQ(back->GetBitmap(2), nullptr);
  EXPECT_EQ(back->GetAlpha(2), nullptr);
}

// A header that says 'YUY2' still holds planar records; asked as 'YUY2' the
// pictures come packed Y0 U0 Y1 V0 Y2 U1 ..., the keys as they are.
TEST_F(KeyMixFile, StoredFourccIsIgnoredAndPackedReadsInterleaveThePlanes) {
  std::string record;
  // Each plane has its own range of values, so a byte taken from the wrong plane or position shows
  // up in the comparison.
  for (int i = 0; i < 8; ++i) record += static_cast<char>(16 + i);      // Y
  for (int i = 0; i < 4; ++i) record += static_cast<char>(100 + i);     // U
  for (int i = 0; i < 4; ++i) record += static_cast<char>(200 + i);     // V
  for (int i = 0; i < 8; ++i) record += static_cast<char>(i * 30);      // key
  const std::string path = Write("yuy2.km", Header(kMagic, 1, fourcc::YUY2, 4, 2, 1) + record);
  std::unique_ptr<KMDatas> planar(CKMReader::Read(path.c_str(), fourcc::YYUV));
  std::unique_ptr<KMDatas> packed(CKMReader::Read(path.c_str(), fourcc::YUY2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(planar->GetBitmap(0)->buffer), 16), record.substr(0, 16));
  // The second row starts at 20, 102, 21, 202: each row has its own two U and two V values, and
  // none are shared between rows.
  const std::vector<int> want = {16, 100, 17, 200, 18, 101, 19, 201, 20, 102, 21, 202, 22, 103, 23, 203};
  const CYUVFrame& p = *packed->GetBitmap(0);
  ASSERT_EQ(p.fourCC, fourcc::YUY2);
  ASSERT_EQ(p.TotalSize(), 16u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.buffer[i], want[i]) << i;
  EXPECT_EQ(std::memcmp(planar->GetAlpha(0)->GetBuffer(), packed->GetAlpha(0)->GetBuffer(), 8), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(packed->GetAlpha(0)->GetBuffer()), 8), record.substr(16));
}

TEST_F(KeyMixFile, WriterRefusesEmptyDataAndLeavesNoFileWhenTheDiskIsFull) {
  const std::string empty = dir.FileString("empty.km");
  // Only the start of the text is compared. The refusal has to come before the file is created, as
  // the next check shows.
  EXPECT_EQ(Thrown([&] { CKMWriter::Write(empty.c_str(), KMDatas()); }).rfind("CKMWriter::Write - No field", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(empty));

  // The file may grow to 100 kB only: the second field cannot be written.
  const auto data = kmtest::RandomDatas(2, 720, 288);
  const std::string full = dir.FileString("full.km");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process when a write passes the limit; ignored, it lets the
  // write fail with an error that the writer can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  // Only the soft limit is lowered, so the process may raise it again afterwards without
  // privileges.
  small.rlim_cur = 100000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string text = Thrown([&] { CKMWriter::Write(full.c_str(), *data); });
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  // The text is checked once the limit and the handler are restored, so that a failing expectation
  // does not leave them changed or write its report under them.
  EXPECT_EQ(text, "CKMWriter::Write - Cannot write file " + full);
  EXPECT_FALSE(std::filesystem::exists(full));
  // An existing file of that name is replaced, not appended to.
  CKMWriter::Write(full.c_str(), *kmtest::RandomDatas(1, 4, 2));
  // One 4 x 2 field: the 30-byte header and a 24-byte record.
  EXPECT_EQ(std::filesystem::file_size(full), 30u + 24u);
}

TEST(KeyMixPaths, WindowsFormNamesMapOntoTheDataRootOrFailAsUnopenable) {
  qvn::testsupport::ScopedRoot root;
  std::filesystem::create_directories(root.Root() / "C" / "km");
  kmtest::WriteRandom((root.Root() / "C" / "km" / "a&b.km").string(), 1, 4, 2);
  // The drive letter becomes the directory 'C' below the root and the backslashes become
  // separators; the '&' is kept as it is.
  std::unique_ptr<KMDatas> data(CKMReader::Read("C:\\km\\a&b.km", fourcc::YYUV));
  EXPECT_EQ(data->GetNbFields(), 1u);
  const char* unmapped = "\\\\nosuchserver\\share\\a.km";
  // The message repeats the name as the caller gave it, not a mapped form.
  EXPECT_EQ(Thrown([&] { delete CKMReader::Read(unmapped, fourcc::YYUV); }),
            std::string("Failed to open KM file ") + unmapped);
}

// ---- Resize ---------------------------------------------------------------------

bool SamePicture(const CYUVFrame& a, const CYUVFrame& b) {
  // The sizes are compared first, so memcmp never reads past the smaller buffer.
  return a.width == b.width && a.height == b.height && a.TotalSize() == b.TotalSize() &&
         std::memcmp(a.buffer, b.buffer, a.TotalSize()) == 0;
}

TEST(KeyMixResize, FieldRateSystemWeavesTwoFieldsIntoOneScaledFrame) {
  const auto data = kmtest::RandomDatas(2, 64, 16);
  // The expected frame: the two fields woven (field 0 on the first line),
  // scaled as a whole frame by the resizer the data use.
  CYUVFrame woven;
  woven.MemAlloc(64, 32, 2, fourcc::YYUV);
  std::vector<uint8_t> wovenKey(64 * 32);
  for (int f = 0; f < 2; ++f) {
    const CYUVFrame& field = *data->GetBitmap(f);
    for (int y = 0; y < 16; ++y) {
      std::memcpy(woven.buffer + (2 * y + f) * 64, field.buffer + y * 64, 64);
      for (int p = 0; p < 2; ++p)
        std::memcpy(woven.buffer + woven.lumaSize + p * woven.chromaSize + (2 * y + f) * 32,
                    field.buffer + field.lumaSize + p * field.chromaSize + y * 32, 32);
      std::memcpy(wovenKey.data() + (2 * y + f) * 64, data->GetAlpha(f)->GetBuffer() + y * 64, 64);
    }
  }
  CYUVFrame expected;
  expected.MemAlloc(128, 64, 2, fourcc::YYUV);
  std::vector<uint8_t> expectedKey(128 * 64);
  CResizer resizer;
  // Source and target carry the same format and the key is scaled separately as a single plane.
  // The other arguments must match what KMDatas::Resize uses, since the results are compared byte
  // for byte.
  ResizeImage from{woven.buffer, 64, 32, 0, 0, 0, 0, 1, 1, fourcc::YV16, 0};
  ResizeImage to{expected.buffer, 128, 64, 0, 0, 0, 0, 1, 1, fourcc::YV16, 0};
  ASSERT_EQ(resizer.Resize(&from, &to, 3, 0), 0);
  ResizeImage keyFrom{wovenKey.data(), 64, 32, 0, 0, 0, 0, 1, 1, fourcc::ALPH, 0};
  ResizeImage keyTo{expectedKey.data(), 128, 64, 0, 0, 0, 0, 1, 1, fourcc::ALPH, 0};
  ASSERT_EQ(resizer.Resize(&keyFrom, &keyTo, 3, 0), 0);

  // Two 64 x 16 fields become one 128 x 64 frame, so the field count drops to 1.
  data->Resize(128, 64, VrkTbx::VideoSystem(6));
  ASSERT_EQ(data->GetNbFields(), 1u);
  EXPECT_TRUE(SamePicture(*data->GetBitmap(0), expected));
  ASSERT_EQ(data->GetAlpha(0)->GetSize(), expectedKey.size());
  EXPECT_EQ(std::memcmp(data->GetAlpha(0)->GetBuffer(), expectedKey.data(), expectedKey.size()), 0);
}

TEST(KeyMixResize, OtherFieldCountsInAFieldRateSystemKeepTheirFirstFieldUnscaled) {
  for (unsigned fields : {1u, 3u}) {
    const auto data = kmtest::RandomDatas(fields, 32, 8);
    // Resize works in place, so a twin from the same seed keeps the original for the comparison.
    const auto original = kmtest::RandomDatas(fields, 32, 8);
    data->Resize(64, 16, VrkTbx::VideoSystem(7));
    EXPECT_EQ(data->GetNbFields(), 1u) << fields;
    // The requested 64 x 16 is not applied: the picture left is still the 32 x 8 one.
    EXPECT_TRUE(SamePicture(*data->GetBitmap(0), *original->GetBitmap(0))) << fields;
  }
}

TEST(KeyMixResize, InterlacedSystemsScaleEveryFieldUnlessItHasTheSize) {
  const auto data = kmtest::RandomDatas(2, 32, 8);
  const auto original = kmtest::RandomDatas(2, 32, 8);
  // The size already matches, so the fields must come through byte for byte, without a pass
  // through the resizer that could alter them.
  data->Resize(32, 8, VrkTbx::VS_PAL);
  ASSERT_EQ(data->GetNbFields(), 2u);
  for (unsigned f = 0; f < 2; ++f) EXPECT_TRUE(SamePicture(*data->GetBitmap(f), *original->GetBitmap(f))) << f;
  // Here two fields stay two: each is scaled on its own to the full 64 x 16 and not woven with the
  // other.
  data->Resize(64, 16, VrkTbx::VS_PAL);
  ASSERT_EQ(data->GetNbFields(), 2u);
  for (unsigned f = 0; f < 2; ++f) {
    EXPECT_EQ(data->GetBitmap(f)->width, 64);
    EXPECT_EQ(data->GetBitmap(f)->height, 16);
    EXPECT_EQ(data->GetAlpha(f)->GetSize(), 64u * 16u);
  }
}

}  // namespace
