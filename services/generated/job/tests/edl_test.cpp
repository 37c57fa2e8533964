// Edit decision lists: a whole document through every choice and nesting
// type, the item, media, dictionary and region reading rules, attribute
// defaults, lax and strict occurrence, and the nesting depth cap.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "edl/edl_document.h"

#include "services/ServiceHostOptions.h"
#include "services/generated/job/tests/JobFixture.h"
#include "testsupport/testsupport.h"

namespace {

using jobtest::Context;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

// Feeds hand-built vrkedl XML to the generated gSOAP readers, inspects the objects that come back,
// writes them out again and checks the text. String builders supply the fragments and one full
// document, and xmllint helpers compare canonical forms and validate output against the schema. A
// Context fixes lax or strict mode when it is constructed, so a test that covers both modes reads
// the same XML twice, into two contexts and two objects. Objects read from XML are inspected and
// written while the context that read them is still in scope.
const std::string kEdlNs = "http://www.vrksystems.example/Vrk_EDL";
// Starts with a space so that it can be appended straight after an element name, as in
// "<vrkedl:dict" + kEdlNsDecls + ">". It must stay below kEdlNs, because strings at namespace
// scope in one source file are initialised from top to bottom and this one copies that value.
const std::string kEdlNsDecls = " xmlns:vrkedl=\"" + kEdlNs +
                        "\" xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\""
                        " xmlns:vrktyp=\"http://www.vrksystems.example/XMLSchema/Types/\"";
const std::string kSchema = std::string(QVN_SOAP_SCHEMA_DIR) + "/vrkedl.xsd";

// Every one of the 25 values, in selector order; the inner dictionary and
// array are not empty, so nesting is kept at depth.
std::string Values(const std::string& owner) {
  // Any owner other than "dict" gives the array form: the same values without keys, and an ellipse
  // in the region instead of a rectangle. FullEdl asks for both forms, so one document carries
  // both region shapes.
  const bool dict = owner == "dict";
  // kinds and values run in parallel: kinds[i] is the element name and values[i] its inner XML.
  // The position also fixes the expected selector, which is the index plus one, so real at index 6
  // must read as selector 7. Moving an entry shifts the indexes that
  // FullDocumentReadsWritesBackAndValidates looks at.
  const char* kinds[] = {"dictionary", "base64", "date", "time", "datetime", "timecode", "real", "integer", "string",
                         "true", "false", "keywords", "profile", "userfields", "automatickeywords", "videosystem",
                         "ganged", "fillandkey", "bins", "color", "ipaddress", "ipaddressport", "region",
                         "stereomixmode", "array"};
  const std::string shape = dict ? "rectangle" : "ellipse";
  // The entries for true, false and automatickeywords are empty but must keep their slot, since
  // dropping one would pair each later value with the wrong element name.
  const std::string values[] = {
      "<vrkedl:key>in</vrkedl:key><vrkedl:array><vrkedl:integer>1</vrkedl:integer></vrkedl:array>",
      "AAECAw==",
      "2024-01-02",
      "03:04:05",
      "2024-01-02T03:04:05Z",
      "10:00:00:00",
      "0.5",
      "25",
      "text",
      "",
      "",
      "<vrkmeta:Keyword Type=\"Participant\">p</vrkmeta:Keyword>",
      "<o:X xmlns:o=\"urn:o\">y</o:X>",
      "<vrkmeta:UserField Header=\"h\" Type=\"COMBO\" Description=\"d\">text</vrkmeta:UserField>",
      "",
      "ntsc",
      "<vrkmeta:GangListGUID>g</vrkmeta:GangListGUID><vrkmeta:GangListPosition>2</vrkmeta:GangListPosition>",
      "<vrkedl:fillandkeyguid>f</vrkedl:fillandkeyguid><vrkedl:fillandkeytype>Key</vrkedl:fillandkeytype>",
      "<vrkmeta:Bin GUID=\"b\">bin</vrkmeta:Bin>",
      "#ff0000",
      "127.0.0.1",
      "127.0.0.1:80",
      "<vrkedl:tc>5</vrkedl:tc><vrkedl:" + shape + " x=\"1\" y=\"2.5\" width=\"3\" height=\"4\"></vrkedl:" + shape + ">",
      "swap_and_mute_right",
      "<vrkedl:dictionary><vrkedl:key>k</vrkedl:key><vrkedl:string>s</vrkedl:string></vrkedl:dictionary>",
  };
  std::string xml;
  // The count is written out, so a new value needs both arrays and this limit changed, together
  // with the 25 expected by the full document test.
  for (size_t i = 0; i < 25; ++i) {
    // Keys count from 1, so k1 to k25 carry the same number as the selector expected for their
    // value. A failed selector check prints the key and thereby the number it should have been.
    if (dict) xml += "<vrkedl:key>k" + std::to_string(i + 1) + "</vrkedl:key>";
    xml += std::string("<vrkedl:") + kinds[i] + ">" + values[i] + "</vrkedl:" + kinds[i] + ">";
  }
  return xml;
}

// A document in written order, with every written default present, using
// all thirteen choices and nesting a loop in a group in a track.
std::string FullEdl(const std::string& ns = kEdlNs) {
  // Only the namespace bound to vrkedl varies with ns. Child order has to match what the writer
  // emits, because the text is compared with written output in canonical form, which keeps element
  // order. Attribute order is free there, and a start and end tag with nothing between them equals
  // a self-closed tag.
  std::string x = "<vrkedl:edl xmlns:vrkedl=\"" + ns +
                  "\" xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\" version=\"1\">"
                  "<vrkedl:edit id=\"e1\" type=\"timeline\" readonly=\"no\" iteration=\"3\"><vrkedl:editinfo>"
                  "<vrkedl:application name=\"app\" version=\"2\"></vrkedl:application><vrkedl:name>Show</vrkedl:name>"
                  "<vrkedl:varid>V1</vrkedl:varid><vrkedl:videotype>lowres</vrkedl:videotype>"
                  "<vrkedl:videosystem>pal</vrkedl:videosystem><vrkedl:audiolayout outputcanals=\"1,2\">"
                  "<vrkedl:audiotype type=\"stereo\"></vrkedl:audiotype></vrkedl:audiolayout>"
                  "<vrkedl:creationdate>2024-01-02T03:04:05Z</vrkedl:creationdate><vrkedl:cameras>"
                  "<vrkedl:cameraid>c1</vrkedl:cameraid><vrkedl:cameraid>c2</vrkedl:cameraid></vrkedl:cameras>"
                  "<vrkedl:metadata>" +
                  Values("dict") +
                  "</vrkedl:metadata></vrkedl:editinfo><vrkedl:reftimecode>10:00:00:00</vrkedl:reftimecode>"
                  "<vrkedl:duration>250</vrkedl:duration><vrkedl:track type=\"video\"><vrkedl:trackinfo>"
                  "<vrkedl:name>V1</vrkedl:name><vrkedl:defaulteffect><vrkedl:transitioneffect type=\"video_mix\">"
                  "</vrkedl:transitioneffect></vrkedl:defaulteffect><vrkedl:selected><vrkedl:true></vrkedl:true>"
                  "</vrkedl:selected><vrkedl:voiceover><vrkedl:false></vrkedl:false></vrkedl:voiceover>"
                  "<vrkedl:audiooutput><vrkedl:canal>1</vrkedl:canal></vrkedl:audiooutput></vrkedl:trackinfo>"
                  "<vrkedl:element><vrkedl:elementinfo><vrkedl:transmittedtc type=\"user\"></vrkedl:transmittedtc>"
                  "<vrkedl:userkey>u</vrkedl:userkey><vrkedl:userdata><vrkedl:base64>AAEC</vrkedl:base64>"
                  "</vrkedl:userdata></vrkedl:elementinfo><vrkedl:media id=\"m1\">"
                  "<vrkedl:mediaitem version=\"main\" proxy=\"none\"><vrkedl:clip>CLIP1</vrkedl:clip>"
                  "<vrkmeta:Vrk_Metadatas Version=\"1\"><vrkmeta:Clips_Infos><vrkmeta:Clip UmID=\"u\"></vrkmeta:Clip>"
                  "</vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas></vrkedl:mediaitem>"
                  "<vrkedl:mediaitem version=\"backup\" proxy=\"low\"><vrkedl:file>file:///a.mxf</vrkedl:file>"
                  "</vrkedl:mediaitem><vrkedl:audiolayout><vrkedl:audiotype type=\"mono\"></vrkedl:audiotype>"
                  "</vrkedl:audiolayout><vrkedl:virtualmediaitem type=\"virtualclip\" color=\"red\">"
                  "<vrkedl:varid>V</vrkedl:varid><vrkedl:boundary>relative</vrkedl:boundary></vrkedl:virtualmediaitem>"
                  "<vrkedl:log><vrkedl:insertion>1</vrkedl:insertion><vrkedl:content>c</vrkedl:content>"
                  "<vrkedl:interest>3</vrkedl:interest></vrkedl:log></vrkedl:media><vrkedl:insertion>0</vrkedl:insertion>"
                  "<vrkedl:startmode type=\"ontime\"><vrkedl:startmodetime>10:00:00:00</vrkedl:startmodetime>"
                  "</vrkedl:startmode><vrkedl:stopmode type=\"transitiontimer\"><vrkedl:transitiontimer>5"
                  "</vrkedl:transitiontimer></vrkedl:stopmode><vrkedl:speed><vrkedl:numerator>1</vrkedl:numerator>"
                  "<vrkedl:denominator>2</vrkedl:denominator></vrkedl:speed><vrkedl:audioselection>"
                  "<vrkedl:canal>3</vrkedl:canal></vrkedl:audioselection><vrkedl:effect type=\"freeze\">"
                  "<vrkedl:start>3</vrkedl:start></vrkedl:effect><vrkedl:marker><vrkedl:insertion>4</vrkedl:insertion>"
                  "</vrkedl:marker><vrkedl:event type=\"gpi\"><vrkedl:parameters><vrkedl:key>a</vrkedl:key><vrkedl:array>" +
                  Values("array") +
                  "</vrkedl:array></vrkedl:parameters></vrkedl:event><vrkedl:selectedcamera>c1</vrkedl:selectedcamera>"
                  "</vrkedl:element><vrkedl:transitioneffect type=\"dip_to_color\" binding=\"closing\">"
                  "</vrkedl:transitioneffect><vrkedl:group><vrkedl:guid>g</vrkedl:guid><vrkedl:marker>"
                  "<vrkedl:insertion>1</vrkedl:insertion></vrkedl:marker><vrkedl:loop iteration=\"2\">"
                  "<vrkedl:editreference ref=\"e2\"><vrkedl:startmode type=\"gpi\"><vrkedl:gpi>1</vrkedl:gpi>"
                  "</vrkedl:startmode></vrkedl:editreference><vrkedl:commentary><vrkedl:content>c</vrkedl:content>"
                  "</vrkedl:commentary><vrkedl:group><vrkedl:element><vrkedl:media ref=\"m1\"></vrkedl:media>"
                  "</vrkedl:element></vrkedl:group></vrkedl:loop><vrkedl:description>d</vrkedl:description></vrkedl:group>"
                  "<vrkedl:trackeffect type=\"logo\"></vrkedl:trackeffect></vrkedl:track></vrkedl:edit></vrkedl:edl>";
  return x;
}

// Exclusive canonical form: the writer declares every namespace of its table
// on the root, the fixture only those it uses.
std::string Canonical(TempDir& dir, const std::string& name, const std::string& xml) {
  const auto path = dir.WriteFile(name, xml);
  // Both sides of a comparison must pass through here, since the raw texts may differ in unused
  // prefixes and attribute order without differing in content. A failed run is recorded as a
  // non-fatal failure and the output is still returned, so the caller's comparison runs as well.
  const auto r = RunCommand({"xmllint", "--exc-c14n", path.string()});
  EXPECT_TRUE(r.Ok()) << r.err;
  return r.out;
}

// Gives an empty string when xmllint accepts the whole list and its error text otherwise, so a
// caller that compares with "" gets the validator's messages printed on failure. File names come
// from the position in the list, v0.xml, v1.xml and so on, and one run checks them together.
std::string ValidationErrors(TempDir& dir, const std::vector<std::string>& docs) {
  std::vector<std::string> argv = {"xmllint", "--noout", "--schema", kSchema};
  for (size_t i = 0; i < docs.size(); ++i) argv.push_back(dir.WriteFile("v" + std::to_string(i) + ".xml", docs[i]).string());
  const auto r = RunCommand(argv);
  return r.Ok() ? "" : r.err;
}

// The round trip alone would not notice a reader and writer that agree on a wrong selector, so the
// test also walks down the object tree and checks selectors, sizes and converted values one by
// one.
TEST(JobEdl, FullDocumentReadsWritesBackAndValidates) {
  Context ctx;
  job::_vrkedl__edl edl;
  ASSERT_EQ(ctx.Read(FullEdl(), &edl, job::soap_read__vrkedl__edl), SOAP_OK);
  const std::string out = ctx.Write(&edl, job::soap_write__vrkedl__edl);
  TempDir dir;
  EXPECT_EQ(Canonical(dir, "out.xml", out), Canonical(dir, "in.xml", FullEdl()));
  EXPECT_EQ(ValidationErrors(dir, {out}), "");

  // Sizes and pointers that guard a later access use ASSERT and not EXPECT: carrying on after a
  // failure would index past the end or follow a null pointer.
  ASSERT_EQ(edl.edit.size(), 1u);
  const auto& edit = *edl.edit[0];
  ASSERT_NE(edit.type, nullptr);
  EXPECT_EQ(*edit.type, job::vrkedl__edit_type__timeline);
  const auto& pairs = edit.editinfo->metadata->__dict_sequence;
  ASSERT_EQ(pairs.size(), 25u);
  for (size_t i = 0; i < pairs.size(); ++i) EXPECT_EQ(pairs[i].__union_dict, int(i + 1)) << pairs[i].key;
  EXPECT_EQ(pairs[6].union_dict.real, 0.5);
  EXPECT_EQ(pairs[15].union_dict.videosystem, job::vrktyp__VideoEncodingSystem__ntsc);
  // The name swap_and_mute_right arrives as code 10. This member is held through a pointer,
  // whereas real, videosystem and datetime sit directly in the union.
  EXPECT_EQ(*pairs[23].union_dict.stereomixmode, 10);
  // 2024-01-02T03:04:05Z in seconds since 1970: 1704153600 for midnight UTC of that day, plus
  // 3*3600 + 4*60 + 5 = 11045.
  EXPECT_EQ(pairs[4].union_dict.datetime, 1704164645);
  ASSERT_EQ(edit.track.size(), 1u);
  const auto& track = *edit.track[0];
  // The element, the transitioneffect and the group count as items. The closing trackeffect goes
  // into a list of its own and trackinfo into its own member, so neither adds to the size.
  ASSERT_EQ(track.__size_track, 3);
  EXPECT_EQ(track.__union_track[0].__union_track, SOAP_UNION_job__vrkedl__union_track_element);
  EXPECT_EQ(track.__union_track[1].__union_track, SOAP_UNION_job__vrkedl__union_track_transitioneffect);
  EXPECT_EQ(track.__union_track[2].__union_track, SOAP_UNION_job__vrkedl__union_track_group);
  const auto* group = track.__union_track[2].union_track.group;
  // The guid and the description are not items of the group, which leaves the marker at index 0
  // and the loop at index 1.
  ASSERT_EQ(group->__size_group, 2);
  ASSERT_EQ(group->__union_group[1].__union_group, SOAP_UNION_job__vrkedl__union_group_loop);
  const auto* loop = group->__union_group[1].union_group.loop;
  // The loop holds an editreference, a commentary and the inner group, so the nested group is
  // found at index 2.
  ASSERT_EQ(loop->__size_looptype, 3);
  EXPECT_EQ(loop->__union_looptype[2].__union_looptype, SOAP_UNION_job__vrkedl__union_looptype_group);
  const auto* media = track.__union_track[0].union_track.element->media;
  // Five child elements fold into two entries: both mediaitems with the audiolayout after them
  // make the first, and the virtualmediaitem with its log makes the second.
  ASSERT_EQ(media->__media_sequence.size(), 2u);
  EXPECT_EQ(media->__media_sequence[0].__union_media, SOAP_UNION_job__vrkedl__union_media_mediaitem);
  EXPECT_EQ(media->__media_sequence[0].union_media.mediaitem->size(), 2u);
  EXPECT_NE(media->__media_sequence[0].audiolayout, nullptr);
  EXPECT_EQ(media->__media_sequence[1].__union_media, SOAP_UNION_job__vrkedl__union_media_virtualmediaitem);
  EXPECT_EQ(media->__media_sequence[1].log.size(), 1u);

  // The same document under the upper-case namespace path reads into the
  // same objects, so it writes the same text.
  Context upper;
  job::_vrkedl__edl again;
  ASSERT_EQ(upper.Read(FullEdl("http://www.vrksystems.example/VRK_EDL"), &again, job::soap_read__vrkedl__edl), SOAP_OK);
  // out was written from the other spelling of the namespace, so equality also shows that the
  // writer emits one fixed namespace whichever spelling was read.
  EXPECT_EQ(upper.Write(&again, job::soap_write__vrkedl__edl), out);
}

// The items of a track form one ordered sequence, while trackeffect elements are gathered into a
// separate list. Mixing them in the input must not disturb the items: element, effect, transition,
// effect, element reads as selectors 1, 7, 1 and two effects.
TEST(JobEdl, TrackItemsKeepOrderAndEffectsFollowThem) {
  const std::string element = "<vrkedl:element><vrkedl:media ref=\"m\"/></vrkedl:element>";
  const std::string marker = "<vrkedl:marker><vrkedl:insertion>1</vrkedl:insertion></vrkedl:marker>";
  const std::string transition = "<vrkedl:transitioneffect type=\"video_mix\"/>";
  const std::string effect = "<vrkedl:trackeffect type=\"grey\"/>";
  struct Case {
    std::string items;
    // Expected selectors in document order: element 1, editreference 2, commentary 3, group 4,
    // marker 5, loop 6, transitioneffect 7.
    std::vector<int> selectors;
    size_t effects;
  } cases[] = {
      {element + marker + element, {1, 5, 1}, 0},
      {element + transition + element, {1, 7, 1}, 0},
      {element + effect + transition + effect + element, {1, 7, 1}, 2},
      {"<vrkedl:editreference ref=\"e\"/><vrkedl:commentary><vrkedl:content>c</vrkedl:content></vrkedl:commentary>"
       "<vrkedl:loop/><vrkedl:group/>",
       {2, 3, 6, 4},
       0},
  };
  for (const auto& c : cases) {
    Context ctx;
    job::_vrkedl__track track;
    const std::string xml = "<vrkedl:track" + kEdlNsDecls + "><vrkedl:trackinfo/>" + c.items + "</vrkedl:track>";
    ASSERT_EQ(ctx.Read(xml, &track, job::soap_read__vrkedl__track), SOAP_OK) << c.items;
    std::vector<int> got;
    // The items are a bare array with its length in __size_track, not a vector, so the selectors
    // are copied out first and compared in one step.
    for (int i = 0; i < track.__size_track; ++i) got.push_back(track.__union_track[i].__union_track);
    EXPECT_EQ(got, c.selectors) << c.items;
    EXPECT_EQ(track.trackeffect.size(), c.effects);
    const std::string out = ctx.Write(&track, job::soap_write__vrkedl__track);
    TempDir dir;
    EXPECT_EQ(ValidationErrors(dir, {out}), "") << out;
    if (c.effects) {
      // The case with effects ends in an element, so the last closing element tag marks the end of
      // the items. If even the first trackeffect lies behind it, the others do too.
      const auto lastItem = out.rfind("</vrkedl:element>");
      EXPECT_LT(lastItem, out.find("<vrkedl:trackeffect")) << out;
    }
  }
}

// Each case is read lax, written back, and read once more in strict mode. An attribute given as an
// empty string counts as not set: with iteration="" the written tag has no iteration, and strict
// mode accepts the input as well.
TEST(JobEdl, EditAttributesDefaultsAndOccurrence) {
  const std::string track = "<vrkedl:track><vrkedl:trackinfo/></vrkedl:track>";
  struct Case {
    std::string attrs;
    std::string track;
    std::string startTag;  // as written
    // Result of the strict read only; the lax read has to succeed for each case.
    int strict;
  } cases[] = {
      {"", track, "<vrkedl:edit readonly=\"no\">", SOAP_OK},
      {" readonly=\"yes\" iteration=\"\"", track, "<vrkedl:edit readonly=\"yes\">", SOAP_OK},
      {" iteration=\"3\" type=\"playlist\" id=\"x\"", track,
       "<vrkedl:edit id=\"x\" type=\"playlist\" readonly=\"no\" iteration=\"3\">", SOAP_OK},
      // No track: kept lax, an occurrence error strict.
      {"", "", "<vrkedl:edit readonly=\"no\">", SOAP_OCCURS},
  };
  for (const auto& c : cases) {
    // Children out of table order.
    const std::string xml = "<vrkedl:edit" + kEdlNsDecls + c.attrs + "><vrkedl:duration>1</vrkedl:duration>" + c.track +
                            "<vrkedl:editinfo/><vrkedl:reftimecode>t</vrkedl:reftimecode></vrkedl:edit>";
    Context ctx;
    job::_vrkedl__edit edit;
    ASSERT_EQ(ctx.Read(xml, &edit, job::soap_read__vrkedl__edit), SOAP_OK) << xml;
    const std::string out = ctx.Write(&edit, job::soap_write__vrkedl__edit);
    // The pattern also matches the beginning of "<vrkedl:editinfo", but the root comes first in
    // the output, so the first hit is the edit itself.
    const auto at = out.find("<vrkedl:edit");
    ASSERT_NE(at, std::string::npos) << out;
    // Cuts from the opening bracket through the next '>'. The + 1 keeps that closing bracket,
    // which c.startTag includes.
    const std::string written = out.substr(at, out.find('>', at) + 1 - at);
    // The writer adds the namespace declarations to the root's start tag.
    EXPECT_EQ(std::regex_replace(written, std::regex(" xmlns:[^ >]+"), ""), c.startTag);
    // The input gave duration, track, editinfo, reftimecode. The objects do not remember that
    // order, so the writer puts editinfo and reftimecode ahead of duration.
    EXPECT_NE(out.find("</vrkedl:editinfo><vrkedl:reftimecode>t</vrkedl:reftimecode><vrkedl:duration>1"),
              std::string::npos)
        << out;
    Context strict(true);
    job::_vrkedl__edit s;
    EXPECT_EQ(strict.Read(xml, &s, job::soap_read__vrkedl__edit), c.strict) << xml;
  }
  // Nothing is read into this object. Construction alone must set readonly to no, and the writer
  // must emit an editinfo although none was filled in.
  job::_vrkedl__edit fresh;
  EXPECT_EQ(fresh.readonly, job::vrkedl__edit_readonly__no);
  Context ctx;
  EXPECT_NE(ctx.Write(&fresh, job::soap_write__vrkedl__edit).find("<vrkedl:editinfo"), std::string::npos);
}

// A pair takes one key and one value in either order, and a key that arrives when the pair already
// has one starts the next pair. A pair left without a value keeps selector 0 in lax mode; strict
// mode refuses the input. So key a, key b, string gives {a, 0} and {b, 9}.
TEST(JobEdl, DictionaryPairRules) {
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::pair<std::string, int>> pairs;  // key, selector
    bool strictOk;
  } cases[] = {
      {"key value key value", "<vrkedl:key>a</vrkedl:key><vrkedl:integer>1</vrkedl:integer><vrkedl:key>b</vrkedl:key><vrkedl:true/>",
       {{"a", 8}, {"b", 10}}, true},
      {"value key", "<vrkedl:integer>1</vrkedl:integer><vrkedl:key>a</vrkedl:key>", {{"a", 8}}, true},
      {"key key value", "<vrkedl:key>a</vrkedl:key><vrkedl:key>b</vrkedl:key><vrkedl:string>s</vrkedl:string>",
       {{"a", 0}, {"b", 9}}, false},
      {"unknown value element skipped, later pairs read",
       "<vrkedl:key>a</vrkedl:key><vrkedl:float>1</vrkedl:float><vrkedl:key>b</vrkedl:key><vrkedl:real>2</vrkedl:real>",
       {{"a", 0}, {"b", 7}}, false},
  };
  for (const auto& c : cases) {
    const std::string xml = "<vrkedl:dict" + kEdlNsDecls + ">" + c.content + "</vrkedl:dict>";
    Context ctx;
    job::vrkedl__dict dict;
    ASSERT_EQ(ctx.Read(xml, &dict, job::soap_read_vrkedl__dict), SOAP_OK) << c.what;
    std::vector<std::pair<std::string, int>> got;
    for (const auto& p : dict.__dict_sequence) got.emplace_back(p.key, p.__union_dict);
    EXPECT_EQ(got, c.pairs) << c.what;
    Context strict(true);
    job::vrkedl__dict s;
    // Only success or failure is compared, because the table does not say which error strict mode
    // reports.
    EXPECT_EQ(strict.Read(xml, &s, job::soap_read_vrkedl__dict) == SOAP_OK, c.strictOk) << c.what;
  }
}

// Names are matched with their case, so PAL and key fail although pal and Key are read in the full
// document. A number may stand in for a name, and only strict mode limits its range: 10 passes in
// both modes, 11 in lax mode alone.
TEST(JobEdl, ValueReadingErrorsAndEnumerationBounds) {
  struct Case {
    std::string value;
    int lax;
    int strict;
  } cases[] = {
      {"<vrkedl:real>abc</vrkedl:real>", SOAP_TYPE, SOAP_TYPE},
      {"<vrkedl:videosystem>PAL</vrkedl:videosystem>", SOAP_TYPE, SOAP_TYPE},
      {"<vrkedl:stereomixmode>swap_and_mute_right</vrkedl:stereomixmode>", SOAP_OK, SOAP_OK},
      {"<vrkedl:stereomixmode>10</vrkedl:stereomixmode>", SOAP_OK, SOAP_OK},
      {"<vrkedl:stereomixmode>11</vrkedl:stereomixmode>", SOAP_OK, SOAP_TYPE},
      {"<vrkedl:fillandkey><vrkedl:fillandkeyguid>g</vrkedl:fillandkeyguid><vrkedl:fillandkeytype>key"
       "</vrkedl:fillandkeytype></vrkedl:fillandkey>",
       SOAP_TYPE, SOAP_TYPE},
  };
  for (const auto& c : cases) {
    const std::string xml = "<vrkedl:array" + kEdlNsDecls + ">" + c.value + "</vrkedl:array>";
    // Each mode gets a new context and a new array, so neither an error nor a value from the lax
    // read can reach the strict one.
    for (bool strictMode : {false, true}) {
      Context ctx(strictMode);
      job::vrkedl__array array;
      EXPECT_EQ(ctx.Read(xml, &array, job::soap_read_vrkedl__array), strictMode ? c.strict : c.lax)
          << c.value << (strictMode ? " strict" : " lax");
    }
  }
  // Code 11 has no name: written back as its number.
  Context ctx;
  job::vrkedl__array array;
  ASSERT_EQ(ctx.Read("<vrkedl:array" + kEdlNsDecls + "><vrkedl:stereomixmode>11</vrkedl:stereomixmode></vrkedl:array>", &array,
                     job::soap_read_vrkedl__array),
            SOAP_OK);
  EXPECT_NE(ctx.Write(&array, job::soap_write_vrkedl__array).find("<vrkedl:stereomixmode>11</vrkedl:stereomixmode>"),
            std::string::npos);
}

TEST(JobEdl, MediaEntriesRegionsAndUserData) {
  Context ctx;
  job::_vrkedl__media media;
  ASSERT_EQ(ctx.Read("<vrkedl:media" + kEdlNsDecls +
                         "><vrkedl:mediaitem version=\"main\"><vrkedl:clip>a</vrkedl:clip></vrkedl:mediaitem>"
                         "<vrkedl:mediaitem version=\"backup\"><vrkedl:clip>b</vrkedl:clip></vrkedl:mediaitem>"
                         "<vrkedl:audiolayout><vrkedl:audiotype/></vrkedl:audiolayout>"
                         "<vrkedl:virtualmediaitem/><vrkedl:virtualmediaitem type=\"whiteclip\"/></vrkedl:media>",
                     &media, job::soap_read__vrkedl__media),
            SOAP_OK);
  // Five elements make three entries: the two consecutive mediaitems share one with the
  // audiolayout that follows, and each virtualmediaitem opens its own.
  ASSERT_EQ(media.__media_sequence.size(), 3u);
  const auto& first = media.__media_sequence[0];
  ASSERT_EQ(first.__union_media, SOAP_UNION_job__vrkedl__union_media_mediaitem);
  ASSERT_EQ(first.union_media.mediaitem->size(), 2u);
  EXPECT_EQ((*first.union_media.mediaitem)[1]->version, job::vrkedl__mediaitem_version__backup);
  EXPECT_NE(first.audiolayout, nullptr);
  EXPECT_EQ(media.__media_sequence[1].__union_media, SOAP_UNION_job__vrkedl__union_media_virtualmediaitem);
  EXPECT_EQ(media.__media_sequence[2].union_media.virtualmediaitem->type, job::vrkedl__virtualmediaitem_type__whiteclip);
  const std::string out = ctx.Write(&media, job::soap_write__vrkedl__media);
  // Defaults of the media item and the audio type are always written.
  EXPECT_NE(out.find("<vrkedl:mediaitem version=\"main\" proxy=\"none\">"), std::string::npos) << out;
  // The audiotype and the first virtualmediaitem had no type attribute in the input, so mono here
  // and blackclip below come from the defaults of the objects.
  EXPECT_NE(out.find("<vrkedl:audiotype type=\"mono\">"), std::string::npos) << out;
  EXPECT_NE(out.find("<vrkedl:virtualmediaitem type=\"blackclip\">"), std::string::npos) << out;
  TempDir dir;
  EXPECT_EQ(ValidationErrors(dir, {out}), "") << out;

  job::_vrkedl__region region;
  ASSERT_EQ(ctx.Read("<vrkedl:region" + kEdlNsDecls +
                         "><vrkedl:tc>1</vrkedl:tc><vrkedl:rectangle x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"
                         "<vrkedl:ellipse x=\"10\" y=\"20\" width=\"30\" height=\"40\"/></vrkedl:region>",
                     &region, job::soap_read__vrkedl__region),
            SOAP_OK);
  // A region holds one shape. The input has two, the first is kept, and the later ellipse is
  // skipped in lax mode, so the writer has nothing left of it.
  ASSERT_EQ(region.__union_region, SOAP_UNION_job__vrkedl__union_region_rectangle);
  EXPECT_EQ(region.union_region.rectangle->height, 4.0);
  EXPECT_EQ(ctx.Write(&region, job::soap_write__vrkedl__region).find("ellipse"), std::string::npos);

  struct UserData {
    std::string content;
    // userdata numbers its choice separately from the dictionary: string is 1 here but 9 in a
    // dictionary pair.
    int selector;
    std::string written;
  } data[] = {
      {"<vrkedl:string>note</vrkedl:string>", 1, "<vrkedl:string>note</vrkedl:string>"},
      {"<vrkedl:base64>AAEC/w==</vrkedl:base64>", 2, "<vrkedl:base64>AAEC/w==</vrkedl:base64>"},
  };
  for (const auto& d : data) {
    job::_vrkedl__userdata ud;
    ASSERT_EQ(ctx.Read("<vrkedl:userdata" + kEdlNsDecls + ">" + d.content + "</vrkedl:userdata>", &ud,
                       job::soap_read__vrkedl__userdata),
              SOAP_OK);
    // The selector has to be right before the union is touched, since it alone tells which member
    // is valid.
    ASSERT_EQ(ud.__union_userdata, d.selector);
    if (d.selector == 2) {
      const auto* b = ud.union_userdata.base64;
      // The text AAEC/w== holds four bytes. The size is asserted first because the next line
      // builds a vector from a bare pointer and a fixed length of 4.
      ASSERT_EQ(b->__size, 4);
      EXPECT_EQ(std::vector<unsigned char>(b->__ptr, b->__ptr + 4), (std::vector<unsigned char>{0, 1, 2, 255}));
    }
    EXPECT_NE(ctx.Write(&ud, job::soap_write__vrkedl__userdata).find(d.written), std::string::npos);
  }
}

// The limit is two transitions. With n = 2 both modes accept the text; with n = 3 lax mode keeps
// all three and strict mode answers SOAP_OCCURS.
TEST(JobEdl, DefaultTransitionsAreBoundedOnlyInStrictMode) {
  const std::string t = "<vrkedl:transitioneffect type=\"audio_mix\"/>";
  for (int n : {2, 3}) {
    std::string xml = "<vrkedl:defaulteffect" + kEdlNsDecls + ">";
    for (int i = 0; i < n; ++i) xml += t;
    xml += "</vrkedl:defaulteffect>";
    Context lax;
    job::_vrkedl__defaulteffect d;
    ASSERT_EQ(lax.Read(xml, &d, job::soap_read__vrkedl__defaulteffect), SOAP_OK);
    EXPECT_EQ(d.transitioneffect.size(), size_t(n));
    Context strict(true);
    job::_vrkedl__defaulteffect s;
    EXPECT_EQ(strict.Read(xml, &s, job::soap_read__vrkedl__defaulteffect), n == 2 ? SOAP_OK : SOAP_OCCURS) << n;
  }
}

// The generated readers call themselves for nested elements, so without a cap the depth of the
// input would become the depth of the stack.
TEST(JobEdl, DeepNestingIsAReadingFaultUnderTheServiceDepthCap) {
  std::string xml = "<vrkedl:dict" + kEdlNsDecls + ">";
  for (int i = 0; i < 10000; ++i) xml += "<vrkedl:dictionary>";
  // The closing tags keep the document well formed, so that depth is what the reader objects to
  // and not a missing end tag.
  for (int i = 0; i < 10000; ++i) xml += "</vrkedl:dictionary>";
  xml += "</vrkedl:dict>";
  Context ctx;
  // Replaces the context's own limit with the default from the service options, and must happen
  // before Read. The 10000 levels above have to stay beyond that default, or the read would no
  // longer end in SOAP_LEVEL.
  ctx.get()->maxlevel = jobsv2::ServiceHostOptions{}.maxXmlDepth;
  job::vrkedl__dict dict;
  EXPECT_EQ(ctx.Read(xml, &dict, job::soap_read_vrkedl__dict), SOAP_LEVEL);
}

// The EDL model's own writer output reads with these classes; what they
// write back reads again into the same canonical text, and the model reads it with the
// same edits (the required elements the model leaves out, such as an empty
// editinfo, are then present). values.xml is left out: its profile holds
// literal XML whose prefix the model declares on the root, and literal XML
// is kept as text without the declarations of its ancestors.
TEST(JobEdl, DocumentsOfTheEdlModelRead) {
  // Counts the documents that were really checked, so a directory that is empty or holds only
  // values.xml fails at the end instead of passing with no work done.
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(QVN_EDL_GOLDEN_DIR)) {
    if (entry.path().filename() == "values.xml") continue;
    ++seen;
    const std::string text = qvn::testsupport::ReadFile(entry.path());
    Context ctx;
    job::_vrkedl__edl edl;
    ASSERT_EQ(ctx.Read(text, &edl, job::soap_read__vrkedl__edl), SOAP_OK) << entry.path();
    const std::string out = ctx.Write(&edl, job::soap_write__vrkedl__edl);
    // A second context and object, so that nothing kept from the first read can hide a value the
    // writer left out.
    Context second;
    job::_vrkedl__edl again;
    ASSERT_EQ(second.Read(out, &again, job::soap_read__vrkedl__edl), SOAP_OK) << out;
    TempDir dir;
    // Compared with the first written text and not with the model's file, because that first write
    // may add required elements the file lacks. From then on the text has to stay the same.
    EXPECT_EQ(Canonical(dir, "again.xml", second.Write(&again, job::soap_write__vrkedl__edl)),
              Canonical(dir, "out.xml", out));
    const auto model = EDL::parse(text.data(), unsigned(text.size()), false);
    std::unique_ptr<EDL> reread;
    // reread is declared outside because the macro puts its statement in a block of its own, and a
    // variable declared there would be gone afterwards.
    ASSERT_NO_THROW(reread = EDL::parse(out.data(), unsigned(out.size()), false)) << out;
    // Three edit counts must agree: the model's reading of its own file, its reading of the
    // rewritten text, and the generated classes' reading of the file.
    ASSERT_EQ(reread->edits.size(), model->edits.size()) << entry.path();
    ASSERT_EQ(edl.edit.size(), model->edits.size()) << entry.path();
  }
  EXPECT_GT(seen, 0) << "no model documents in " << QVN_EDL_GOLDEN_DIR;
}

}  // namespace
