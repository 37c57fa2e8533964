// Loading title object buffers: SetObjectData's records and identifiers, the
// display text, and every load check with its message.

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/tests/TitleFixture.h"
#include "plugins/effects/testing/FxTesting.h"

using cgtest::AreaFormat;
using cgtest::Char;
using cgtest::Title;
using cgtest::Typo;

namespace {

// The length is separate from the bytes so that a case can claim a wrong one, such as 841 or -5.
// The result only points into the vector, which must outlive it.
CGBUF Buf(const std::vector<unsigned char>& bytes, int length) { return CGBUF{bytes.data(), length}; }
CGBUF Buf(const std::vector<unsigned char>& bytes) { return Buf(bytes, static_cast<int>(bytes.size())); }

std::vector<unsigned char> Plus(std::vector<unsigned char> bytes, size_t extra) {
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

// One buffer with the outcome of both readers. They get separate expected messages because they
// differ in places: version 100 loads but has no display text.
struct LoadCase {
  const char* name;
  std::vector<unsigned char> bytes;
  int length;  // kWhole: the bytes' size
  const char* setMessage;      // null: SetObjectData succeeds
  const char* displayMessage;  // null: GetObjetDisplayText succeeds
};

// Marks a case that uses the real size. It has to be a value no case passes as a length, and -5 is
// already taken as a negative one.
constexpr int kWhole = INT32_MIN;

// Each buffer breaks one rule. The record sizes used in the raw bytes are 68 for an area format,
// 136 for a typography run and 28 for a character, so a first byte of 28 announces a character
// record.
std::vector<LoadCase> LoadCases() {
  const auto object = Title().Bytes();
  const auto oneArea = Title().Add(AreaFormat()).Add(Typo()).Text("AB").Bytes();
  Title v102;
  v102.Format().Version = 102;
  Title v100;
  v100.Format().Version = 100;
  v100.Add(AreaFormat()).Text("A");
  Title v102Short = v102;  // the version is checked before the areas
  v102Short.Raw({1, 2, 3});
  Title charFirst;
  charFirst.Add(Char(65));
  // Three bytes can't hold the four-byte size of a record, so this fails before any size is looked
  // at.
  Title strayAfterFormat;
  strayAfterFormat.Add(AreaFormat()).Raw({28, 0, 0});
  // Enough bytes to read a size, but 99 belongs to no record kind. With 3 or 4 bytes left the
  // message is "bad format 2"; with 5 or 8 and an unknown size it is "bad format 3".
  Title badSize;
  badSize.Add(AreaFormat()).Raw({99, 0, 0, 0, 0, 0, 0, 0});
  Title typoShort;
  typoShort.Add(AreaFormat()).Raw({136, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // The size says 28 and only 8 bytes follow. SetObjectData uses one message for a cut run and a
  // cut character, while GetObjetDisplayText tells them apart.
  Title charShort;
  charShort.Add(AreaFormat()).Add(Typo()).Raw({28, 0, 0, 0, 65, 0, 0, 0});
  std::vector<unsigned char> formatShort = Title().Bytes();
  // A format record that announces 68 bytes and has 10.
  formatShort.insert(formatShort.end(), {68, 0, 0, 0, 1, 2, 3, 4, 5, 6});
  Title secondBad;  // the first area loads, the second does not
  secondBad.Add(AreaFormat()).Text("A").Add(AreaFormat()).Raw({77, 0, 0, 0, 0});

  return {
      {"exactly 842 bytes", object, kWhole, nullptr, nullptr},
      {"841 bytes", object, 841, "CGOBJECTFORMAT not present", "CGOBJECTFORMAT not present"},
      {"negative length", object, -5, "CGOBJECTFORMAT not present", "CGOBJECTFORMAT not present"},
      {"version 102", v102.Bytes(), kWhole, "bad objectformat version", "bad objectformat version"},
      {"version 102 before stray bytes", v102Short.Bytes(), kWhole, "bad objectformat version", "bad objectformat version"},
      {"version 100", v100.Bytes(), kWhole, nullptr, "bad objectformat version"},
      {"843 bytes", Plus(object, 1), kWhole, "bad format 1 for CG object", "bad format 1 for CG object"},
      {"846 bytes", Plus(object, 4), kWhole, "bad format 1 for CG object", "bad format 1 for CG object"},
      // Bytes after an area's last record are read as a record of that area.
      {"4 stray bytes after an area", Plus(oneArea, 4), kWhole, "bad format 2 for CG object",
       "bad format 2 for CG object"},
      {"a character first", charFirst.Bytes(), kWhole, "TextAreaFormat not found", "TextAreaFormat not found"},
      {"format record cut", formatShort, kWhole, "bad length", "bad length"},
      {"3 bytes after a format record", strayAfterFormat.Bytes(), kWhole, "bad format 2 for CG object",
       "bad format 2 for CG object"},
      {"record of size 99", badSize.Bytes(), kWhole, "bad format 3 for CG object", "bad format 3 for CG object"},
      {"typography run cut", typoShort.Bytes(), kWhole, "bad length2", "bad length2"},
      {"character cut", charShort.Bytes(), kWhole, "bad length2", "bad length3"},
      {"second area bad", secondBad.Bytes(), kWhole, "bad format 3 for CG object", "bad format 3 for CG object"},
  };
}

// Runs each case through both readers, each under its own log capture so that one reader's message
// can't be counted for the other. A failure must log exactly one message, and a success none.
TEST(CgBufferLoad, ChecksInTheirOrderWithTheirMessages) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.name);
    const CGBUF buf = Buf(c.bytes, c.length == kWhole ? static_cast<int>(c.bytes.size()) : c.length);
    {
      fxtesting::CLogCapture log("vrkedit.videofx.cg");
      CCGContainer container;
      EXPECT_EQ(container.SetObjectData(&buf, 0), c.setMessage == nullptr ? 1 : -1);
      if (c.setMessage == nullptr) {
        EXPECT_TRUE(log.Messages().empty());
      } else {
        // This stops the test on a mismatch, because the lines below index the first location and
        // need it to exist.
        ASSERT_EQ(log.Messages(), std::vector<std::string>{c.setMessage});
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(log.Locations()[0].rfind("CGContainer:", 0), 0u) << log.Locations()[0];
        EXPECT_NE(log.Locations()[0].find("SetObjectData"), std::string::npos) << log.Locations()[0];
      }
    }
    {
      fxtesting::CLogCapture log("vrkedit.videofx.cg");
      // A recognisable text goes in, to show that a failed call leaves the caller's string
      // untouched.
      CString text("kept");
      EXPECT_EQ(CCGContainer::GetObjetDisplayText(&buf, text), c.displayMessage == nullptr ? 1 : -1);
      if (c.displayMessage == nullptr) {
        EXPECT_TRUE(log.Messages().empty());
      } else {
        ASSERT_EQ(log.Messages(), std::vector<std::string>{c.displayMessage});
        EXPECT_EQ(text, "kept");
      }
    }
  }
}

// With no areas the string is not even cleared. An area holding only spaces is different: there
// the text is set to empty, as a case of LinesCollapseSpacesAndJoinAreas shows.
TEST(CgBufferLoad, ObjectWithoutAreasKeepsTheCallersText) {
  const auto bytes = Title().Bytes();
  const CGBUF buf = Buf(bytes);
  CCGContainer container;
  EXPECT_EQ(container.SetObjectData(&buf, 1), 1);
  EXPECT_TRUE(container.TextAreas().empty());
  CString text("as passed");
  EXPECT_EQ(CCGContainer::GetObjetDisplayText(&buf, text), 1);
  EXPECT_EQ(text, "as passed");
}

// Two areas, the second without elements, so that both a filled and an empty element list are
// compared with the source bytes.
TEST(CgBufferLoad, RecordsCopyTheAreasAndTheirElements) {
  CGTEXTAREAFORMAT first = AreaFormat();
  first.TextAreaId = 77;
  first.BackgroundColor = 0x123456;
  CGTEXTAREAFORMAT second = AreaFormat(0, 0, 100, 100);
  second.TextAreaId = -3;
  const auto bytes = Title().Add(first).Add(Typo()).Text("Hi").Add(second).Bytes();
  const CGBUF buf = Buf(bytes);
  CCGContainer container;
  ASSERT_EQ(container.SetObjectData(&buf, 0), 1);
  ASSERT_EQ(container.TextAreas().size(), 2u);
  ASSERT_EQ(container.CharGens().size(), 2u);
  // The engine list has one slot for each area, and loading leaves the slot null.
  EXPECT_EQ(container.CharGens()[0], nullptr);
  const CGTEXTAREA& a = *container.TextAreas()[0];
  EXPECT_EQ(a.dwReserved1, 0u);
  EXPECT_EQ(a.Format.TextAreaId, 77);
  EXPECT_EQ(a.Format.BackgroundColor, 0x123456u);
  // One run and two characters: 136 + 2 * 28 = 192 bytes. The area's format record is not part of
  // its contents.
  ASSERT_EQ(a.stContents.length, static_cast<int>(CGTYPOSIZE + 2 * CGCHARSIZE));
  // The first area's elements start behind both formats, at 842 + 68 = 910.
  const size_t at = CGOBJECTFORMATSIZE + CGTEXTAREAFORMATSIZE;
  EXPECT_TRUE(std::equal(a.stContents.buf, a.stContents.buf + a.stContents.length, bytes.begin() + at));
  const CGTEXTAREA& b = *container.TextAreas()[1];
  EXPECT_EQ(b.Format.TextAreaId, -3);
  EXPECT_EQ(b.Format.RcRight, 100);
  EXPECT_EQ(b.stContents.length, 0);

  CString text;
  ASSERT_EQ(CCGContainer::GetObjetDisplayText(&buf, text), 1);
  // The separator comes before the second area although that area has no text.
  EXPECT_EQ(text, "Hi\r\n");
}

// With the second argument 1, the areas get fresh identifiers in place of the ones in the buffer.
// Only the container's copies change, so the buffer is compared with its earlier state.
TEST(CgBufferLoad, NewIdentifiersAreConsecutiveFromOneClockReading) {
  constexpr int64_t T = 133500000000000000LL;
  const auto bytes = Title().Add(AreaFormat()).Text("A").Add(AreaFormat()).Add(AreaFormat()).Text("C").Bytes();
  const auto before = bytes;
  const CGBUF buf = Buf(bytes);
  CCGContainer container;
  int readings = 0;
  // Each reading would be 1000 later than the one before, so reading the clock once per area would
  // give T, T + 1000, T + 2000 instead of T, T + 1, T + 2.
  container.SetFileTimeClock([&] { return T + 1000 * readings++; });
  ASSERT_EQ(container.SetObjectData(&buf, 1), 1);
  ASSERT_EQ(container.TextAreas().size(), 3u);
  EXPECT_EQ(readings, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(container.TextAreas()[static_cast<size_t>(i)]->Format.TextAreaId, T + i);
  EXPECT_EQ(bytes, before);

  // Loading again with 0 takes the identifiers from the buffer, which are 0 here, and none of the
  // generated ones survive.
  ASSERT_EQ(container.SetObjectData(&buf, 0), 1);
  for (const CGTEXTAREA* area : container.TextAreas()) EXPECT_EQ(area->Format.TextAreaId, 0);
}

// A load is not rolled back: the first area, with its single 28-byte character record, is still
// there after the second one fails. A caller must look at the result and not at whether areas
// exist.
TEST(CgBufferLoad, AFailureKeepsTheAreasBuiltBeforeIt) {
  const auto bytes = Title().Add(AreaFormat()).Text("A").Add(AreaFormat()).Raw({77, 0, 0, 0, 0}).Bytes();
  const CGBUF buf = Buf(bytes);
  CCGContainer container;
  EXPECT_EQ(container.SetObjectData(&buf, 0), -1);
  ASSERT_EQ(container.TextAreas().size(), 1u);
  EXPECT_EQ(container.TextAreas()[0]->stContents.length, static_cast<int>(CGCHARSIZE));
  EXPECT_EQ(container.ObjectFormat().Size, CGOBJECTFORMATSIZE);
}

// The format is stored before its version is judged, so the identifier can be read after a refused
// load.
TEST(CgBufferLoad, TheFormatIsKeptEvenWhenTheVersionFails) {
  Title t;
  t.Format().Version = 102;
  t.Format().Id = 4242;
  const auto bytes = t.Bytes();
  const CGBUF buf = Buf(bytes);
  CCGContainer container;
  EXPECT_EQ(container.SetObjectData(&buf, 0), -1);
  EXPECT_EQ(container.ObjectFormat().Id, 4242u);
}

TEST(CgBufferLoad, WithoutABufferTheContainersVideoFormatIsUsed) {
  CCGContainer container;
  // Three different values, so that two swapped fields would show up below.
  container.SetSystemResolutionVideoRatio(5, 4, 3);
  ASSERT_EQ(container.SetObjectData(nullptr, 0), 1);
  const CGOBJECTFORMAT& f = container.ObjectFormat();
  EXPECT_EQ(f.Size, CGOBJECTFORMATSIZE);
  EXPECT_EQ(f.Version, CGCURRENTVERSION);
  EXPECT_EQ(f.System, 5u);
  EXPECT_EQ(f.VideoResolution, 4u);
  EXPECT_EQ(f.AspectRatio, 3u);
  EXPECT_TRUE(container.TextAreas().empty());
}

// Runs of spaces and control values become one space, and both ends are trimmed. Only the low byte
// of a value counts: 321 is 256 + 65 and gives "A".
TEST(CgDisplayText, LinesCollapseSpacesAndJoinAreas) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> areas;
    const char* text;
  } cases[] = {
      {"spaces and a line end collapse", {{65, 32, 32, 13, 66}}, "A B"},
      {"spaces only", {{32, 32, 11}}, ""},
      {"two areas", {{65}, {66}}, "A\r\nB"},
      {"low byte of a wide value", {{321}}, "A"},
      {"leading controls trimmed", {{12, 72, 105, 32}}, "Hi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Title t;
    for (const auto& area : c.areas) {
      t.Add(AreaFormat()).Add(Typo());
      for (uint32_t v : area) t.Add(Char(v));
    }
    const auto bytes = t.Bytes();
    const CGBUF buf = Buf(bytes);
    // The starting text differs from all the expected ones, so the empty result of "spaces only"
    // proves that the string was assigned.
    CString text("x");
    ASSERT_EQ(CCGContainer::GetObjetDisplayText(&buf, text), 1);
    EXPECT_EQ(text, c.text);
  }
}

// Pins the byte layout of the stored records. Writing a field and reading it back would pass even
// if both sides moved together, so single fields are read at fixed offsets instead.
TEST(CgRecords, FieldsSitAtTheirOffsets) {
  CGTYPO t;
  t.Size = CGTYPOSIZE;
  t.Alignment = 0x0302;
  t.Font.lfWeight = 700;
  t.Font.lfQuality = 4;
  std::strcpy(t.Font.lfFaceName, "Face");
  t.Spacing = -2;
  t.Underlined = 0xA1B2C3D4;
  unsigned char b[CGTYPOSIZE] = {};
  cgrec::Write(t, b);
  EXPECT_EQ(cgrec::GetU16(b + 4), 0x0302);
  EXPECT_EQ(cgrec::GetU32(b + 46), 700u);
  EXPECT_EQ(b[56], 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 58)), "Face");
  // The signed spacing of -2 reads as 0xFFFE in 16 unsigned bits.
  EXPECT_EQ(cgrec::GetU16(b + 90), 0xFFFE);
  EXPECT_EQ(cgrec::GetU32(b + 132), 0xA1B2C3D4u);

  CGTEXTAREAFORMAT f = AreaFormat();
  f.TextAreaId = -2;
  unsigned char fb[CGTEXTAREAFORMATSIZE] = {};
  cgrec::Write(f, fb);
  // The identifier takes the last eight bytes of the record, 60 to 67, and a negative value checks
  // its full width.
  EXPECT_EQ(cgrec::GetI64(fb + 60), -2);
  EXPECT_EQ(cgrec::GetU32(fb + 24), 576u);

  CGOBJECTFORMAT o = cgtest::ObjectFormat();
  o.PictureId = 9;
  std::strcpy(o.PicturePath, "p");
  o.Reserved = 5;
  unsigned char ob[CGOBJECTFORMATSIZE] = {};
  cgrec::Write(o, ob);
  EXPECT_EQ(cgrec::GetU32(ob + 282), 5u);
  EXPECT_EQ(cgrec::GetU32(ob + 576), 9u);
  EXPECT_EQ(ob[580], 'p');
  // The other direction: Read must find the fields where Write put them.
  CGOBJECTFORMAT back;
  cgrec::Read(ob, back);
  EXPECT_EQ(back.PictureId, 9u);
  EXPECT_EQ(back.Reserved, 5u);
}

}  // namespace
