// Enumerations of the common types and of the entities: value tables, exact
// names, and the numeric fallback in lenient and strict mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "services/generated/job/tests/EnumRows.h"
#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Context;
using jobtest::EnumRow;
using jobtest::Rows;

// Runs the generated enumeration code from a table: Rows() gives each enumeration's codes, names
// and conversion functions, so the general rules are checked over the whole table and particular
// cases look up one row by its XML name. Some tests call the text converters directly on a
// context, others send whole elements through a reader or writer. Strictness belongs to the
// Context and is chosen at construction, which is why comparisons of both modes build two of them.
// A name missing from the table throws, so a misspelt case fails its test instead of being
// skipped.
const EnumRow& Row(const std::string& name) {
  for (const auto& r : Rows())
    if (name == r.xmlName) return r;
  throw std::runtime_error("no enumeration " + name);
}

// kNs follows the element name without a separator, so it has to begin with a space. The name is
// used as the row gives it, prefix included.
std::string Element(const EnumRow& row, const std::string& text, const std::string& attrs = "") {
  return "<" + std::string(row.xmlName) + jobtest::kNs + attrs + ">" + text + "</" + row.xmlName + ">";
}

TEST(JobEnumerations, EveryNameReadsAsItsCodeAndEveryCodeWritesItsName) {
  for (bool strict : {false, true}) {
    Context ctx(strict);
    for (const auto& row : Rows()) {
      for (const auto& [code, name] : row.table) {
        // Preset for each name, so a converter that returns SOAP_OK without storing a code cannot
        // pass on the value left by the name before it.
        long got = -99;
        EXPECT_EQ(row.fromText(ctx.get(), name.c_str(), &got), SOAP_OK) << row.xmlName << " " << name;
        EXPECT_EQ(got, code) << row.xmlName << " " << name;
        EXPECT_EQ(row.toText(ctx.get(), code), name) << row.xmlName << " " << code;
      }
    }
  }
}

// Swaps the case of each letter and expects no match, so a name such as Overwrite is tried as
// oVERWRITE.
TEST(JobEnumerations, NamesDifferingOnlyInCaseAreTypeErrors) {
  for (bool strict : {false, true}) {
    Context ctx(strict);
    for (const auto& row : Rows()) {
      for (const auto& [code, name] : row.table) {
        std::string flipped = name;
        for (char& ch : flipped)
          ch = std::isupper(static_cast<unsigned char>(ch)) ? static_cast<char>(std::tolower(ch))
                                                           : static_cast<char>(std::toupper(ch));
        if (flipped == name || row.HasName(flipped)) continue;  // digits only, or another name
        long got = 0;
        EXPECT_EQ(row.fromText(ctx.get(), flipped.c_str(), &got), SOAP_TYPE) << row.xmlName << " " << flipped;
      }
    }
  }
}

// Strict mode checks a range, 0 to Bound() inclusive, and not whether the number has a name. Lax
// mode takes any of the four numbers as the code. For entities:EntityType, where strict mode
// accepts 0 and refuses 1, the numbers tried are 0, 0, 1 and -1.
TEST(JobEnumerations, NumbersOutsideTheTableAreCodesUnlessStrictModeBoundsThem) {
  for (const auto& row : Rows()) {
    const long bound = row.Bound();
    struct Case {
      long number;
      bool strictAccepts;
    } cases[] = {{0, true}, {bound, true}, {bound + 1, false}, {-1, false}};
    for (const auto& c : cases) {
      const std::string text = std::to_string(c.number);
      const std::string where = std::string(row.xmlName) + " " + text;
      Context lax(false);
      long got = -99;
      ASSERT_EQ(row.fromText(lax.get(), text.c_str(), &got), SOAP_OK) << where;
      EXPECT_EQ(got, c.number) << where;
      // A code the table has no name for is written as its number.
      const bool named =
          std::any_of(row.table.begin(), row.table.end(), [&](const auto& p) { return p.first == c.number; });
      // A named code is written as its name, so comparing with the digits makes sense only for the
      // others.
      if (!named) {
        EXPECT_EQ(row.toText(lax.get(), c.number), text) << where;
      }
      Context strict(true);
      EXPECT_EQ(row.fromText(strict.get(), text.c_str(), &got), c.strictAccepts ? SOAP_OK : SOAP_TYPE) << where;
    }
  }
}

TEST(JobEnumerations, TextThatIsNeitherNameNorWholeNumberFails) {
  for (bool strict : {false, true}) {
    Context ctx(strict);
    for (const auto& row : Rows()) {
      // These begin like a number, spell one out, or part the sign from the digit. A converter
      // that stopped at the first character it could not use would wrongly take 1x and 1.5 as 1.
      for (const char* text : {"1x", "1.5", "0x1", "two", "- 1"}) {
        long got = 0;
        EXPECT_EQ(row.fromText(ctx.get(), text, &got), SOAP_TYPE) << row.xmlName << " '" << text << "'";
      }
      // The generator reports an empty text as its own error.
      long got = 0;
      EXPECT_EQ(row.fromText(ctx.get(), "", &got), SOAP_EMPTY) << row.xmlName;
    }
  }
}

TEST(JobEnumerations, ElementsReadAndWriteTheNamedCases) {
  // Fills laxCode where the lax read fails and no code is expected; that field is compared only
  // after SOAP_OK.
  constexpr int kNoCode = -1000;
  struct Case {
    const char* type;
    std::string text;
    int laxError;
    long laxCode;
    int strictError;
  } cases[] = {
      {"vrktyp:NbVideos", "0", SOAP_OK, 0, SOAP_OK},
      {"vrktyp:NbVideos", "5", SOAP_OK, 5, SOAP_OK},
      {"vrktyp:NbVideos", "11", SOAP_OK, 11, SOAP_TYPE},
      {"vrktyp:NbVideos", "-1", SOAP_OK, -1, SOAP_TYPE},
      {"vrktyp:VideoCodec", "114", SOAP_OK, 114, SOAP_OK},
      {"vrktyp:VideoCodec", "115", SOAP_OK, 115, SOAP_OK},
      {"vrktyp:VideoCodec", "201", SOAP_OK, 201, SOAP_TYPE},
      {"vrktyp:JobStatus", "4", SOAP_OK, 4, SOAP_OK},
      {"vrktyp:JobStatus", "8", SOAP_OK, 8, SOAP_TYPE},
      {"vrktyp:FilenameCollisionPolicy", "Overwrite", SOAP_OK, 1, SOAP_OK},
      {"vrktyp:FilenameCollisionPolicy", "  Overwrite\n", SOAP_OK, 1, SOAP_OK},
      {"vrktyp:FilenameCollisionPolicy", "overwrite", SOAP_TYPE, kNoCode, SOAP_TYPE},
      {"vrktyp:FilenameCollisionPolicy", "7", SOAP_OK, 7, SOAP_TYPE},
      {"entities:EntityType", "Job", SOAP_OK, 0, SOAP_OK},
      {"entities:EntityType", "0", SOAP_OK, 0, SOAP_OK},
      {"entities:EntityType", "1", SOAP_OK, 1, SOAP_TYPE},
      {"entities:KeepPartial", "True", SOAP_OK, 2, SOAP_OK},
      {"entities:KeepPartial", "2", SOAP_OK, 2, SOAP_OK},
      {"entities:KeepPartial", "3", SOAP_OK, 3, SOAP_TYPE},
      {"vrktyp:VideoSystemSupportedStr", "sys_29.97 (NTSC)", SOAP_OK, 1, SOAP_OK},
      {"vrktyp:BackupMode", "smart", SOAP_TYPE, kNoCode, SOAP_TYPE},
      {"vrktyp:BackupMode", "9", SOAP_OK, 9, SOAP_TYPE},
  };
  for (const auto& c : cases) {
    const EnumRow& row = Row(c.type);
    const std::string where = std::string(c.type) + " '" + c.text + "'";
    Context lax(false);
    long got = kNoCode;
    EXPECT_EQ(row.readElement(lax, Element(row, c.text), &got), c.laxError) << where;
    if (c.laxError == SOAP_OK) {
      EXPECT_EQ(got, c.laxCode) << where;
    }
    Context strict(true);
    // Only the error is checked here. got may still hold the lax result, so its value would prove
    // nothing about the strict read.
    EXPECT_EQ(row.readElement(strict, Element(row, c.text), &got), c.strictError) << where;
  }
}

TEST(JobEnumerations, ElementWritersUseNamesAndNumbersForUnnamedCodes) {
  struct Case {
    const char* type;
    long code;
    const char* text;
  } cases[] = {
      {"vrktyp:JobStatus", 5, "5"},
      {"vrktyp:JobStatus", 2, "2"},
      {"vrktyp:SuperMotion", 1, "All Frame"},
      {"vrktyp:VideoSystemSupportedStr", 7, "7"},
      {"entities:Views3D", 2, "Right"},
      {"vrktyp:FrameAccuracy", 7, "7"},
      {"vrktyp:NbVideos", -1, "-1"},
  };
  for (const auto& c : cases) {
    const EnumRow& row = Row(c.type);
    Context ctx;
    const std::string out = row.writeElement(ctx, c.code);
    const std::string local = std::string(c.type);
    // The surrounding ">" and "</" tie the match to the whole content, so an expected 5 is not
    // found inside 15.
    EXPECT_NE(out.find(">" + std::string(c.text) + "</" + local + ">"), std::string::npos) << out;
    // What is written reads back as the same code.
    Context back;
    long got = -99;
    EXPECT_EQ(row.readElement(back, out, &got), SOAP_OK) << out;
    EXPECT_EQ(got, c.code) << out;
  }
}

// A missing xsi:type is accepted, as is one naming the enumeration. Another type fails even if it
// is xsd:string, and although the text Smart is a valid name.
TEST(JobEnumerations, ElementXsiTypeMustNameTheEnumerationItself) {
  // As a holder reads its member: with the member's tag and type name.
  struct Case {
    const char* xsiType;
    int error;
  } cases[] = {
      {"", SOAP_OK},
      {" xsi:type=\"vrktyp:BackupMode\"", SOAP_OK},
      {" xsi:type=\"vrktyp:Essence\"", SOAP_TYPE},
      {" xsi:type=\"xsd:string\"", SOAP_TYPE},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.BeginRead("<BackupMode" + jobtest::kNs + c.xsiType + ">Smart</BackupMode>");
    job::vrktyp__BackupMode mode{};
    // Calls the generated reader directly because tag and type name are passed separately here:
    // the element is plain BackupMode while the type is vrktyp:BackupMode. Failure shows in the
    // context's error field, and the returned pointer is checked only on success.
    const auto* got = job::soap_in_vrktyp__BackupMode(ctx.get(), "BackupMode", &mode, "vrktyp:BackupMode");
    EXPECT_EQ(ctx.get()->error, c.error) << c.xsiType;
    if (c.error == SOAP_OK) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(mode, job::vrktyp__BackupMode__Smart);
    }
  }
}

}  // namespace
