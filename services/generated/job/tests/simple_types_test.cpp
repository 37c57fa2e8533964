// Restricted strings and integers of the common types: limits counted in
// characters, empty values, the serial number bound and xsi:type checks.
#include <gtest/gtest.h>

#include <string>

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Context;

// Counts copies of s, not bytes: 24 copies of a two-byte letter are 24 characters in 48 bytes.
// Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One row per restricted string type. The function pointers give the readers and writers a common
// signature, so the tests can loop over the types.
struct StringType {
  const char* name;
  int maxChars;  // 0: no limit
  int (*read)(Context&, const std::string&, std::string*);
  std::string (*write)(Context&, const std::string&);
};

// A macro because the function names are pasted together: vrktyp__UmID yields
// soap_read_vrktyp__UmID and soap_write_vrktyp__UmID. NAME must be the XML name of the same type,
// as it becomes the element's tag.
#define STRING_TYPE(T, NAME, MAX)                                                                 \
  StringType {                                                                                    \
    NAME, MAX, [](Context& c, const std::string& xml, std::string* out) { return c.Read(xml, out, job::soap_read_##T); }, \
        [](Context& c, const std::string& v) { return c.Write(&v, job::soap_write_##T); }        \
  }

const StringType kStrings[] = {
    STRING_TYPE(vrktyp__ClipName, "vrktyp:ClipName", 24),
    STRING_TYPE(vrktyp__Keyword, "vrktyp:Keyword", 12),
    STRING_TYPE(vrktyp__LongClipName, "vrktyp:LongClipName", 64),
    STRING_TYPE(vrktyp__MaterialID, "vrktyp:MaterialID", 8),
    STRING_TYPE(vrktyp__TimecodeStr, "vrktyp:TimecodeStr", 12),
    STRING_TYPE(vrktyp__UmID, "vrktyp:UmID", 8),
    STRING_TYPE(vrktyp__VarID, "vrktyp:VarID", 32),
    STRING_TYPE(vrktyp__IPAddress, "vrktyp:IPAddress", 0),
    STRING_TYPE(vrktyp__QzlID, "vrktyp:QzlID", 0),
    STRING_TYPE(vrktyp__Rating, "vrktyp:Rating", 0),
    STRING_TYPE(vrktyp__DTCBase, "vrktyp:DTCBase", 0),
};

// Text goes in unescaped, so callers pass entities such as &lt; themselves. A non-empty attrs must
// start with a space because it follows the namespace declarations directly.
std::string Element(const char* name, const std::string& text, const std::string& attrs = "") {
  return std::string("<") + name + jobtest::kNs + attrs + ">" + text + "</" + name + ">";
}

TEST(JobSimpleTypes, StringLimitsCountCharactersInBothModes) {
  const std::string accented = "\xC3\xA9";  // one character, two bytes
  for (bool strict : {false, true}) {
    for (const auto& t : kStrings) {
      // Types without a limit are tried with 4096 characters, and the cases with one more must
      // then succeed as well.
      const int n = t.maxChars ? t.maxChars : 4096;
      // Built anew for each type since the texts depend on n. For ClipName n is 24: 24 accented
      // letters pass with 48 bytes, while 25 plain ones fail with SOAP_LENGTH.
      struct Case {
        std::string text;
        int error;
      } cases[] = {
          {"", SOAP_OK},
          {Repeat("a", n), SOAP_OK},
          {Repeat(accented, n), SOAP_OK},
          {Repeat("a", n - 1) + "&lt;", SOAP_OK},  // an entity is one character
          {Repeat("a", n + 1), t.maxChars ? SOAP_LENGTH : SOAP_OK},
          {Repeat(accented, n + 1), t.maxChars ? SOAP_LENGTH : SOAP_OK},
      };
      for (const auto& c : cases) {
        // gSOAP keeps an error in its context, so a refused text must not share one with the next
        // case.
        Context ctx(strict);
        // A start value that no case contains shows that reading an empty element really stores an
        // empty string.
        std::string got = "unset";
        EXPECT_EQ(t.read(ctx, Element(t.name, c.text), &got), c.error)
            << t.name << " strict=" << strict << " bytes=" << c.text.size();
        // The entity case is left out of the comparison: the reader returns the decoded character,
        // while the case holds its escaped form.
        if (c.error == SOAP_OK && c.text.find('&') == std::string::npos) {
          EXPECT_EQ(got, c.text) << t.name;
        }
      }
    }
  }
}

TEST(JobSimpleTypes, AnAccentedClipNameOfTwentyFourCharactersPasses) {
  Context ctx;
  // Five accented letters add one byte each and the typographic apostrophe adds two, which makes
  // 31 bytes out of 24 characters.
  const std::string name = "Sc\xC3\xA8ne d\xE2\x80\x99" "\xC3\xA9t\xC3\xA9 \xC3\xA0 No\xC3\xABl 20245";  // 24 characters, 31 bytes
  std::string got;
  ASSERT_EQ(ctx.Read(Element("vrktyp:ClipName", name), &got, job::soap_read_vrktyp__ClipName), SOAP_OK);
  EXPECT_EQ(got, name);
  // One more character is too long.
  Context ctx2;
  EXPECT_EQ(ctx2.Read(Element("vrktyp:ClipName", name + "!"), &got, job::soap_read_vrktyp__ClipName), SOAP_LENGTH);
}

TEST(JobSimpleTypes, WritersNeitherCheckLengthsNorLoseEscapes) {
  for (const auto& t : kStrings) {
    Context ctx;
    // 90 characters, more than the largest limit in the table (64), so a writer that checked or
    // cut lengths would be noticed.
    const std::string value = Repeat("<&>", 30);
    const std::string out = t.write(ctx, value);
    // Searching from the end of the start tag to the closing tag proves that the content is
    // complete, not just that the escapes occur somewhere.
    EXPECT_NE(out.find(">" + Repeat("&lt;&amp;&gt;", 30) + "</" + t.name + ">"), std::string::npos) << out;
  }
}

TEST(JobSimpleTypes, SerialNumberBoundAndIntegerTypes) {
  // Two kinds of refusal: a number that fits 32 unsigned bits but exceeds 655350 is a length
  // error, while text that is no such number is a type error. So 4294967295 gives SOAP_LENGTH and
  // 4294967296 gives SOAP_TYPE.
  struct Case {
    const char* text;
    const char* attrs;
    int error;
    unsigned value;
  } serials[] = {
      {"0", "", SOAP_OK, 0},
      {"655350", "", SOAP_OK, 655350},
      {"655351", "", SOAP_LENGTH, 0},
      {"4294967295", "", SOAP_LENGTH, 0},
      {"4294967296", "", SOAP_TYPE, 0},
      {"-1", "", SOAP_TYPE, 0},
      {"12a", "", SOAP_TYPE, 0},
  };
  for (bool strict : {false, true}) {
    for (const auto& c : serials) {
      Context ctx(strict);
      // Starts at a value that no case expects, so a reader that reports success without storing
      // anything fails the comparison.
      job::vrktyp__SerialNumber got = 7;
      EXPECT_EQ(ctx.Read(Element("vrktyp:SerialNumber", c.text, c.attrs), &got, job::soap_read_vrktyp__SerialNumber),
                c.error)
          << c.text << c.attrs;
      if (c.error == SOAP_OK) {
        EXPECT_EQ(got, c.value);
      }
    }
  }
  // The writer does not check the bound.
  Context ctx;
  const job::vrktyp__SerialNumber big = 700000;
  EXPECT_NE(ctx.Write(&big, job::soap_write_vrktyp__SerialNumber).find(">700000</vrktyp:SerialNumber>"),
            std::string::npos);

  // These types have no bound of their own: the full signed 32-bit range is read, and one above
  // its maximum is a type error.
  struct IntCase {
    const char* text;
    const char* attrs;
    int error;
    int value;
  } ints[] = {
      {"-2147483648", "", SOAP_OK, INT32_MIN},
      {"2147483647", "", SOAP_OK, INT32_MAX},
      {"2147483648", "", SOAP_TYPE, 0},
  };
  for (const auto& c : ints) {
    Context a;
    job::vrktyp__ClipNb nb = 9;
    EXPECT_EQ(a.Read(Element("vrktyp:ClipNb", c.text, c.attrs), &nb, job::soap_read_vrktyp__ClipNb), c.error) << c.text;
    Context b;
    job::vrktyp__CameraPref pref = 9;
    EXPECT_EQ(b.Read(Element("vrktyp:CameraPref", c.text, c.attrs), &pref, job::soap_read_vrktyp__CameraPref), c.error)
        << c.text;
    if (c.error == SOAP_OK) {
      EXPECT_EQ(nb, c.value);
      EXPECT_EQ(pref, c.value);
    }
  }
}

TEST(JobSimpleTypes, IntegerReadersAcceptOnlyMatchingXsiTypes) {
  // As a holder reads its member: with the member's tag and type name.
  struct Case {
    // Accepted are the type's own name, its XSD base type and the narrower types derived from that
    // base. xsd:int is refused for the unsigned serial number, and xsd:unsignedInt for the signed
    // clip number.
    const char* xsiType;
    int error;
  } serials[] = {{"vrktyp:SerialNumber", SOAP_OK}, {"xsd:unsignedInt", SOAP_OK}, {"xsd:unsignedShort", SOAP_OK},
                 {"xsd:unsignedByte", SOAP_OK},    {"xsd:int", SOAP_TYPE},       {"xsd:string", SOAP_TYPE}},
    ints[] = {{"vrktyp:ClipNb", SOAP_OK}, {"xsd:int", SOAP_OK},         {"xsd:short", SOAP_OK},
              {"xsd:byte", SOAP_OK},      {"xsd:unsignedInt", SOAP_TYPE}, {"xsd:string", SOAP_TYPE}};
  for (const auto& c : serials) {
    Context ctx;
    // The text 42 fits each of the types, so the declared xsi:type alone decides the outcome.
    ctx.BeginRead(Element("SerialNumber", "42", std::string(" xsi:type=\"") + c.xsiType + "\""));
    job::vrktyp__SerialNumber v = 0;
    // Calls the element-level reader, which takes the tag and type name a holder would pass. The
    // result is read from the context's error below.
    job::soap_in_vrktyp__SerialNumber(ctx.get(), "SerialNumber", &v, "vrktyp:SerialNumber");
    EXPECT_EQ(ctx.get()->error, c.error) << c.xsiType;
  }
  for (const auto& c : ints) {
    Context ctx;
    ctx.BeginRead(Element("NumClip", "42", std::string(" xsi:type=\"") + c.xsiType + "\""));
    job::vrktyp__ClipNb v = 0;
    job::soap_in_vrktyp__ClipNb(ctx.get(), "NumClip", &v, "vrktyp:ClipNb");
    EXPECT_EQ(ctx.get()->error, c.error) << c.xsiType;
  }
}

}  // namespace
