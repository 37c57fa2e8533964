// The unit's generic functions: reading any element by xsi:type or tag,
// writing by type number, creating and deleting by type number, and skipping
// what no member takes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "services/generated/job/tests/JobFixture.h"

namespace {

using jobtest::Context;
using jobtest::kNs;

TEST(JobRegistry, GetElementPicksTheTypeByXsiTypeThenByTag) {
  // The rows pair accepted and refused input: 8 characters pass for UmID and 9 give SOAP_LENGTH,
  // "True" is a KeepPartial name and "true" is not. Prefixes are free as long as they map to the
  // right namespace.
  struct Case {
    const char* what;
    std::string xml;
    // 0 stands for a name that matches no type; the type number is then not compared.
    int type;
    int error;
  } cases[] = {
      {"class by tag", "<vrktyp:Dictionary" + kNs + "><Item><Key>k</Key><Value>v</Value></Item></vrktyp:Dictionary>",
       SOAP_TYPE_job_vrktyp__Dictionary, SOAP_OK},
      {"another prefix for the same namespace",
       "<t:Dictionary xmlns:t=\"http://www.vrksystems.example/XMLSchema/Types/\"/>", SOAP_TYPE_job_vrktyp__Dictionary,
       SOAP_OK},
      {"class by xsi:type", "<Anything" + kNs + " xsi:type=\"vrktyp:AudioChannelsMap\" BroadcastWave=\"1\">m</Anything>",
       SOAP_TYPE_job_vrktyp__AudioChannelsMap, SOAP_OK},
      {"xsi:type before tag", "<vrktyp:Dictionary" + kNs + " xsi:type=\"vrktyp:VrkEnum\">t</vrktyp:Dictionary>",
       SOAP_TYPE_job_vrktyp__VrkEnum, SOAP_OK},
      {"local element class by tag",
       "<vrktyp:Dictionary-Item" + kNs + "><Key>k</Key><Value>v</Value></vrktyp:Dictionary-Item>",
       SOAP_TYPE_job__vrktyp__Dictionary_Item, SOAP_OK},
      {"enumeration by tag", "<entities:KeepPartial" + kNs + ">True</entities:KeepPartial>",
       SOAP_TYPE_job_entities__KeepPartial, SOAP_OK},
      {"limited string by tag", "<vrktyp:UmID" + kNs + ">12345678</vrktyp:UmID>", SOAP_TYPE_job_vrktyp__UmID, SOAP_OK},
      {"limited string too long", "<vrktyp:UmID" + kNs + ">123456789</vrktyp:UmID>", SOAP_TYPE_job_vrktyp__UmID,
       SOAP_LENGTH},
      {"bad enumeration text", "<entities:KeepPartial" + kNs + ">true</entities:KeepPartial>",
       SOAP_TYPE_job_entities__KeepPartial, SOAP_TYPE},
      {"unknown name", "<vrktyp:Nothing" + kNs + "/>", 0, SOAP_TAG_MISMATCH},
      {"right name, no namespace", "<Dictionary/>", 0, SOAP_TAG_MISMATCH},
      {"unknown xsi:type falls back to nothing", "<Anything" + kNs + " xsi:type=\"vrktyp:Nothing\"/>", 0,
       SOAP_TAG_MISMATCH},
  };
  for (const auto& c : cases) {
    Context ctx;
    ctx.BeginRead(c.xml);
    int type = 0;
    void* obj = job::soap_getelement(ctx.get(), nullptr, &type);
    EXPECT_EQ(ctx.get()->error, c.error) << c.what;
    // An object is returned exactly when there is no error, so a half-read value does not reach
    // the caller.
    EXPECT_EQ(obj != nullptr, c.error == SOAP_OK) << c.what;
    // The type is reported even when the value is refused: the UmID that is too long still gives
    // its type number next to SOAP_LENGTH.
    if (c.type) {
      EXPECT_EQ(type, c.type) << c.what;
    }
  }
}

TEST(JobRegistry, GetElementFillsTheObjectItCreates) {
  Context ctx;
  ctx.BeginRead("<vrktyp:Dictionary" + kNs +
                "><Item><Key>a</Key><Value>1</Value></Item><Item><Key>b</Key><Value>2</Value></Item></vrktyp:Dictionary>");
  int type = 0;
  // The function returns void*, so this cast is right only for the matching type number. The type
  // is asserted before the object is used.
  auto* dict = static_cast<job::vrktyp__Dictionary*>(job::soap_getelement(ctx.get(), nullptr, &type));
  ASSERT_NE(dict, nullptr);
  ASSERT_EQ(type, SOAP_TYPE_job_vrktyp__Dictionary);
  // The created object points back to the context that made it.
  EXPECT_EQ(dict->soap, ctx.get());
  ASSERT_EQ(dict->Item.size(), 2u);
  EXPECT_EQ(dict->Item[1].Key, "b");

  Context enums;
  enums.BeginRead("<entities:Views3D" + kNs + ">Right</entities:Views3D>");
  // For an enumeration the result points to a single value of the enumeration type, not to a class
  // object.
  auto* view = static_cast<job::entities__Views3D*>(job::soap_getelement(enums.get(), nullptr, &type));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(*view, job::entities__Views3D__Right);
}

// Writes one object to a string. The text is the return value, so the code of soap_putelement goes
// out through result. The caller must pass the type number that fits obj, since the pointer itself
// carries no type.
std::string Put(Context& ctx, const void* obj, const char* tag, int type, int* result) {
  std::ostringstream out;
  ctx.get()->os = &out;
  soap_begin_send(ctx.get());
  *result = job::soap_putelement(ctx.get(), obj, tag, -1, type);
  // Ends the send while the stream is still attached, so that the returned text is complete.
  soap_end_send(ctx.get());
  // The stream dies with this call, but the test goes on using the context.
  ctx.get()->os = nullptr;
  return out.str();
}

TEST(JobRegistry, PutElementWritesByTypeNumberAndReadsBack) {
  Context ctx;
  job::vrktyp__Dictionary dict;
  dict.soap_default(ctx.get());
  dict.Item.resize(1);
  dict.Item[0].Key = "k";
  // The bracket must be escaped in the output and come back as a plain character after the second
  // read.
  dict.Item[0].Value = "a<b";
  // Starts at a value other than SOAP_OK, so the first check cannot pass on the initial value.
  int r = -1;
  const std::string out = Put(ctx, &dict, "vrktyp:Dictionary", SOAP_TYPE_job_vrktyp__Dictionary, &r);
  EXPECT_EQ(r, SOAP_OK);
  EXPECT_NE(out.find("<Item><Key>k</Key><Value>a&lt;b</Value></Item></vrktyp:Dictionary>"), std::string::npos) << out;

  Context back;
  // The output is read as it stands, so it must carry the namespace declarations needed to find
  // the type by tag.
  back.BeginRead(out);
  int type = 0;
  auto* again = static_cast<job::vrktyp__Dictionary*>(job::soap_getelement(back.get(), nullptr, &type));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(type, SOAP_TYPE_job_vrktyp__Dictionary);
  ASSERT_EQ(again->Item.size(), 1u);
  EXPECT_EQ(again->Item[0].Value, "a<b");

  const auto keep = job::entities__KeepPartial__True;
  EXPECT_NE(Put(ctx, &keep, "entities:KeepPartial", SOAP_TYPE_job_entities__KeepPartial, &r)
                .find(">True</entities:KeepPartial>"),
            std::string::npos);
  EXPECT_EQ(r, SOAP_OK);

  // Type 0 writes nothing; a number the unit does not know writes an empty
  // element (soapcpp2 2.8.124).
  const std::string none = Put(ctx, &dict, "vrktyp:Dictionary", 0, &r);
  // Success is reported although nothing was written, so a caller cannot learn this from the code;
  // the text has to be checked as well.
  EXPECT_EQ(r, SOAP_OK);
  EXPECT_EQ(none.find("Dictionary"), std::string::npos) << none;
  const std::string unknown = Put(ctx, &dict, "vrktyp:Dictionary", 12345, &r);
  EXPECT_EQ(r, SOAP_OK);
  EXPECT_NE(unknown.find("/>"), std::string::npos) << unknown;
  // The object's content must not leak out under a wrong number, even though the object does hold
  // an item.
  EXPECT_EQ(unknown.find("Item"), std::string::npos) << unknown;
}

// Covers both halves of ownership: creating an object puts a record on the context's list, and
// deleting goes by the type number in that record.
TEST(JobRegistry, InstantiateRecordsTheObjectAndFdeleteKnowsOnlyTheUnitsTypes) {
  Context ctx;
  size_t n = 0;
  auto* dict = static_cast<job::vrktyp__Dictionary*>(
      job::soap_instantiate(ctx.get(), SOAP_TYPE_job_vrktyp__Dictionary, "", "", &n));
  ASSERT_NE(dict, nullptr);
  EXPECT_EQ(dict->soap, ctx.get());
  EXPECT_TRUE(dict->Item.empty());
  // The object is on the context's list, and goes with it (the sanitizer
  // build reports a leak otherwise).
  ASSERT_NE(ctx.get()->clist, nullptr);
  // New records go to the head of the list, so this check has to come before the next object is
  // created.
  EXPECT_EQ(ctx.get()->clist->ptr, dict);
  EXPECT_EQ(ctx.get()->clist->type, SOAP_TYPE_job_vrktyp__Dictionary);

  auto* map = static_cast<job::vrktyp__AudioChannelsMap*>(
      job::soap_instantiate(ctx.get(), SOAP_TYPE_job_vrktyp__AudioChannelsMap, "vrktyp:AudioChannelsMap", "", &n));
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->BroadcastWave);

  // An unknown number gives null, not an object of some default type.
  EXPECT_EQ(job::soap_instantiate(ctx.get(), 12345, "", "", &n), nullptr);

  // This record lives on the stack and is not linked into the context's list, so the context will
  // not try to delete it at its end.
  struct soap_clist unknown {};
  unknown.type = 12345;
  // In gSOAP a negative size marks a single object as opposed to an array.
  unknown.size = -1;
  unknown.ptr = &unknown;  // never deleted: the type is unknown
  EXPECT_NE(job::soap_fdelete(ctx.get(), &unknown), SOAP_OK);

  // A known record is deleted by its type.
  struct soap_clist* own = ctx.get()->clist;
  // Unlinks the record first; if it stayed on the list, the context would delete the same object
  // again at its end.
  ctx.get()->clist = own->next;
  EXPECT_EQ(job::soap_fdelete(ctx.get(), own), SOAP_OK);
  // soap_fdelete deletes the object but not its record, so the unlinked record has to be freed
  // here.
  SOAP_FREE(ctx.get(), own);
}

TEST(JobRegistry, IgnoreElementSkipsRefusesAndKeepsIdentifiedElements) {
  // A marker placed behind the skipped element. Reading it as the next element proves that the
  // skip ended at the right closing tag, also with nested children.
  const std::string after = "<vrktyp:UmID" + kNs + ">next</vrktyp:UmID>";
  struct Case {
    const char* what;
    std::string skipped;
    bool strict;
    int error;
  } cases[] = {
      {"nested content", "<x" + kNs + "><y a=\"1\"><z/>t</y><vrktyp:Dictionary/></x>", false, SOAP_OK},
      {"mustUnderstand", "<x xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" SOAP-ENV:mustUnderstand=\"1\"/>",
       false, SOAP_MUSTUNDERSTAND},
      {"envelope namespace", "<SOAP-ENV:Body xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", false,
       SOAP_TAG_MISMATCH},
      {"strict mode", "<x/>", true, SOAP_TAG_MISMATCH},
  };
  for (const auto& c : cases) {
    Context ctx(c.strict);
    ctx.BeginRead("<w>" + c.skipped + after + "</w>");
    ctx.get()->version = 1;  // as inside a SOAP 1.1 envelope
    // Consumes the start tag of the wrapper, so that the element to skip is the next one in the
    // input.
    ASSERT_EQ(soap_element_begin_in(ctx.get(), "w", 0, nullptr), SOAP_OK);
    EXPECT_EQ(job::soap_ignore_element(ctx.get()), c.error) << c.what;
    if (c.error != SOAP_OK) continue;
    // The next element is the one after the skipped one.
    int type = 0;
    // A UmID is held as a std::string, which makes the cast from void* valid.
    auto* next = static_cast<std::string*>(job::soap_getelement(ctx.get(), nullptr, &type));
    ASSERT_NE(next, nullptr) << c.what;
    EXPECT_EQ(*next, "next");
  }
}

// Identified children that no member takes may be the target of a reference, so those of a known
// type are read and stay reachable through the id table, while the dictionary itself counts only
// its Item.
TEST(JobRegistry, AnUnknownChildWithAnIdIsReadAndKept) {
  Context ctx;
  ctx.BeginRead("<vrktyp:Dictionary" + kNs +
                "><Item><Key>k</Key><Value>v</Value></Item><vrktyp:VrkEnum id=\"e1\">kept</vrktyp:VrkEnum>"
                "<Other id=\"e2\"><x/></Other></vrktyp:Dictionary>");
  ctx.get()->version = 1;  // ids are followed inside a SOAP 1.1 envelope
  job::vrktyp__Dictionary dict;
  ASSERT_NE(job::soap_in_vrktyp__Dictionary(ctx.get(), nullptr, &dict, nullptr), nullptr) << ctx.get()->error;
  EXPECT_EQ(dict.Item.size(), 1u);
  // The table is keyed by the id in its reference form, with the leading hash sign.
  EXPECT_EQ(soap_lookup_type(ctx.get(), "#e1"), SOAP_TYPE_job_vrktyp__VrkEnum);
  struct soap_ilist* entry = soap_lookup(ctx.get(), "#e1");
  ASSERT_NE(entry, nullptr);
  ASSERT_NE(entry->ptr, nullptr);
  EXPECT_EQ(static_cast<job::vrktyp__VrkEnum*>(entry->ptr)->__item, "kept");
  // An identified element of no known type is skipped.
  EXPECT_EQ(soap_lookup_type(ctx.get(), "#e2"), 0);

  // A mustUnderstand child nobody takes fails the holder.
  Context must;
  must.BeginRead("<vrktyp:Dictionary" + kNs + "><Extra SOAP-ENV:mustUnderstand=\"true\" "
                 "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"/></vrktyp:Dictionary>");
  must.get()->version = 1;
  // Called directly so that the version set above holds; the null return shows that the child's
  // error ends the whole dictionary.
  EXPECT_EQ(job::soap_in_vrktyp__Dictionary(must.get(), nullptr, &dict, nullptr), nullptr);
  EXPECT_EQ(must.get()->error, SOAP_MUSTUNDERSTAND);
}

TEST(JobRegistry, AnIgnoreCallbackDecidesOnSkippedElements) {
  Context ctx;
  // The callback is a plain function pointer, so its lambda cannot capture; a static variable can
  // be used without capturing.
  static std::string seen;
  // A static keeps its content when the test is repeated in one process.
  seen.clear();
  // The return value decides: SOAP_OK lets the skip go on, and another code makes the read fail.
  ctx.get()->fignore = [](struct soap*, const char* tag) {
    seen += std::string(tag) + ";";
    return std::string(tag) == "Stop" ? SOAP_TAG_MISMATCH : SOAP_OK;
  };
  job::vrktyp__Dictionary dict;
  EXPECT_EQ(ctx.Read("<vrktyp:Dictionary" + kNs + "><Skip/><Item><Key>k</Key><Value>v</Value></Item></vrktyp:Dictionary>",
                     &dict, job::soap_read_vrktyp__Dictionary),
            SOAP_OK);
  // Item is absent because a member takes it; only the leftover element reaches the callback.
  EXPECT_EQ(seen, "Skip;");
  EXPECT_EQ(dict.Item.size(), 1u);
  EXPECT_NE(ctx.Read("<vrktyp:Dictionary" + kNs + "><Stop/></vrktyp:Dictionary>", &dict, job::soap_read_vrktyp__Dictionary),
            SOAP_OK);
  // The callback stays installed for the second read on the same context, so the tags add up.
  EXPECT_EQ(seen, "Skip;Stop;");
}

// Two identified elements surround an unknown one. In lax SOAP 1.1 both are read; in strict mode
// the first is read, the unknown one stops the run and the second is not reached; with version 2
// the call succeeds without reading either.
TEST(JobRegistry, IndependentElementsAreReadInSoap11Only) {
  const std::string body = "<w" + kNs + "><vrktyp:VrkEnum id=\"a\">x</vrktyp:VrkEnum><Unknown><z/></Unknown>"
                           "<vrktyp:UmID id=\"b\">u</vrktyp:UmID></w>";
  struct Case {
    short version;
    bool strict;
    int error;
    // Tells whether the element behind the unknown one was reached; the first element depends on
    // the version alone.
    bool read;
  } cases[] = {
      {1, false, SOAP_OK, true},
      {1, true, SOAP_TAG_MISMATCH, false},
      {2, false, SOAP_OK, false},
  };
  for (const auto& c : cases) {
    Context ctx(c.strict);
    ctx.BeginRead(body);
    ASSERT_EQ(soap_element_begin_in(ctx.get(), "w", 0, nullptr), SOAP_OK);
    // Set once the wrapper has been entered, so it governs the independent elements and not the
    // start tag.
    ctx.get()->version = c.version;
    EXPECT_EQ(job::soap_getindependent(ctx.get()), c.error) << c.version << c.strict;
    EXPECT_EQ(soap_lookup_type(ctx.get(), "#a") == SOAP_TYPE_job_vrktyp__VrkEnum, c.version == 1) << c.version;
    EXPECT_EQ(soap_lookup_type(ctx.get(), "#b") == SOAP_TYPE_job_vrktyp__UmID, c.read) << c.version << c.strict;
  }
}

}  // namespace
