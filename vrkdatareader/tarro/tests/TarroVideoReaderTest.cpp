/*
 * Plays small archive files through CTarroVideoReader and checks the elements by the picture
 * number in their first bytes. Next and Prev wrap the two read calls and fold a failure into the
 * returned number, so one comparison covers both result and content. The tests read, skip and seek
 * in both directions, follow a file that grows, refuse headers with impossible block sizes, and
 * check the descriptions the reader gives of its video. The position lies between two elements: a
 * read forward gives the one after it, a read backward the one before it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "mxfmeta/native/tests/NativeTestSupport.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"
#include "vrkdatareader/tarro/tests/tarro_fixture.h"

namespace {

using nativetest::kFirstField;
using tarrotest::Cut;

std::string MakeVideoFile(nativetest::TempDir& dir, int format, uint32_t pictures = 120) {
  VrkMXFInfo info;
  nativetest::FillInfo(info);
  const std::string path = dir.File("v" + std::to_string(format) + ".mxf");
  EXPECT_EQ(nativetest::WriteFile(path, format, pictures, info), 0u);
  return path;
}

// The picture number of an element (the writer puts it in the first bytes); -1 for a wrong size.
int64_t Picture(const uint8_t* p, uint32_t n) {
  if (n != nativetest::kPictureSize) return -1;
  uint32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

int64_t Next(CTarroVideoReader& r, int32_t* result = nullptr, double* time = nullptr) {
  // With a null pointer and a capacity of 0 the reader points p at the element itself, so there is
  // no buffer to provide.
  uint8_t* p = nullptr;
  uint32_t n = 0;
  int32_t rc = r.GetNextData(&p, 0, &n, time);
  if (result) *result = rc;
  // A failed read becomes -100 - rc, so that result 2 shows up as -102 in a failed comparison and
  // is not taken for a picture number.
  return rc == 0 ? Picture(p, n) : -100 - rc;
}

int64_t Prev(CTarroVideoReader& r, int32_t* result = nullptr) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  int32_t rc = r.GetPrevData(&p, 0, &n, nullptr);
  if (result) *result = rc;
  return rc == 0 ? Picture(p, n) : -100 - rc;
}

TEST(TarroVideoReader, IndexedFilesFieldByFieldBothWays) {
  for (int format : {1, 3, 5}) {
    SCOPED_TRACE(format);
    nativetest::TempDir dir;
    CTarroVideoReader r(MakeVideoFile(dir, format));
    ASSERT_EQ(r.Initialize(0), 0);
    int32_t rc = 0;
    for (int64_t n = 0; n < 120; ++n) {
      double t = -1;
      // The time is the field offset in seconds at 50 fields per second: field 50 is at 1.0.
      ASSERT_EQ(Next(r, &rc, &t), n);
      EXPECT_NEAR(t, n * 0.02, 1e-6);
    }
    Next(r, &rc);
    EXPECT_EQ(rc, kVrkNoMoreData);
    // The end is the position behind the last element, so the first read backward gives picture
    // 119.
    ASSERT_EQ(r.GoToDataEnd(), 0);
    for (int64_t n = 119; n >= 0; --n) ASSERT_EQ(Prev(r, &rc), n);
    Prev(r, &rc);
    EXPECT_EQ(rc, kVrkNoMoreData);
    // Seeks, in the current block and elsewhere, then on in either direction.
    for (int32_t offset : {0, 5, 37, 119, 64, 12}) {
      // After a seek to 37 the next element is 37 and the previous one is 36. The seek is made
      // twice because the read forward has already moved the position. Offset 0 has nothing before
      // it.
      ASSERT_EQ(r.GoToFieldOffset(offset, nullptr), 0);
      EXPECT_EQ(Next(r), offset);
      if (offset > 0) {
        ASSERT_EQ(r.GoToFieldOffset(offset, nullptr), 0);
        EXPECT_EQ(Prev(r), offset - 1);
      }
    }
    double seconds = 1.0;
    ASSERT_EQ(r.GoToTimeOffset(&seconds), 0);
    EXPECT_EQ(Next(r), 50);
    // Into a caller buffer.
    std::vector<uint8_t> small(100);
    uint8_t* p = small.data();
    uint32_t n = 0;
    // A buffer that is too small is refused, but the size needed is still reported, so a caller
    // can allocate and ask again.
    EXPECT_EQ(r.GetNextData(&p, static_cast<uint32_t>(small.size()), &n, nullptr), kVrkBufferTooSmall);
    EXPECT_EQ(n, nativetest::kPictureSize);
  }
}

TEST(TarroVideoReader, SkippingAcrossBlocksAndAtTheStart) {
  nativetest::TempDir dir;
  CTarroVideoReader r(MakeVideoFile(dir, 1));  // blocks of 12 fields
  ASSERT_EQ(r.Initialize(0), 0);
  EXPECT_EQ(r.SkipPrevData(), 2);  // the first element of block 0
  // Thirty skips cross two block borders and end at field 6 of block 2 (30 = 2 * 12 + 6).
  for (int i = 0; i < 30; ++i) ASSERT_EQ(r.SkipNextData(), 0) << i;
  EXPECT_EQ(Next(r), 30);
  // The read of 30 left the position at 31, so twenty skips back lead to 11, the last field of
  // block 0. Reading 11 forward moves to 12, at the border of block 1, and the two reads backward
  // must return into block 0.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(r.SkipPrevData(), 0) << i;
  EXPECT_EQ(Next(r), 11);
  EXPECT_EQ(Prev(r), 11);
  EXPECT_EQ(Prev(r), 10);
}

TEST(TarroVideoReader, FilesWithoutIndexAndGrowingFiles) {
  nativetest::TempDir dir;
  const std::string full = MakeVideoFile(dir, 1);  // ten blocks of 12 fields
  // Cut inside block 6: blocks 0-5 are whole.
  const std::string path = Cut(dir, full, CTarroDataReader::kDataStart + 6 * 0x200000 + 0x100000, "grow.mxf");
  CTarroVideoReader r(path);
  ASSERT_EQ(r.Initialize(0), 0);
  EXPECT_FALSE(r.IsIndexed());
  int32_t rc = 0;
  int64_t n = 0;
  // The bound of 200 is beyond the 120 pictures of the full file and just keeps a reader that
  // never reports an end from looping forever.
  for (; n < 200; ++n) {
    int64_t got = Next(r, &rc);
    // The result is looked at first, because after a failure the returned number is not a picture.
    if (rc != 0) break;
    ASSERT_EQ(got, n);
  }
  EXPECT_EQ(n, 6 * 12);
  EXPECT_EQ(rc, 2);  // the cut block
  // The file grows: the reader goes on from the same place after a seek.
  Cut(dir, full, CTarroDataReader::kDataStart + 9 * 0x200000 + 0x100000, "grow.mxf");
  uint32_t out = 0;
  ASSERT_EQ(r.GetInOut(nullptr, &out, nullptr), 0);
  EXPECT_EQ(out, kFirstField + 9 * 12);
  // Offset 72 is where reading stopped before. The seek is needed to go on from there, and the
  // loop then reads blocks 6 to 8.
  ASSERT_EQ(r.GoToFieldOffset(6 * 12, nullptr), 0);
  for (n = 6 * 12; n < 9 * 12; ++n) ASSERT_EQ(Next(r, &rc), n);
  ASSERT_EQ(r.GoToFieldOffset(100, nullptr), 0);
  EXPECT_EQ(Prev(r), 99);
}

// The header's block size must hold the block information and stay within
// the servers' sizes: no division by a size of zero, no buffers of gigabytes.
TEST(TarroVideoReader, BlockSizesThatCannotHoldABlockAreRefused) {
  nativetest::TempDir dir;
  const std::string full = MakeVideoFile(dir, 1, 36);  // three blocks of 2 MiB
  for (const bool indexed : {true, false}) {
    // Cut inside block 2: read as a file still written.
    const std::string path = indexed ? full : Cut(dir, full, CTarroDataReader::kDataStart + 2 * 0x200000 + 0x100000, "cut.mxf");
    {
      // The unchanged file must open, with or without its index, so that a failure below can come
      // from nothing but the changed size. The scope closes this reader before the file is read
      // again.
      CTarroVideoReader r(path);
      ASSERT_EQ(r.Initialize(0), 0);
      EXPECT_EQ(r.IsIndexed(), indexed);
    }
    std::ifstream in(path, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The length is given because the pattern contains a zero byte, at which a plain C string
    // would end.
    const size_t item = good.find(std::string("\x81\x1A\x00\x04", 4));
    ASSERT_NE(item, std::string::npos);
    // 0x1FF000 is close to a real size, just 4096 bytes less than the 0x200000 of the file; the
    // last value is almost 4 GiB.
    for (const uint32_t size : {0u, 0x100u, 0x1FF000u, 0xFFFFFFF0u}) {
      std::string bad = good;
      // The size follows the four bytes of the pattern, high byte first: 0x1FF000 is written as 00
      // 1F F0 00.
      for (int i = 0; i < 4; ++i) bad[item + 4 + i] = static_cast<char>(size >> (24 - 8 * i));
      const std::string badPath = dir.File("bad.mxf");
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the reader opens the file.
      std::ofstream(badPath, std::ios::binary | std::ios::trunc) << bad;
      CTarroVideoReader r(badPath);
      EXPECT_EQ(r.Initialize(0), 3) << size << (indexed ? " indexed" : " growing");
    }
  }
}

TEST(TarroVideoReader, DataDescriptorAndEssenceHeader) {
  nativetest::TempDir dir;
  CTarroVideoReader r(MakeVideoFile(dir, 3));
  ASSERT_EQ(r.Initialize(0), 0);
  void* text = nullptr;
  int32_t length = 0;
  ASSERT_TRUE(r.GetDataDescriptor(&text, &length));
  // The text belongs to the caller and is released as a char array. It ends with a zero that the
  // length does not count.
  std::unique_ptr<char[]> owned(static_cast<char*>(text));
  EXPECT_EQ(std::string(owned.get()),
            "<?xml version=\"1.0\"?>\n<DataDescriptor>\n<VideoResolution>HD-1080</VideoResolution>\n"
            "<VideoDataType>MJPEG</VideoDataType>\n<Progressive>0</Progressive>\n</DataDescriptor>");
  EXPECT_EQ(length, static_cast<int32_t>(std::strlen(owned.get())));
  void* header = nullptr;
  // The return value is the size of the header in bytes; the buffer belongs to the caller here
  // too.
  EXPECT_EQ(r.GetEssenceHeader(&header), 0x8000);
  std::unique_ptr<uint8_t[]> bytes(static_cast<uint8_t*>(header));
  EXPECT_EQ(std::memcmp(bytes.get(), "BAVD", 4), 0);
}

}  // namespace

#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

TEST(TarroVideoReader, VideoInformationMeasuresTheJpegWidth) {
  nativetest::TempDir dir;
  VrkMXFInfo info;
  nativetest::FillInfo(info);  // HD 1080i, M-JPEG, 16:9
  const std::string path = dir.File("jpeg.mxf");
  VrkMXFWriter w;
  ASSERT_EQ(w.Open(path.c_str(), VrkMXFWriter::kCreate, 3), 0u);
  ASSERT_EQ(w.SetInfo(info), 0u);
  ASSERT_EQ(w.SetFirstField(kFirstField), 0u);
  nativetest::Bytes audio(nativetest::kAudioBytesPerField, 0);
  uint32_t audioInfo[19] = {1, 1, 1, 1};
  audioInfo[16] = nativetest::kAudioBytesPerField;
  audioInfo[17] = 4;
  for (uint32_t n = 0; n < 24; ++n) {
    const auto& frame = ovxftptest::Frames()[n];  // 192 x 144 JPEG pictures
    // The record claims 1920 x 540 while the JPEG pictures are 192 wide, so the width reported
    // below shows which of the two the reader trusts.
    const uint32_t videoInfo[6] = {1, static_cast<uint32_t>(frame.size()), 1920, 540, 0, 0};
    ASSERT_EQ(w.AddPicture(1, videoInfo, frame.data(), frame.size(), 1, audioInfo, audio.data(), audio.size(), 0,
                           nullptr, nullptr, 0),
              0u);
  }
  ASSERT_EQ(w.Close(), 0u);
  CTarroVideoReader r(path);
  ASSERT_EQ(r.Initialize(0), 0);
  VrkDataReader::VideoInfo v;
  ASSERT_TRUE(r.GetVideoInfo(&v));
  EXPECT_EQ(qvn::media::Code(v.resolution), 4);
  // The width comes from the JPEG data, not from the 1920 in the record, while the resolution code
  // still follows the clip information.
  EXPECT_EQ(v.width, 192u);
  EXPECT_EQ(v.progressive, 0);
  uint8_t aspect = 0;
  int32_t channels = 0;
  EXPECT_EQ(r.GetPictureFormat(&channels, nullptr, &aspect), 1);
  EXPECT_EQ(aspect, 3);
  EXPECT_EQ(channels, 1);
}

}  // namespace
