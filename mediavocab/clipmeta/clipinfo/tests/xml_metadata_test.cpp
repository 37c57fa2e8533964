/*
 * Feeds small XML fragments, strings and raw bytes to CMXF_Tarro_XmlMetaData and checks the exact
 * results. The converters are static and called straight through Meta, while the extra-information
 * methods need an object and run on a clip record. Extra information is held in that object as
 * text: strings, elements and node lists are appended to it, and it is parsed only when it is
 * inserted under a target element. The value tests preset their outputs, so that an output left
 * alone can be told from one that was written.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include "mediavocab/clipmeta/clipinfo/tests/LogCapture.h"
#include "mediavocab/clipmeta/clipinfo/tests/XmlParse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Meta = CMXF_Tarro_XmlMetaData;

// A concrete object to exercise the base's own behaviour.
using Record = CMXF_Tarro_ClipInfo_Louth;

// The node belongs to the parser's document, so the parser has to stay alive for as long as the
// pointer is used.
xmlpp::Element* Root(const std::unique_ptr<xmlpp::DomParser>& p) { return p->document->get_root_node(); }

TEST(XmlMetaDataExtraInformation, ElementFormAddsOnlyTheElementsMarkup) {
  Record rec;
  LogCapture log;
  auto doc = Parse("<top><a x=\"1\">t</a></top>");
  rec.AddExtraInformation(static_cast<const xmlpp::Element*>(
      dynamic_cast<xmlpp::Element*>(Root(doc)->get_children("a").front())));
  EXPECT_EQ(rec.GetExtraInformation(), "<a x=\"1\">t</a>");
  EXPECT_TRUE(log.Contains("AddExtraInformation: Adding extra tags."));

  // The node-list form appends every node in order, in one piece.
  auto doc2 = Parse("<top><b/><c>z</c></top>");
  // The second call adds behind the text kept from the first one; nothing is replaced.
  rec.AddExtraInformation(Root(doc2)->get_children());
  EXPECT_EQ(rec.GetExtraInformation(), "<a x=\"1\">t</a><b/><c>z</c>");
}

TEST(XmlMetaDataExtraInformation, EmptyNodeListChangesNothingAndLogsNothing) {
  Record rec;
  rec.AddExtraInformation(std::string("<k/>"));
  // Capturing starts after the first append, so the events checked below can only stem from the
  // empty list.
  LogCapture log;
  rec.AddExtraInformation(xmlpp::NodeList());
  EXPECT_EQ(rec.GetExtraInformation(), "<k/>");
  EXPECT_TRUE(log.events().empty());
  rec.ClearExtraInformation();
  EXPECT_EQ(rec.GetExtraInformation(), "");
}

TEST(XmlMetaDataExtraInformation, InsertUnwrapsAKeptClipAndSkipsText) {
  struct Case {
    const char* extra;
    const char* expected;
  } cases[] = {
      {"<Clip><b/><c/></Clip>", "<t><b/><c/></t>"},
      {"<b/>  <c/>", "<t><b/><c/></t>"},
      {"<b/><!--note--><?pi data?>", "<t><b/><!--note--><?pi data?></t>"},
      {"", "<t/>"},
  };
  // A kept Clip gives up its children, so b and c land directly under t. The blanks between two
  // elements are dropped, comments and processing instructions are carried over, and empty text
  // leaves t without children.
  for (const Case& c : cases) {
    Record rec;
    rec.AddExtraInformation(std::string(c.extra));
    xmlpp::Document doc;
    xmlpp::Element* target = doc.create_root_node("t");
    rec.InsertExtraInformation(target);
    EXPECT_EQ(target->write_to_string(), c.expected) << c.extra;
  }
}

TEST(XmlMetaDataExtraInformation, MalformedExtraInformationThrowsAndLeavesTheTarget) {
  Record rec;
  // The string form takes the text unparsed, so the mismatched tags only come to light at
  // insertion. The exception has to come before the first change to the target, which is why t
  // still holds just its earlier child.
  rec.AddExtraInformation(std::string("<b><c></b>"));
  xmlpp::Document doc;
  xmlpp::Element* target = doc.create_root_node("t");
  target->add_child("keep");
  EXPECT_THROW(rec.InsertExtraInformation(target), xmlpp::Exception);
  EXPECT_EQ(target->write_to_string(), "<t><keep/></t>");
}

TEST(XmlMetaDataExtraInformation, StripRootWrapper) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<root><a/></root>\n", "<a/>"},
      {"<root/>", ""},
      {"no wrapper", ""},
      {"</root><root>", ""},
  };
  // The XML declaration and the line end after the wrapper go as well. Text without a wrapper, or
  // with the closing tag ahead of the opening one, becomes empty instead of staying as it was.
  for (const Case& c : cases) {
    std::string s = c.in;
    Meta::StripRootWrapper(s);
    EXPECT_EQ(s, c.out) << c.in;
  }
}

TEST(XmlMetaDataValues, NumbersFromElementText) {
  struct Case {
    const char* xml;
    uint32_t u32;
    int16_t i16;
    uint8_t u8;
    int64_t i64;
  } cases[] = {
      {"<v>0x10</v>", 16, 0, 0, 0},
      {"<v>010</v>", 8, 10, 10, 10},
      {"<v>12abc</v>", 12, 12, 12, 12},
      {"<v>70000</v>", 70000, static_cast<int16_t>(70000), static_cast<uint8_t>(70000), 70000},
      {"<v>-1</v>", 0xFFFFFFFFu, -1, 0xFF, -1},
      // Out of the 32-bit range: saturated, as with a 32-bit long.
      {"<v>40000000000</v>", 0xFFFFFFFFu, -1, 0xFF, 40000000000LL},
      {"<v>-40000000000</v>", 0xFFFFFFFFu, 0, 0, -40000000000LL},
      {"<v><![CDATA[7]]></v>", 7, 7, 7, 7},
  };
  // The 32-bit reader honours base prefixes, the others read plain decimal: 010 gives 8 there but
  // 10 elsewhere, and 0x10 gives 16 there but 0, as decimal digits stop at the x. Narrow types
  // keep the low bits of a 32-bit value: 70000 becomes 4464 in 16 bits and 112 in 8. Saturation
  // comes before that cut, so 40000000000 turns into 0x7FFFFFFF and then -1, while -40000000000
  // turns into 0x80000000 and then 0.
  for (const Case& c : cases) {
    auto doc = Parse(c.xml);
    uint32_t u32 = 1;
    int16_t i16 = 1;
    uint8_t u8 = 1;
    int64_t i64 = 1;
    Meta::GetElementUInt32(Root(doc), u32);
    Meta::GetElementInt16(Root(doc), i16);
    Meta::GetElementUInt8(Root(doc), u8);
    Meta::GetElementInt64(Root(doc), i64);
    EXPECT_EQ(u32, c.u32) << c.xml;
    EXPECT_EQ(i64, c.i64) << c.xml;
    EXPECT_EQ(i16, c.i16) << c.xml;
    EXPECT_EQ(u8, c.u8) << c.xml;
  }
}

TEST(XmlMetaDataValues, MissingOrEmptyTextLeavesOutputs) {
  // Text inside a child element does not count as the element's own, so the 5 in w is ignored just
  // like missing text. The caller's defaults therefore survive.
  for (const char* xml : {"<v/>", "<v><w>5</w></v>", "<v></v>"}) {
    auto doc = Parse(xml);
    uint32_t u32 = 77;
    int64_t i64 = 77;
    CString text("kept");
    uint8_t bytes[2] = {0xAA, 0xBB};
    Meta::GetElementUInt32(Root(doc), u32);
    Meta::GetElementInt64(Root(doc), i64);
    Meta::GetElementAnsiText(Root(doc), text);
    EXPECT_EQ(Meta::GetElementHexBytes(Root(doc), bytes, 2), 0u);
    EXPECT_EQ(u32, 77u) << xml;
    EXPECT_EQ(i64, 77) << xml;
    EXPECT_EQ(text.str(), "kept") << xml;
    EXPECT_EQ(bytes[0], 0xAA);
  }
  // The element itself is not given a text child by reading it.
  auto doc = Parse("<v/>");
  uint32_t u = 0;
  Meta::GetElementUInt32(Root(doc), u);
  EXPECT_FALSE(Root(doc)->has_child_text());
}

TEST(XmlMetaDataValues, HexBytesStopAtCapacityAndKeepTheRest) {
  auto doc = Parse("<v>0A0B0C</v>");
  uint8_t bytes[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Capacity is counted in bytes, not digits: two bytes use up 0A0B, and 0C is left unread.
  EXPECT_EQ(Meta::GetElementHexBytes(Root(doc), bytes, 2), 2u);
  EXPECT_EQ(bytes[0], 0x0A);
  EXPECT_EQ(bytes[1], 0x0B);
  EXPECT_EQ(bytes[2], 0xEE);

  auto odd = Parse("<v>ff1G5</v>");
  uint8_t more[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  // Digits are taken in pairs: ff, then 1G, then a lone 5 that still yields a byte of its own,
  // hence three bytes from five characters.
  EXPECT_EQ(Meta::GetElementHexBytes(Root(odd), more, 4), 3u);
  EXPECT_EQ(more[0], 0xFF);
  EXPECT_EQ(more[1], 0x01);  // digits up to the first that is not one
  EXPECT_EQ(more[2], 0x05);
  EXPECT_EQ(more[3], 0xEE);

  const uint8_t raw[] = {0x01, 0xAB};
  EXPECT_EQ(Meta::BytesToHex(raw, 2), "01AB");
  // A null pointer gives empty text even with a length other than zero.
  EXPECT_EQ(Meta::BytesToHex(nullptr, 4), "");
}

TEST(XmlMetaDataText, Latin1KeepsOneBytePerCharacterAndRefusesTheRest) {
  const std::string zurich = Meta::Utf8ToLatin1("Z\xC3\xBCrich");
  EXPECT_EQ(zurich, std::string("Z\xFCrich"));
  // The two UTF-8 bytes of the umlaut shrink to one, so seven bytes become six.
  EXPECT_EQ(zurich.size(), 6u);
  EXPECT_EQ(Meta::Utf8ToLatin1(nullptr), "");
  try {
    Meta::Utf8ToLatin1("A\xC5\x81");  // U+0141
    FAIL() << "no exception";
  } catch (const Meta::BadAnsiStringException& e) {
    EXPECT_STREQ(e.what(), "Not an ansi string");
  }
  EXPECT_THROW(Meta::Utf8ToLatin1("\xF0\x9F\x98\x80"), std::exception);  // outside the BMP
}

TEST(XmlMetaDataText, CodePageConversions) {
  EXPECT_EQ(Meta::AnsiToUtf8("Z\xFCrich"), "Z\xC3\xBCrich");
  // Controls XML 1.0 cannot carry become U+FFFD; tab and line ends stay.
  EXPECT_EQ(Meta::AnsiToUtf8(std::string("V\x0E\x04\tx\n", 6)), "V\xEF\xBF\xBD\xEF\xBF\xBD\tx\n");
  EXPECT_EQ(Meta::Utf8ToAnsiText("Z\xC3\xBCrich"), "Z\xFCrich");
  EXPECT_EQ(Meta::Utf8ToAnsiText(nullptr), "");
  const char16_t wide[] = {u'\u0141', u'a', 0};
  // The literal is split because the letter a is a hex digit and would otherwise be read as part
  // of the escape before it.
  EXPECT_EQ(Meta::Utf16ToUtf8(wide), "\xC5\x81" "a");
  EXPECT_EQ(Meta::ToString(static_cast<uint16_t>(65535)), "65535");
  EXPECT_EQ(Meta::ToString('C'), "C");
  EXPECT_EQ(Meta::ToString(CString("txt")), "txt");
}

TEST(XmlMetaDataText, Utf16BufferIsBoundedAndClearedBeforeAShorterText) {
  uint8_t buf[13];
  // The marker value shows which bytes a call wrote; the buffer is one byte longer than the
  // capacity passed, to catch a write past the end.
  std::memset(buf, 0x5A, sizeof(buf));
  // "\u0141" x 7 needs 14 bytes: only 6 units fit in 12 bytes; byte 12 is untouched.
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += "\xC5\x81";
  EXPECT_EQ(Meta::Utf8ToUtf16Buffer(seven, buf, 12), 12u);
  EXPECT_EQ(buf[0], 0x41);
  EXPECT_EQ(buf[1], 0x01);
  EXPECT_EQ(buf[12], 0x5A);
  // The count here is in 16-bit units, whereas the writer's capacity is in bytes: 6 units are the
  // same 12 bytes. Each character takes two bytes in UTF-8 too, hence the first 12 bytes of the
  // input.
  EXPECT_EQ(Meta::Utf16BytesToUtf8(buf, 6), seven.substr(0, 12));

  // A shorter text leaves no tail of the longer one.
  Meta::Utf8ToUtf16Buffer("ab", buf, 12);
  EXPECT_EQ(Meta::Utf16BytesToUtf8(buf, 6), "ab");
  // Two units fill bytes 0 to 3; the rest up to the capacity must be zero.
  for (int i = 4; i < 12; ++i) EXPECT_EQ(buf[i], 0) << i;

  // A surrogate pair that does not fit is left out whole.
  Meta::Utf8ToUtf16Buffer("abcde\xF0\x9F\x98\x80", buf, 12);
  // Five letters take 10 of the 12 bytes, and the pair would need 4 more.
  EXPECT_EQ(Meta::Utf16BytesToUtf8(buf, 6), "abcde");
  Meta::Utf8ToUtf16Buffer("\xF0\x9F\x98\x80", buf, 12);
  EXPECT_EQ(Meta::Utf16BytesToUtf8(buf, 6), "\xF0\x9F\x98\x80");
  // A buffer cut inside a pair reads as a replacement character.
  EXPECT_EQ(Meta::Utf16BytesToUtf8(buf, 1), "\xEF\xBF\xBD");
}

TEST(XmlMetaDataExceptions, CarryTheirMessageAndCopy) {
  const Meta::BadOvxXmlException e("m1");
  const Meta::BadOvxXmlException copy(e);
  EXPECT_STREQ(copy.what(), "m1");
  try {
    throw Meta::BadVrkMetaDataXmlException("m2");
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(), "m2");
  }
}

TEST(XmlMetaDataExtraInformation, RootWrapperIsCutAtItsOwnClosingTag) {
  struct Case {
    const char* text;
    const char* kept;
  };
  const Case cases[] = {
      {"<root><a/></root>", "<a/>"},
      {"<root><a><![CDATA[x</root>y]]></a><b/></root>", "<a><![CDATA[x</root>y]]></a><b/>"},
      {"<root><a/>", ""},
      {"no wrapper", ""},
  };
  // The closing tag inside the CDATA section is content and must not end the cut. An opening tag
  // that is never closed leaves empty text.
  for (const auto& c : cases) {
    std::string text = c.text;
    Meta::StripRootWrapper(text);
    EXPECT_EQ(text, c.kept) << c.text;
  }
}

}  // namespace
