// The small classes of the common types: dictionaries, field maps, value
// lists, literal XML lists and the three simple-content texts; their vectors
// and the pointer forms they use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Body;
using jobtest::Context;
using jobtest::kNs;

// Flattens the items into plain pairs so that one EXPECT_EQ compares length, order and content
// together. A vector rather than a map keeps repeated keys, which the duplicate key row below
// relies on.
std::vector<std::pair<std::string, std::string>> Items(const job::vrktyp__Dictionary& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& i : d.Item) out.emplace_back(i.Key, i.Value);
  return out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each row is read, compared as pairs, then written and compared as text. The row without a Value
// needs a context that is not strict, because strict mode answers the same omission with
// SOAP_OCCURS.
TEST(JobCommonClasses, DictionaryItemsKeepOrderAndRunsJoinOneVector) {
  struct Case {
    const char* what;
    std::string content;
    // The pairs expected after reading; the expected output is built from them as well, so skipped
    // elements such as Other must be gone from both.
    Pairs items;
  } cases[] = {
      {"duplicate keys", "<Item><Key>a</Key><Value>1</Value></Item><Item><Key>a</Key><Value>2</Value></Item>",
       {{"a", "1"}, {"a", "2"}}},
      {"runs split by an unknown element",
       "<Item><Key>a</Key><Value>1</Value></Item><Other><Item><Key>x</Key><Value>y</Value></Item></Other>"
       "<Item><Key>b</Key><Value>2</Value></Item>",
       {{"a", "1"}, {"b", "2"}}},
      {"members in reverse order, a second Key skipped",
       "<Item><Value>1</Value><Key>a</Key><Key>z</Key></Item>", {{"a", "1"}}},
      {"missing Value keeps its default", "<Item><Key>a</Key></Item>", {{"a", ""}}},
      {"no items", "", {}},
  };
  for (const auto& c : cases) {
    Context ctx;
    job::vrktyp__Dictionary dict;
    // A failed ASSERT ends the whole test, so later rows are not run; the streamed text tells
    // which row stopped it.
    ASSERT_EQ(ctx.Read("<vrktyp:Dictionary" + kNs + ">" + c.content + "</vrktyp:Dictionary>", &dict,
                       job::soap_read_vrktyp__Dictionary),
              SOAP_OK)
        << c.what;
    EXPECT_EQ(Items(dict), c.items) << c.what;
    // Written back: one Item per entry, in order, members in schema order.
    std::string expect;
    // An empty value is expected as a self-closed element, so {"a", ""} becomes
    // <Item><Key>a</Key><Value/></Item>. The key is built with a start and an end tag in every
    // case, so a row with an empty key would need the same choice here.
    for (const auto& [k, v] : c.items)
      expect += "<Item><Key>" + k + "</Key>" + (v.empty() ? "<Value/>" : "<Value>" + v + "</Value>") + "</Item>";
    const std::string out = Body(ctx.Write(&dict, job::soap_write_vrktyp__Dictionary));
    // The first '>' ends the root's start tag. Cutting there leaves the namespace declarations out
    // of the comparison, but it needs the root to be the first tag in the text that Body returns.
    const auto open = out.find('>');
    ASSERT_NE(open, std::string::npos);
    if (c.items.empty()) {
      // Here the '>' itself stays in the comparison. It shows that an empty dictionary is written
      // as a start tag directly followed by its end tag; a self-closed root would leave just ">"
      // and fail.
      EXPECT_EQ(out.substr(open), "></vrktyp:Dictionary>") << c.what;
    } else {
      EXPECT_EQ(out.substr(open + 1), expect + "</vrktyp:Dictionary>") << c.what;
    }
  }
}

// Each text is read twice, once lax and once strict. The lax read must succeed, which shows that
// the text is otherwise readable and that the error comes from the strict checks alone.
TEST(JobCommonClasses, StrictModeAddsOccurrenceAndRequiredChecks) {
  struct Case {
    const char* what;
    std::string xml;
    // The lambdas capture nothing, so they convert to this plain function pointer, and rows for
    // different classes fit one table. Each lambda's object is gone when it returns, so just the
    // error code can be tested.
    int (*read)(Context&, const std::string&);
    // Elements that are missing give SOAP_OCCURS, missing attributes give SOAP_REQUIRED, and a
    // child the class does not know gives SOAP_TAG_MISMATCH.
    int strictError;
  } cases[] = {
      {"Dictionary without Item", "<vrktyp:Dictionary" + kNs + "/>",
       [](Context& c, const std::string& x) { job::vrktyp__Dictionary o; return c.Read(x, &o, job::soap_read_vrktyp__Dictionary); },
       SOAP_OCCURS},
      {"Item without Value", "<vrktyp:Dictionary" + kNs + "><Item><Key>k</Key></Item></vrktyp:Dictionary>",
       [](Context& c, const std::string& x) { job::vrktyp__Dictionary o; return c.Read(x, &o, job::soap_read_vrktyp__Dictionary); },
       SOAP_OCCURS},
      {"FieldsToMap without FieldToMap", "<vrktyp:FieldsToMap" + kNs + "/>",
       [](Context& c, const std::string& x) { job::vrktyp__FieldsToMap o; return c.Read(x, &o, job::soap_read_vrktyp__FieldsToMap); },
       SOAP_OCCURS},
      {"FieldToMap without name", "<vrktyp:FieldsToMap" + kNs + "><FieldToMap>t</FieldToMap></vrktyp:FieldsToMap>",
       [](Context& c, const std::string& x) { job::vrktyp__FieldsToMap o; return c.Read(x, &o, job::soap_read_vrktyp__FieldsToMap); },
       SOAP_REQUIRED},
      {"Enum without Value", "<vrktyp:Enum" + kNs + " name=\"n\"/>",
       [](Context& c, const std::string& x) { job::vrktyp__Enum o; return c.Read(x, &o, job::soap_read_vrktyp__Enum); },
       SOAP_OCCURS},
      {"Enum without name", "<vrktyp:Enum" + kNs + "><Value>v</Value></vrktyp:Enum>",
       [](Context& c, const std::string& x) { job::vrktyp__Enum o; return c.Read(x, &o, job::soap_read_vrktyp__Enum); },
       SOAP_REQUIRED},
      {"DTC without type", "<vrktyp:DTC" + kNs + ">10:00:00:00</vrktyp:DTC>",
       [](Context& c, const std::string& x) { job::vrktyp__DTC o; return c.Read(x, &o, job::soap_read_vrktyp__DTC); },
       SOAP_REQUIRED},
      {"AudioChannelsMap without BroadcastWave", "<vrktyp:AudioChannelsMap" + kNs + ">1-2</vrktyp:AudioChannelsMap>",
       [](Context& c, const std::string& x) {
         job::vrktyp__AudioChannelsMap o;
         return c.Read(x, &o, job::soap_read_vrktyp__AudioChannelsMap);
       },
       SOAP_REQUIRED},
      {"an unknown child", "<vrktyp:Enum" + kNs + " name=\"n\"><Value>v</Value><Extra/></vrktyp:Enum>",
       [](Context& c, const std::string& x) { job::vrktyp__Enum o; return c.Read(x, &o, job::soap_read_vrktyp__Enum); },
       SOAP_TAG_MISMATCH},
  };
  for (const auto& c : cases) {
    // Each mode gets a context of its own, so neither the mode nor an error left by one read can
    // reach the other.
    Context lax(false);
    EXPECT_EQ(c.read(lax, c.xml), SOAP_OK) << c.what;
    Context strict(true);
    EXPECT_EQ(c.read(strict, c.xml), c.strictError) << c.what;
  }
}

// The second half shows the difference between a plain string member, which cannot tell absent
// from empty, and a pointer member, which can.
TEST(JobCommonClasses, FieldsToMapAndEnumRoundTrip) {
  Context ctx;
  job::vrktyp__FieldsToMap fields;
  // The unknown x element lies between two FieldToMap elements on purpose: both must land in the
  // same vector, although they do not follow each other directly.
  ASSERT_EQ(ctx.Read("<vrktyp:FieldsToMap" + kNs +
                         "><FieldToMap name=\"Tape\">A &amp; B</FieldToMap><x/><FieldToMap name=\"\"/></vrktyp:FieldsToMap>",
                     &fields, job::soap_read_vrktyp__FieldsToMap),
            SOAP_OK);
  ASSERT_EQ(fields.FieldToMap.size(), 2u);
  EXPECT_EQ(fields.FieldToMap[0].name, "Tape");
  // The object holds the text with its entities resolved, and the writer has to escape it again:
  // "A &amp; B" is read as "A & B" and written as "A &amp; B".
  EXPECT_EQ(fields.FieldToMap[0].__item, "A & B");
  EXPECT_EQ(fields.FieldToMap[1].__item, "");
  // The leading '>' belongs to the root's start tag, so the match also proves that nothing comes
  // before the first field and that x was not kept.
  EXPECT_NE(ctx.Write(&fields, job::soap_write_vrktyp__FieldsToMap)
                .find("><FieldToMap name=\"Tape\">A &amp; B</FieldToMap><FieldToMap name=\"\"/></vrktyp:FieldsToMap>"),
            std::string::npos);

  // Values in document order whatever lies between them; an absent name is
  // written empty, an absent className not at all.
  job::vrktyp__Enum e;
  // The name attribute is left out here, which lax mode accepts; strict mode would stop with
  // SOAP_REQUIRED.
  ASSERT_EQ(ctx.Read("<vrktyp:Enum" + kNs + "><Value>b</Value><Other>x</Other><Value>a</Value></vrktyp:Enum>", &e,
                     job::soap_read_vrktyp__Enum),
            SOAP_OK);
  // The order b, a would show up a reader that sorted the values, where a, b would not.
  EXPECT_EQ(e.Value, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(e.className, nullptr);
  const std::string out = ctx.Write(&e, job::soap_write_vrktyp__Enum);
  EXPECT_NE(out.find(" name=\"\"><Value>b</Value><Value>a</Value></vrktyp:Enum>"), std::string::npos) << out;
  EXPECT_EQ(out.find("className"), std::string::npos) << out;

  job::vrktyp__Enum named;
  ASSERT_EQ(ctx.Read("<vrktyp:Enum" + kNs + " className=\"\" name=\"Codec\"><Value>x</Value></vrktyp:Enum>", &named,
                     job::soap_read_vrktyp__Enum),
            SOAP_OK);
  // An attribute that is present but empty gives a pointer to an empty string, not null, and is
  // therefore written back. The check below also fixes the written order, name before className,
  // the reverse of the input.
  ASSERT_NE(named.className, nullptr);
  EXPECT_EQ(*named.className, "");
  EXPECT_NE(ctx.Write(&named, job::soap_write_vrktyp__Enum).find(" name=\"Codec\" className=\"\">"), std::string::npos);
}

// Item 0 holds an entity, a foreign namespace and a comment, item 1 is bare text and item 2 is
// empty. Together they show that the content is carried through without being parsed into values
// and built anew.
TEST(JobCommonClasses, EnumsKeepEachEnumAsLiteralXml) {
  // Each item is the literal content of one Enum element, markup included.
  const std::string first = "<Value>a &amp; b</Value><Value xmlns=\"urn:other\" k=\"1\">c<!-- note --></Value>";
  const std::string second = "plain text &lt; escaped";
  Context ctx;
  job::vrktyp__Enums enums;
  ASSERT_EQ(ctx.Read("<vrktyp:Enums" + kNs + "><Enum>" + first + "</Enum><Skipped/><Enum>" + second +
                         "</Enum><Enum/></vrktyp:Enums>",
                     &enums, job::soap_read_vrktyp__Enums),
            SOAP_OK);
  ASSERT_EQ(enums.Enum.size(), 3u);
  EXPECT_EQ(std::string(enums.Enum[0]), first);
  EXPECT_EQ(std::string(enums.Enum[1]), second);
  // An empty Enum must give a valid pointer to an empty string; building a std::string from a null
  // pointer is undefined. It is written back as a start and end tag, not self-closed.
  EXPECT_EQ(std::string(enums.Enum[2]), "");
  // Written back unescaped, byte for byte, each inside its Enum element.
  const std::string out = ctx.Write(&enums, job::soap_write_vrktyp__Enums);
  EXPECT_NE(out.find("><Enum>" + first + "</Enum><Enum>" + second + "</Enum><Enum></Enum></vrktyp:Enums>"),
            std::string::npos)
      << out;

  // What is written reads back into the same items.
  Context back;
  job::vrktyp__Enums again;
  ASSERT_EQ(back.Read(out, &again, job::soap_read_vrktyp__Enums), SOAP_OK);
  ASSERT_EQ(again.Enum.size(), enums.Enum.size());
  // The items are character pointers, so EXPECT_STREQ is needed to compare the text; EXPECT_EQ
  // would compare addresses, which differ between the two objects.
  for (size_t i = 0; i < again.Enum.size(); ++i) EXPECT_STREQ(again.Enum[i], enums.Enum[i]);
}

// Covers a text with an enumerated attribute, a text with a boolean attribute and a text with no
// attribute tested, in that order.
TEST(JobCommonClasses, SimpleContentTextsAndTheirDefaults) {
  struct Case {
    std::string xml;
    // Also decides how far a row goes: when an error is expected, the object is not looked at and
    // nothing is written.
    int error;
    std::string written;  // the element as written back, after its namespace declarations
  } dtcs[] = {
      {"<vrktyp:DTC" + kNs + ">10:00:00:00</vrktyp:DTC>", SOAP_OK, " type=\"0\">10:00:00:00</vrktyp:DTC>"},
      {"<vrktyp:DTC" + kNs + " type=\"1\">x</vrktyp:DTC>", SOAP_OK, " type=\"1\">x</vrktyp:DTC>"},
      {"<vrktyp:DTC" + kNs + " type=\"2\"/>", SOAP_OK, " type=\"2\"/>"},
      {"<vrktyp:DTC" + kNs + " type=\"one\">x</vrktyp:DTC>", SOAP_TYPE, ""},
  };
  // An absent type is written as "0", its default. Type "2" is kept as a number in lax mode and
  // written back unchanged, while "one" is no number and fails with SOAP_TYPE.
  for (const auto& c : dtcs) {
    Context ctx;
    job::vrktyp__DTC dtc;
    ASSERT_EQ(ctx.Read(c.xml, &dtc, job::soap_read_vrktyp__DTC), c.error) << c.xml;
    if (c.error == SOAP_OK) {
      const std::string out = ctx.Write(&dtc, job::soap_write_vrktyp__DTC);
      EXPECT_NE(out.find(c.written), std::string::npos) << out;
    }
  }
  // The same text as the third row above, which lax mode accepts: strict mode refuses the number 2
  // for this attribute.
  Context strict(true);
  job::vrktyp__DTC dtc;
  EXPECT_EQ(strict.Read("<vrktyp:DTC" + kNs + " type=\"2\"/>", &dtc, job::soap_read_vrktyp__DTC), SOAP_TYPE);

  struct MapCase {
    std::string attr;
    int error;
    // Not compared in the rows that expect an error, because the loop goes on to the next row
    // first.
    bool value;
  } maps[] = {
      {" BroadcastWave=\"1\"", SOAP_OK, true},      {" BroadcastWave=\"true\"", SOAP_OK, true},
      {" BroadcastWave=\"0\"", SOAP_OK, false},     {"", SOAP_OK, false},
      {" BroadcastWave=\"yes\"", SOAP_TYPE, false}, {" BroadcastWave=\"2\"", SOAP_TYPE, false},
  };
  // Both spellings of a boolean are read, but the word is what gets written: "1" comes back as
  // "true" and "0" as "false". An absent attribute reads as false and is then written out, so a
  // round trip can add it.
  for (const auto& c : maps) {
    Context ctx;
    job::vrktyp__AudioChannelsMap map;
    ASSERT_EQ(ctx.Read("<vrktyp:AudioChannelsMap" + kNs + c.attr + ">1 2 &amp; 3</vrktyp:AudioChannelsMap>", &map,
                       job::soap_read_vrktyp__AudioChannelsMap),
              c.error)
        << c.attr;
    if (c.error != SOAP_OK) continue;
    EXPECT_EQ(map.BroadcastWave, c.value) << c.attr;
    EXPECT_EQ(map.__item, "1 2 & 3");
    const std::string out = ctx.Write(&map, job::soap_write_vrktyp__AudioChannelsMap);
    EXPECT_NE(out.find(std::string(" BroadcastWave=\"") + (c.value ? "true" : "false") +
                       "\">1 2 &amp; 3</vrktyp:AudioChannelsMap>"),
              std::string::npos)
        << out;
  }

  Context ctx;
  job::vrktyp__VrkEnum text;
  ASSERT_EQ(ctx.Read("<vrktyp:VrkEnum" + kNs + ">a&lt;b</vrktyp:VrkEnum>", &text, job::soap_read_vrktyp__VrkEnum), SOAP_OK);
  EXPECT_EQ(text.__item, "a<b");
  EXPECT_NE(ctx.Write(&text, job::soap_write_vrktyp__VrkEnum).find(">a&lt;b</vrktyp:VrkEnum>"), std::string::npos);
}

// soap_default ties the object to a context and resets its members, whereas construction alone
// leaves the soap pointer null.
TEST(JobCommonClasses, DefaultsOfAFreshObject) {
  Context ctx;
  job::vrktyp__DTC dtc;
  dtc.soap_default(ctx.get());
  EXPECT_EQ(dtc.soap, ctx.get());
  EXPECT_EQ(dtc.type, job::vrktyp__PrimaryTC__0);
  job::vrktyp__AudioChannelsMap map;
  // Set to true first, so that the check after soap_default proves a reset and not merely an
  // initial value.
  map.BroadcastWave = true;
  map.soap_default(ctx.get());
  EXPECT_FALSE(map.BroadcastWave);
  // A constructed object has no context yet.
  job::vrktyp__Dictionary dict;
  EXPECT_EQ(dict.soap, nullptr);
  EXPECT_NE(ctx.Write(&map, job::soap_write_vrktyp__AudioChannelsMap).find(" BroadcastWave=\"false\"/>"),
            std::string::npos);
}

// Calls the pointer reader and writer directly, without an enclosing object, to pin down how null
// and empty strings differ in XML.
TEST(JobCommonClasses, PointerReaderTellsNilFromEmpty) {
  struct Case {
    std::string xml;
    bool null;
    std::string value;
  } cases[] = {
      {"<className" + kNs + " xsi:nil=\"true\"/>", true, ""},
      {"<className" + kNs + "/>", false, ""},
      {"<className" + kNs + ">Codec</className>", false, "Codec"},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.BeginRead(c.xml);
    // A non-null marker that is not a real address and must not be dereferenced. A reader that
    // left the cell untouched for a nil element would be caught, because the cell would not
    // compare equal to null.
    std::string* cell = reinterpret_cast<std::string*>(1);
    // A non-null result means the read succeeded, not that a string exists: for nil the result is
    // non-null while the cell itself is null.
    ASSERT_NE(job::soap_in_PointerTostd__string(ctx.get(), "className", &cell, "xsd:string"), nullptr) << c.xml;
    EXPECT_EQ(ctx.get()->error, SOAP_OK);
    EXPECT_EQ(cell == nullptr, c.null) << c.xml;
    if (!c.null) {
      ASSERT_NE(cell, nullptr);
      EXPECT_EQ(*cell, c.value);
    }
  }
  // A null cell writes nothing; in nil mode an empty element marked nil.
  for (bool nil : {false, true}) {
    Context ctx;
    // The output mode has to be set before soap_begin_send, which takes it over for the message
    // that follows.
    if (nil) soap_set_omode(ctx.get(), SOAP_XML_NIL);
    std::ostringstream out;
    ctx.get()->os = &out;
    std::string* none = nullptr;
    soap_begin_send(ctx.get());
    EXPECT_EQ(job::soap_out_PointerTostd__string(ctx.get(), "className", -1, &none, ""), SOAP_OK);
    soap_end_send(ctx.get());
    // The stream is a local declared after the context and so is destroyed before it; the pointer
    // is cleared so the context does not keep a dangling one.
    ctx.get()->os = nullptr;
    if (nil) {
      EXPECT_NE(out.str().find(" xsi:nil=\"true\"/>"), std::string::npos) << out.str();
    } else {
      EXPECT_EQ(out.str().find("className"), std::string::npos) << out.str();
    }
  }
}

// A forward reference leaves a slot open while the vector still grows for the next Item, so the
// slot must be found again after the elements may have moved.
TEST(JobCommonClasses, VectorSlotsFilledFromReferencesInsideAnEnvelope) {
  struct Case {
    const char* what;
    std::string content;
    // The result of soap_end_recv, not of the reader: an unresolved reference still lets the
    // reader return the dictionary, and the error appears when receiving is finished.
    int endError;
    Pairs items;
  } cases[] = {
      {"forward reference", "<Item href=\"#i2\"/><Item id=\"i2\"><Key>k</Key><Value>v</Value></Item>", SOAP_OK,
       {{"k", "v"}, {"k", "v"}}},
      {"backward reference", "<Item id=\"i2\"><Key>k</Key><Value>v</Value></Item><Item href=\"#i2\"/>", SOAP_OK,
       {{"k", "v"}, {"k", "v"}}},
      {"reference to nothing", "<Item href=\"#none\"/>", SOAP_MISSING_ID, {{"", ""}}},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.BeginRead("<vrktyp:Dictionary" + kNs + ">" + c.content + "</vrktyp:Dictionary>");
    // The text has no envelope to take a version from, so it is set by hand, before the element is
    // read.
    ctx.get()->version = 1;  // ids and hrefs are followed in SOAP 1.1 only
    job::vrktyp__Dictionary dict;
    ASSERT_NE(job::soap_in_vrktyp__Dictionary(ctx.get(), nullptr, &dict, nullptr), nullptr) << c.what;
    EXPECT_EQ(soap_end_recv(ctx.get()), c.endError) << c.what;
    // Compared after soap_end_recv because a forward reference is filled in by then. The reference
    // to nothing still leaves its slot in the vector, with an empty key and value.
    EXPECT_EQ(Items(dict), c.items) << c.what;
  }
  // In tree mode, the services' mode, references are not followed at all.
  Context tree;
  soap_set_imode(tree.get(), SOAP_XML_TREE);
  tree.BeginRead("<vrktyp:Dictionary" + kNs + "><Item href=\"#i2\"/><Item id=\"i2\"><Key>k</Key><Value>v</Value></Item>"
                 "<Item href=\"#none\"/></vrktyp:Dictionary>");
  tree.get()->version = 1;
  job::vrktyp__Dictionary dict;
  ASSERT_NE(job::soap_in_vrktyp__Dictionary(tree.get(), nullptr, &dict, nullptr), nullptr);
  EXPECT_EQ(soap_end_recv(tree.get()), SOAP_OK);
  // Three Item elements give three slots. The two with an href stay at their defaults, and the
  // missing "#none" is no error here, unlike in the last row above.
  EXPECT_EQ(Items(dict), (Pairs{{"", ""}, {"k", "v"}, {"", ""}}));
}

}  // namespace
