/*
 * Checks the texts a clip record gives for its numbered fields, and the timecode and date
 * formatting behind them. The tests set public members directly and read them back through
 * GetStrValueField, which picks the member by field number and, for timecodes and dates, combines
 * several members. m_nTcSystem decides how field counts become timecodes. m_nTcVersion decides
 * whether the packed dates can be decoded at all, so it has to be set before a date is expected in
 * the output.
 */
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"

#include "toolbox/datetime/TcDate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Louth = CMXF_Tarro_ClipInfo_Louth;
using Meta = CMXF_Tarro_XmlMetaData;

// The string starts with a wrong content, so a field that is expected to be empty passes only if
// the call really overwrites it.
std::string Field(const Louth& rec, int field, bool utf8 = true) {
  std::string out = "stale";
  rec.GetStrValueField(field, out, utf8);
  return out;
}

// Packs a time on 4 March 2012 into the eight bytes that the date members hold. The bytes come
// back through a parameter because ASSERT_EQ needs a function returning void; a failure there
// leaves this helper but not the calling test.
void PackDate(uint8_t out[8], int standard, int h, int m, int s, int f) {
  TcDate date(standard, 2012, 3, 4, static_cast<uint8_t>(h), static_cast<uint8_t>(m), static_cast<uint8_t>(s),
              static_cast<uint8_t>(f), 0);
  ASSERT_EQ(date.Encode8(false, out), 8);
}

TEST(LouthFields, FreshRecord) {
  const Louth rec;
  // Unset values do not look alike: the clip number shows 65535 and the user number 0, while
  // camera and serial number give an empty text.
  struct Case {
    int field;
    const char* text;
  } cases[] = {
      {Louth::eOvx_NumClip, "65535"},
      {Louth::eOvx_Camera, ""},
      {Louth::eOvx_SerialNumber, ""},
      {Louth::eOvx_UserNb, "0"},
      {Louth::eOvx_TC_System_str, "unknown system 0"},
      {Louth::eOvx_Short_IN_TC_str, "0 fields"},
      {Louth::eOvx_Clip_Duration, "0"},
      {Louth::eOvx_ClipName, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(rec, c.field), c.text) << Louth::GetXmlTagName(c.field);
  // Every timecode date is empty without a date version.
  for (int f = Louth::eOvx_Short_IN_TC_version; f <= Louth::eOvx_Short_IN_UserTC_Type_Original_str; ++f) {
    EXPECT_EQ(Field(rec, f), "") << Louth::GetXmlTagName(f);
  }
}

TEST(LouthFields, TagNamesAndBadFieldNumbers) {
  EXPECT_EQ(Louth::GetXmlTagName(1000), "Ovx_UmID");
  EXPECT_EQ(Louth::GetXmlTagName(1027), "Ovx_Clip_Duration_str");
  EXPECT_EQ(Louth::GetXmlTagName(1043), "Ovx_VarID");
  EXPECT_EQ(Louth::GetXmlTagName(1047), "Ovx_Limit_OUT");
  EXPECT_EQ(Louth::eEnd, 1048);

  const Louth rec;
  // 999 and 1049 lie just outside the range on either side. 1048 is the end marker, inside the
  // enumeration but without a name or value, and is reported with a different exception type.
  struct Case {
    int field;
    bool outOfRange;
    const char* tagText;
    const char* valueText;
  } cases[] = {
      {999, true, "CMXF_Tarro_ClipInfo_Louth::GetXmlTagName - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields",
       "CMXF_Tarro_ClipInfo_Louth::GetStrValueField - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields"},
      {1049, true, "CMXF_Tarro_ClipInfo_Louth::GetXmlTagName - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields",
       "CMXF_Tarro_ClipInfo_Louth::GetStrValueField - Out of range of enum CMXF_Tarro_ClipInfo_Louth::eFields"},
      {1048, false, "CMXF_Tarro_ClipInfo_Louth::GetXmlTagName - You can not ask the xml tag name of field eEnd.",
       "CMXF_Tarro_ClipInfo_Louth::GetStrValueField - You can not ask the value field of field eEnd."},
  };
  for (const Case& c : cases) {
    try {
      Louth::GetXmlTagName(c.field);
      ADD_FAILURE() << c.field;
    } catch (const Meta::eFieldsOutOfRangeException& e) {
      EXPECT_TRUE(c.outOfRange) << c.field;
      EXPECT_STREQ(e.what(), c.tagText);
    } catch (const Meta::eFieldsBadFieldRequestException& e) {
      EXPECT_FALSE(c.outOfRange) << c.field;
      EXPECT_STREQ(e.what(), c.tagText);
    }
    std::string out = "stale";
    try {
      rec.GetStrValueField(c.field, out, true);
      ADD_FAILURE() << c.field;
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.valueText);
      // The output is cleared before the exception leaves, so a caller that catches it does not go
      // on with an old text.
      EXPECT_EQ(out, "");
    }
  }
}

TEST(LouthFields, TimecodeTexts) {
  // Positions count fields. System 3 has 50 to the second, so 180050 gives 3601 s or 01:00:01.00.
  // 4320000 fields make a full day, shown as "1-", and the remaining 3025 are 60 s and 25 fields,
  // which is 12 whole frames.
  struct Case {
    int system;
    int offset;
    uint32_t shortIn;
    uint32_t shortOut;
    const char* inText;
    const char* durationText;
  } cases[] = {
      {3, 0, 180050, 180050, "01:00:01.00", "00:00:00.00"},
      {3, 0, 4320000 + 3025, 4320000 + 3025, "1-00:01:00.12", "00:00:00.00"},
      {6, 100, 0, 150, "00:00:02.00", "00:00:03.00"},
      {3, -1, 1, 1, "00:00:00.00", "00:00:00.00"},
      // Drop-frame numbering for the point, none for the duration.
      {4, 0, 0, 17982 * 2, "00:00:00,00", "00:09:59.12"},
      {4, 0, 17982 * 2, 17982 * 2, "00:10:00,00", "00:00:00.00"},
      {7, 0, 17982 * 2, 17982 * 2 + 120, "00:10:00,00", "00:00:02.00"},
      {7, 0, 0, 17982 * 2, "00:00:00,00", "00:09:59.12"},
      {5, 0, 108000 * 2, 108000 * 2, "01:00:00.00", "00:00:00.00"},
      {8, 0, 120, 120, "00:00:02.00", "00:00:00.00"},
      {5, 0, 24 * 108000 * 2 + 2, 0, "1-00:00:00.01", "Invalid TC (-5184002 fields)"},
      {9, 0, 33, 30, "33 fields", "-3 fields"},
      {0, 0, 7, 7, "7 fields", "0 fields"},
  };
  for (const Case& c : cases) {
    Louth rec;
    rec.m_nTcSystem = c.system;
    rec.m_nOffsetTc = c.offset;
    rec.m_nShortIn = c.shortIn;
    rec.m_nShortOut = c.shortOut;
    // The point shown is m_nShortIn plus m_nOffsetTc: with 0 and 100 in system 6 it is two
    // seconds. In systems 4 and 7 the numbering drops 18 frames in ten minutes, so 17982 frames
    // are exactly 00:10:00,00, with a comma as the sign of drop-frame.
    EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_TC_str), c.inText) << c.system << " " << c.shortIn;
    // The duration is out minus in, without the offset. It counts 30 frames to the second even in
    // systems 4 and 7: 17982 frames are 599 s and 12 frames. An out before the in gives a negative
    // number, 30 - 33 = -3, although both members are unsigned.
    EXPECT_EQ(Field(rec, Louth::eOvx_Clip_Duration_str), c.durationText) << c.system << " " << c.shortIn;
  }
}

TEST(LouthFields, TimecodeFormsWithLettersAndMarks) {
  Louth rec;
  // Used when the system argument is -1, as in the case of 216000 fields: 108000 frames at 30 to
  // the second are one hour.
  rec.m_nTcSystem = 5;
  // The mark is a trailing character, 95 for non-drop and A4 for drop-frame numbering. The form
  // with letters has no comma, so drop-frame is not visible in it. A count of -1 is printed as a
  // bare number, while -3 gives the invalid text.
  struct Case {
    int fields;
    bool mark;
    bool letters;
    int system;
    std::string text;
  } cases[] = {
      {180050, false, true, 3, "01h00m01s00"},
      {4320000 + 3025, false, true, 6, "1-00h01m00s12"},
      {180050, true, false, 3, "01:00:01.00"},  // no mark in the 25 Hz family
      {-1, false, false, 3, "-1"},
      {216000, true, false, -1, std::string("01:00:00.00 ") + '\x95'},
      {17982 * 2, true, false, 4, std::string("00:10:00,00 ") + '\xA4'},
      {17982 * 2, false, true, 4, "00h10m00s00"},
      {-3, true, false, 7, "Invalid TC (-3 fields)"},
      {5, false, false, 2, "5 fields"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rec.FormatFieldsAsTc(c.fields, c.mark, c.letters, c.system).str(), c.text) << c.fields;
  }
  EXPECT_EQ(rec.FormatDurationAsTc(120, true).str(), std::string("00:00:02.00 ") + '\x95');
}

TEST(LouthFields, NumbersNamesAndTypeTexts) {
  Louth rec;
  rec.m_szUmId = "ABCDEFGH";
  rec.m_szServerName = "Ovx-1";
  rec.m_nUserNb = 200;
  rec.m_cCamera = 'B';
  // Above the range of a signed 32-bit number, so a signed conversion would show up as a negative
  // text.
  rec.m_nCameraPref = 4000000000u;
  rec.m_nRating = 3;
  rec.m_nOffsetTc = -20;
  // The duration in field 1026 is 30 - 10 = 20; the reference at 15 plays no part in it.
  rec.m_nShortIn = 10;
  rec.m_nShortRef = 15;
  rec.m_nShortOut = 30;
  rec.m_nSerialNumber = 1230;
  rec.m_szMaterialId = "MAT";
  rec.m_nLimitIn = 1;
  rec.m_nLimitOut = 99;
  rec.m_nFillAndKeyType = 2;
  rec.m_szFillAndKey = "FK";
  rec.m_szClipIdSrc = "SRC";
  struct Case {
    int field;
    const char* text;
  } cases[] = {
      {1000, "ABCDEFGH"}, {1001, "Ovx-1"}, {1002, "200"}, {1004, "B"}, {1005, "4000000000"}, {1007, "3"},
      {1010, "-20"}, {1011, "10"}, {1012, "15"}, {1013, "30"}, {1023, "SRC"}, {1024, "2"}, {1025, "FK"},
      {1026, "20"}, {1044, "1230"}, {1045, "MAT"}, {1046, "1"}, {1047, "99"},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(rec, c.field), c.text) << c.field;

  const char* systems[] = {"unknown system 0", "sys_23.976", "sys_24", "sys_25 (PAL)", "sys_29.97 (NTSC)",
                           "sys_30 (NTSC)", "sys_50", "sys_59.94", "sys_60", "unknown system 9"};
  for (int s = 0; s <= 9; ++s) {
    rec.m_nTcSystem = s;
    EXPECT_EQ(Field(rec, Louth::eOvx_TC_System_str), systems[s]);
  }
  rec.m_nTcSystem = -2;
  // The system number is printed as unsigned 32-bit, so -2 appears as 2^32 - 2.
  EXPECT_EQ(Field(rec, Louth::eOvx_TC_System), "4294967294");

  // Without a date version the two type fields are empty whatever the type is. The last type, 3,
  // has no name and gives an empty text even with a version.
  rec.m_nTcVersion = 0;
  const char* types[] = {"HANC VITC", "HANC LTC", "Analogic LTC", ""};
  for (uint8_t t = 0; t <= 3; ++t) {
    rec.m_nUserTcType = t;
    rec.m_nUserTcTypeOriginal = t;
    EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_UserTC_Type_str), types[t]);
    EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_UserTC_Type_Original_str), types[t]);
  }
}

TEST(LouthFields, UnicodeRuleAndCodePage) {
  Louth rec;
  rec.m_szClipName = "<UNICODE>";
  rec.m_bClipNameUnicode = 1;
  // The size is given in bytes, two for each UTF-16 unit.
  Meta::Utf8ToUtf16Buffer("\xC5\x81\xC3\xB3" "dz", rec.m_wszClipName, 2 * Louth::kNameUnits);
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, true), "\xC5\x81\xC3\xB3" "dz");
  // Without UTF-8 the caller gets the placeholder from the narrow member, since the wide name is
  // not converted for it.
  EXPECT_EQ(Field(rec, Louth::eOvx_ClipName, false), "<UNICODE>");

  // A full buffer without terminator is read up to its capacity only.
  std::memset(rec.m_wszKeyword, 0, sizeof(rec.m_wszKeyword));
  // Sets the low byte of six UTF-16 units, which fills the 12 bytes of capacity. Reading past them
  // would add the X or the Y that follow.
  for (int i = 0; i < 12; i += 2) rec.m_wszKeyword[1][i] = 'k';
  rec.m_wszKeyword[1][12] = 'X';  // the spare zero byte, deliberately spoilt
  rec.m_wszKeyword[2][0] = 'Y';
  rec.m_bKeywordUnicode[1] = 1;
  rec.m_szKeyword[1] = "<UNICODE>";
  EXPECT_EQ(Field(rec, Louth::eOvx_Keyword_2), "kkkkkk");

  rec.m_bVarIdUnicode = 1;
  rec.m_szVarId = "<UNICODE>";
  Meta::Utf8ToUtf16Buffer("v\xC3\xA4r", rec.m_abVarId, Louth::kVarIdBytes);
  EXPECT_EQ(Field(rec, Louth::eOvx_VarID), "v\xC3\xA4r");

  // ANSI texts are converted when UTF-8 is asked for.
  rec.m_szCameraLabel = "Cam\xE9";
  // The single byte E9 becomes the two bytes C3 A9 in UTF-8; without UTF-8 the stored byte is
  // returned unchanged.
  EXPECT_EQ(Field(rec, Louth::eOvx_Camera_Label, true), "Cam\xC3\xA9");
  EXPECT_EQ(Field(rec, Louth::eOvx_Camera_Label, false), "Cam\xE9");
}

TEST(LouthFields, DatesAreShownShiftedToShortIn) {
  Louth rec;
  rec.m_nTcVersion = 0;
  rec.m_nTcSystem = 3;
  // The stored dates belong to this field. The shift for display is m_nShortIn - m_nFileFieldIn,
  // here 100 fields, so 14:05:00.12 is shown as 14:05:02.12.
  rec.m_nFileFieldIn = 1000;
  rec.m_nShortIn = 1100;  // two seconds after the stored date
  PackDate(rec.m_abLtc, 0, 14, 5, 0, 12);
  PackDate(rec.m_abUserTc, 2, 10, 0, 0, 0);
  PackDate(rec.m_abLtcOriginal, 1, 10, 0, 0, 0);
  rec.m_nPrimaryTc = 1;

  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_LTC_str_VRK), "04-MAR-2012 14:05:02.12");
  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_TC_version), "0");
  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_Primary_TC), "1");
  uint8_t shifted[8];
  // The hexadecimal field must show the shifted bytes too, not the stored ones. Eight bytes give
  // 16 digits.
  ASSERT_EQ(rec.ShiftTcDate(100, rec.m_abLtc, shifted), 8);
  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_LTC), Meta::BytesToHex(shifted, 8));
  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_LTC).size(), 16u);
  // The standard of the date picks the numbering: drop-frame, then non-drop.
  EXPECT_EQ(rec.FormatDateAsText(rec.m_abUserTc, -1).str(), "04-MAR-2012 10:00:00,00");
  EXPECT_EQ(rec.FormatDateAsText(rec.m_abLtcOriginal, -1).str(), "04-MAR-2012 10:00:00.00");
  EXPECT_EQ(rec.FormatDateAsDay(rec.m_abLtc, -1).str(), "04-MAR-2012");
  // No date given: the user timecode, as the primary selector says.
  EXPECT_EQ(rec.FormatDateAsTc(nullptr, -1, false, true).str(), "10h00m00s00");
  rec.m_nPrimaryTc = 0;
  // With the selector at 0 a null date means the LTC, again unshifted.
  EXPECT_EQ(rec.FormatDateAsTc(nullptr, -1, false, false).str(), "14:05:00.12");

  // Shifting back before the stored point.
  uint8_t back[8];
  // 50 fields are one second in this record, so a negative shift leads across the minute to
  // 14:04:59 with the frame number kept.
  ASSERT_EQ(rec.ShiftTcDate(-50, rec.m_abLtc, back), 8);
  EXPECT_EQ(rec.FormatDateAsTc(back, -1, false, false).str(), "14:04:59.12");
}

TEST(LouthFields, UndecodableDates) {
  Louth rec;
  PackDate(rec.m_abLtc, 0, 1, 0, 0, 0);
  // Filled with a value that is easy to recognise, to show that a failed shift leaves the target
  // untouched.
  uint8_t dest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  // A new record has no date version. This is reported as 0xFFFF, apart from the 8 of a success
  // and the negative result for a version that cannot be decoded.
  EXPECT_EQ(rec.ShiftTcDate(10, rec.m_abLtc, dest), 0xFFFF);  // no dates
  EXPECT_EQ(dest[0], 9);
  EXPECT_EQ(rec.FormatDateAsText(rec.m_abLtc, -1).str(), "");

  rec.m_nTcVersion = 0x0001;  // a version TcDate does not decode
  EXPECT_LT(rec.ShiftTcDate(10, rec.m_abLtc, dest), 0);
  EXPECT_EQ(dest[0], 9);
  // For a version that cannot be decoded the timecode is empty, while the text and day forms fall
  // back to the raw bytes in hexadecimal, so the value is still visible.
  EXPECT_EQ(rec.FormatDateAsTc(rec.m_abLtc, -1, false, false).str(), "");
  EXPECT_EQ(rec.FormatDateAsText(rec.m_abLtc, -1).str(), Meta::BytesToHex(rec.m_abLtc, 8));
  EXPECT_EQ(rec.FormatDateAsDay(rec.m_abLtc, -1).str(), Meta::BytesToHex(rec.m_abLtc, 8));
  EXPECT_EQ(Field(rec, Louth::eOvx_Short_IN_LTC), Meta::BytesToHex(rec.m_abLtc, 8));
  // An explicit version overrides the record's.
  EXPECT_EQ(rec.FormatDateAsTc(rec.m_abLtc, 0, false, false).str(), "01:00:00.00");
  // 0xFFFF passed explicitly means no date, even though the record itself has a version.
  EXPECT_EQ(rec.FormatDateAsTc(rec.m_abLtc, 0xFFFF, false, false).str(), "");
}

TEST(LouthFields, NotFoundValues) {
  Louth rec;
  // Set beforehand to show that the marking also clears it, so that the marker text stands as a
  // plain name.
  rec.m_bClipNameUnicode = 1;
  rec.SetNotFoundValues();
  // The marker for numbers is -5, and its text depends on the width and sign of the member: 2^32 -
  // 5 for unsigned 32-bit, 65536 - 5 = 65531 for 16-bit, and -5 for signed ones.
  struct Case {
    int field;
    const char* text;
  } cases[] = {
      {Louth::eOvx_Short_IN, "4294967291"},
      {Louth::eOvx_Short_IN_TC_version, "65531"},
      {Louth::eOvx_Rating, "65531"},
      {Louth::eOvx_Offset_TC, "-5"},
      {Louth::eOvx_ClipName, "String NOT found during LoadXML"},
      {Louth::eOvx_Keyword_5, "String NOT found during LoadXML"},
      {Louth::eOvx_FillAndKey_Type, "4294967291"},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(rec, c.field), c.text) << c.field;
  EXPECT_EQ(rec.m_bClipNameUnicode, 0u);
  EXPECT_EQ(rec.m_nFileFieldIn, -5);
  EXPECT_EQ(rec.m_szAssetGuid.str(), "String NOT found during LoadXML");
}

}  // namespace
