// What the unit's writers produce validates against the project's schemas
// (xmllint), and a value outside a table does not.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "services/generated/job/tests/EnumRows.h"
#include "services/generated/job/tests/JobFixture.h"
#include "testsupport/testsupport.h"

namespace {

using jobtest::Context;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

// QVN_SOAP_SCHEMA_DIR has to be defined by the build as a string. RootSchema joins it with a
// schema's file name to form the include path.
const std::string kSchemaDir = QVN_SOAP_SCHEMA_DIR;

// Without a colon, find returns npos and npos + 1 wraps to 0, so the whole name comes back.
// "vrktyp:ClipName" gives "ClipName".
std::string LocalName(const std::string& qname) { return qname.substr(qname.find(':') + 1); }
std::string Prefix(const std::string& qname) { return qname.substr(0, qname.find(':')); }

// The schemas declare types only; a document needs a global element for its
// root. These test schemas add one per type, named like the type, in the
// type's own namespace, around the project's schema file.
std::string RootSchema(const std::string& prefix, const std::string& ns, const std::string& file,
                       const std::vector<std::string>& types) {
  // xs:include needs the included schema to share the target namespace, so ns must be the one the
  // project file declares. The same ns is bound to the prefix so that the type references below
  // resolve.
  std::string xsd = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:" + prefix + "=\"" + ns +
                    "\" targetNamespace=\"" + ns + "\" elementFormDefault=\"unqualified\">\n<xs:include schemaLocation=\"" +
                    (std::filesystem::path(kSchemaDir) / file).string() + "\"/>\n";
  // With prefix "vrktyp", "ClipName" becomes an element ClipName of type vrktyp:ClipName. A name
  // listed twice would declare the same global element twice, which XML Schema forbids, so types
  // must hold no duplicates.
  for (const auto& t : types) xsd += "<xs:element name=\"" + t + "\" type=\"" + prefix + ":" + t + "\"/>\n";
  return xsd + "</xs:schema>\n";
}

// Collects documents by namespace prefix and validates them together. The constructor writes one
// root schema per prefix, Add stores documents beside them in the temporary directory, and Check
// hands both to xmllint.
class Validator {
 public:
  Validator() {
    // Type names that need a root element, keyed by the prefix of their namespace.
    std::map<std::string, std::vector<std::string>> roots;
    // The enumerations come from the shared rows, so a new row gets its root element here without
    // further work.
    for (const auto& row : jobtest::Rows()) roots[Prefix(row.xmlName)].push_back(LocalName(row.xmlName));
    // Types that are written by the tests below but are not enumeration rows have to be listed by
    // hand. A document whose root is not declared fails validation whatever its content.
    for (const char* t : {"Dictionary", "FieldsToMap", "Enums", "Enum", "DTC", "AudioChannelsMap", "VrkEnum",
                          "ClipName", "UmID", "TimecodeStr", "SerialNumber", "ClipNb"})
      roots["vrktyp"].push_back(t);
    for (const char* t : {"Referencings", "AdobeReferencing", "AvidWebServicesReferencing", "VrkEDLReferencing",
                          "FinalCutProReferencing", "TolvoReferencing", "PathMappingTable", "CheckIn", "EDLTargetPath"})
      roots["ns2"].push_back(t);
    // vrkmeta declares its own global elements (Vrk_Metadatas and others).
    for (const char* t : {"LogsType", "KeywordsType", "UserFieldsType", "UserFieldsDescriptionType", "BinsType",
                          "ProfileType", "HeaderType", "PublishedGroupsType"})
      roots["vrkmeta"].push_back(t);
    // Ties a prefix to its namespace and project schema. The prefix doubles as the key that Add
    // and Check use, so it must equal the one the writers put on their root elements.
    const struct {
      const char* prefix;
      const char* ns;
      const char* file;
    } schemas[] = {
        {"vrktyp", "http://www.vrksystems.example/XMLSchema/Types/", "vrktyp.xsd"},
        {"entities", "http://www.vrksystems.example/XMLSchema/Entities/", "entities.xsd"},
        {"ns2", "http://www.vrksystems.example/XMLSchema/Referencing/", "referencing.xsd"},
        {"vrkmeta", "http://www.vrksystems.example/XMLSchema/Metadatas/", "vrkmeta.xsd"},
    };
    // A prefix without listed types still gets a schema, since roots[] creates an empty list for
    // it; that schema then holds just the include.
    for (const auto& s : schemas)
      schemas_[s.prefix] =
          dir_.WriteFile(std::string(s.prefix) + ".xsd", RootSchema(s.prefix, s.ns, s.file, roots[s.prefix]));
  }

  // Adds a written document to the files checked against the schema of its
  // root's prefix.
  void Add(const std::string& prefix, const std::string& xml) {
    // The counter is shared by all prefixes, so names run doc0.xml, doc1.xml and so on, and no
    // document overwrites another in the common directory.
    files_[prefix].push_back(dir_.WriteFile("doc" + std::to_string(count_++) + ".xml", xml).string());
  }

  // Runs xmllint on every added file; returns its errors, empty when valid.
  std::string Check() const {
    std::string errors;
    for (const auto& [prefix, files] : files_) {
      // at() throws std::out_of_range for a prefix the constructor has no schema for, so a
      // mistyped prefix ends the test instead of passing unchecked.
      std::vector<std::string> argv = {"xmllint", "--noout", "--schema", schemas_.at(prefix).string()};
      // One xmllint run takes all documents of a prefix. The enumeration test adds one document
      // per code, and a process for each would be slow.
      argv.insert(argv.end(), files.begin(), files.end());
      const auto r = RunCommand(argv);
      // The exit status decides, not the error stream: xmllint also reports there that a file
      // validates. Putting the status into the text keeps the result non-empty even if a failed
      // run printed nothing.
      if (!r.Ok()) errors += "status " + std::to_string(r.status) + ": " + r.err;
    }
    return errors;
  }

 private:
  TempDir dir_;
  std::map<std::string, std::filesystem::path> schemas_;
  // Paths of the added documents by prefix. A prefix without documents has no entry, so Check
  // starts no process for it.
  std::map<std::string, std::vector<std::string>> files_;
  int count_ = 0;
};

// Walks the complete code table of each enumeration, so a name that the writer and the schema
// spell differently shows up as an xmllint error.
TEST(JobSchemaValidation, EveryEnumerationNameWrittenValidates) {
  Validator v;
  for (const auto& row : jobtest::Rows()) {
    for (const auto& [code, name] : row.table) {
      // A new Context per document keeps the state of one write out of the next.
      Context ctx;
      v.Add(Prefix(row.xmlName), row.writeElement(ctx, code));
    }
  }
  // Checking once after the loops lets a single failure list the errors of several documents.
  EXPECT_EQ(v.Check(), "");
}

TEST(JobSchemaValidation, ClassesAndSimpleTypesWrittenValidate) {
  Validator v;
  Context ctx;
  job::vrktyp__Dictionary dict;
  // soap_default gives the members their defaults before the test fills in some of them; what the
  // test leaves alone is written in that state.
  dict.soap_default(ctx.get());
  dict.Item.resize(2);
  dict.Item[0].Key = "a";
  // The less-than sign must leave the writer escaped; written raw it would make the document
  // ill-formed and xmllint would reject it.
  dict.Item[0].Value = "1 < 2";
  // Repeats the key of the first item and leaves Value unset: neither a duplicate key nor a
  // missing value may break validity.
  dict.Item[1].Key = "a";
  v.Add("vrktyp", ctx.Write(&dict, job::soap_write_vrktyp__Dictionary));

  job::vrktyp__FieldsToMap fields;
  fields.soap_default(ctx.get());
  fields.FieldToMap.resize(1);
  fields.FieldToMap[0].name = "Tape";
  // __item is the element's text next to its name attribute. The ampersand tests escaping in that
  // position.
  fields.FieldToMap[0].__item = "A & B";
  v.Add("vrktyp", ctx.Write(&fields, job::soap_write_vrktyp__FieldsToMap));

  job::vrktyp__Enum e;
  e.soap_default(ctx.get());
  e.name = "Codec";
  std::string cls = "VideoCodec";
  // An optional member is a pointer, and here it points at a local string, so cls has to live
  // until the Write below.
  e.className = &cls;
  e.Value = {"DV", "IMX 50"};
  v.Add("vrktyp", ctx.Write(&e, job::soap_write_vrktyp__Enum));

  job::vrktyp__Enums enums;
  enums.soap_default(ctx.get());
  // Two sibling elements, the second in a namespace of its own. The document must still validate
  // with them as the content of Enum.
  char literal[] = "<Value>x</Value><Other xmlns=\"urn:o\">y</Other>";
  enums.Enum.push_back(literal);
  v.Add("vrktyp", ctx.Write(&enums, job::soap_write_vrktyp__Enums));

  job::vrktyp__DTC dtc;
  dtc.soap_default(ctx.get());
  dtc.__item = "10:00:00:00";
  v.Add("vrktyp", ctx.Write(&dtc, job::soap_write_vrktyp__DTC));

  job::vrktyp__AudioChannelsMap map;
  // Nothing is filled in, so this checks that a map in its default state is valid too.
  map.soap_default(ctx.get());
  v.Add("vrktyp", ctx.Write(&map, job::soap_write_vrktyp__AudioChannelsMap));

  job::vrktyp__VrkEnum text;
  text.soap_default(ctx.get());
  text.__item = "t";
  v.Add("vrktyp", ctx.Write(&text, job::soap_write_vrktyp__VrkEnum));

  // Exactly at the limit of 24 characters but 27 bytes long, because three letters take two bytes.
  // A limit counted in bytes would refuse it.
  const std::string clip = "Sc\xC3\xA8ne \xC3\xA0 No\xC3\xABl 12345678901";  // 24 characters
  v.Add("vrktyp", ctx.Write(&clip, job::soap_write_vrktyp__ClipName));
  const std::string umid = "ABCDEFGH";
  v.Add("vrktyp", ctx.Write(&umid, job::soap_write_vrktyp__UmID));
  const std::string tc = "10:00:00:00";
  v.Add("vrktyp", ctx.Write(&tc, job::soap_write_vrktyp__TimecodeStr));
  // The highest serial number the schema takes; the refusal test below uses 655351.
  const job::vrktyp__SerialNumber serial = 655350;
  v.Add("vrktyp", ctx.Write(&serial, job::soap_write_vrktyp__SerialNumber));
  const job::vrktyp__ClipNb nb = -3;
  v.Add("vrktyp", ctx.Write(&nb, job::soap_write_vrktyp__ClipNb));
  EXPECT_EQ(v.Check(), "");
}

TEST(JobSchemaValidation, ReferencingKindsWrittenValidate) {
  // The leading space matters, as the string is placed directly behind an element name.
  const std::string ns = jobtest::kNs + " xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\"";
  Context ctx;
  job::ns2__Referencings list;
  // Reading a document is the short way to build a list of mixed kinds: five entries choose a
  // derived type by xsi:type and the last one is the plain base type. A failed read stops the
  // test, since the rest depends on the list.
  ASSERT_EQ(ctx.Read("<ns2:Referencings" + ns +
                         "><Referencing xsi:type=\"ns2:TolvoReferencing\" failureMode=\"ContinueOnError\">"
                         "<MasterID>m</MasterID><CheckIn generation=\"Activate\" host=\"h\" minFieldsBeforeInsert=\"3\"/>"
                         "</Referencing><Referencing xsi:type=\"ns2:FinalCutProReferencing\" xmlType=\"x\">"
                         "<EDLTargetPath filenameCollisionPolicy=\"Overwrite\" path=\"/e\"/><FieldsToMap><FieldToMap "
                         "name=\"n\">v</FieldToMap></FieldsToMap><PathMappingTable><PathMapping unc=\"u\" unix=\"x\"/>"
                         "</PathMappingTable></Referencing><Referencing xsi:type=\"ns2:AdobeReferencing\"><XMP/>"
                         "<EDLTargetPath/></Referencing><Referencing xsi:type=\"ns2:VrkEDLReferencing\"><EDLTargetPath/>"
                         "</Referencing><Referencing xsi:type=\"ns2:AvidWebServicesReferencing\" "
                         "masterMobIDGeneration=\"Random\"><CheckIn/></Referencing><Referencing referencingMode=\"After\"/>"
                         "</ns2:Referencings>",
                     &list, job::soap_read_ns2__Referencings),
            SOAP_OK);
  // Guards the check below: a list that lost entries while being read could still validate.
  ASSERT_EQ(list.Referencing.size(), 6u);
  Validator v;
  // The schema judges an entry's content by its xsi:type, so the writer has to put out the right
  // one for each derived entry.
  v.Add("ns2", ctx.Write(&list, job::soap_write_ns2__Referencings));
  // Null required members come out as empty elements, which the schema allows.
  job::ns2__FinalCutProReferencing blank;
  blank.soap_default(ctx.get());
  v.Add("ns2", ctx.Write(&blank, job::soap_write_ns2__FinalCutProReferencing));
  EXPECT_EQ(v.Check(), "");
}

TEST(JobSchemaValidation, ClipMetadataWrittenValidates) {
  const std::string ns = jobtest::kNs + " xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\"";
  // Declared before the objects read through it, so it outlives them; gSOAP ties memory it
  // allocates while reading to its context.
  Context ctx;
  // gSOAP spells an underscore in an XML name as _USCORE, so this is the element
  // vrkmeta:Vrk_Metadatas.
  job::_vrkmeta__Vrk_USCOREMetadatas doc;
  ASSERT_EQ(
      ctx.Read("<vrkmeta:Vrk_Metadatas" + ns +
                   " Version=\"1\"><vrkmeta:General_Infos><vrkmeta:File_Format_HiRes>13</vrkmeta:File_Format_HiRes>"
                   "<vrkmeta:Tarro_File_Infos><vrkmeta:Ovx_TC_System>4</vrkmeta:Ovx_TC_System><vrkmeta:Ovx_Audio_Channels>"
                   "<vrkmeta:Ovx_Audio_Channel>0</vrkmeta:Ovx_Audio_Channel></vrkmeta:Ovx_Audio_Channels>"
                   "<vrkmeta:Ovx_Video_Aspect_Ratio>2</vrkmeta:Ovx_Video_Aspect_Ratio></vrkmeta:Tarro_File_Infos>"
                   "<vrkmeta:Tarro_Session_Infos><vrkmeta:Session_Name>Final</vrkmeta:Session_Name></vrkmeta:Tarro_Session_Infos>"
                   "</vrkmeta:General_Infos><vrkmeta:Clips_Infos><vrkmeta:Clip UmID=\"u\"><vrkmeta:Tarro_Clip_Infos>"
                   "<vrkmeta:Ovx_UmID>ABCDEFGH</vrkmeta:Ovx_UmID><vrkmeta:Ovx_ClipName>Clip</vrkmeta:Ovx_ClipName>"
                   "<vrkmeta:Ovx_Short_IN_Primary_TC>1</vrkmeta:Ovx_Short_IN_Primary_TC></vrkmeta:Tarro_Clip_Infos>"
                   "<vrkmeta:Other_Clip_Infos><o:X xmlns:o=\"urn:o\">y</o:X></vrkmeta:Other_Clip_Infos></vrkmeta:Clip>"
                   "</vrkmeta:Clips_Infos></vrkmeta:Vrk_Metadatas>",
               &doc, job::soap_read__vrkmeta__Vrk_USCOREMetadatas),
      SOAP_OK);
  Validator v;
  v.Add("vrkmeta", ctx.Write(&doc, job::soap_write__vrkmeta__Vrk_USCOREMetadatas));
  job::vrkmeta__LogsType logs;
  // The UserField has a Values child followed by text, and both have to come through reading and
  // writing in the order the schema expects.
  ASSERT_EQ(ctx.Read("<vrkmeta:LogsType" + ns +
                         "><vrkmeta:Log GUID=\"g\"><vrkmeta:TC>10:00:00:00</vrkmeta:TC><vrkmeta:Keywords><vrkmeta:Keyword "
                         "Type=\"Participant\">p</vrkmeta:Keyword></vrkmeta:Keywords><vrkmeta:AssociatedClips>"
                         "<vrkmeta:AssociatedClip UmID=\"u\"/></vrkmeta:AssociatedClips><vrkmeta:UserFields><vrkmeta:UserField "
                         "Header=\"h\" Type=\"COMBO\" Description=\"d\"><vrkmeta:Values><vrkmeta:Value>a</vrkmeta:Value>"
                         "</vrkmeta:Values>text</vrkmeta:UserField></vrkmeta:UserFields></vrkmeta:Log></vrkmeta:LogsType>",
                     &logs, job::soap_read_vrkmeta__LogsType),
            SOAP_OK);
  v.Add("vrkmeta", ctx.Write(&logs, job::soap_write_vrkmeta__LogsType));
  EXPECT_EQ(v.Check(), "");
}

TEST(JobSchemaValidation, ValuesOutsideTheSchemaAreRefused) {
  // What the lenient writers allow is not what the schema allows: each of
  // these documents must fail on its own.
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    std::string (*write)(Context&);
  } cases[] = {
      {"unnamed enumeration code",
       [](Context& c) {
         // The cast forces a code that has no name in the enumeration. Nothing stops it before the
         // schema does.
         const auto v = static_cast<job::vrktyp__FilenameCollisionPolicy>(7);
         return c.Write(&v, job::soap_write_vrktyp__FilenameCollisionPolicy);
       }},
      {"unnamed numeric code",
       [](Context& c) {
         const auto v = static_cast<job::vrktyp__NbVideos>(5);
         return c.Write(&v, job::soap_write_vrktyp__NbVideos);
       }},
      {"clip name of 25 characters",
       [](Context& c) {
         // One character over the limit of 24, the counterpart of the 24-character name that
         // validates above.
         const std::string v(25, 'x');
         return c.Write(&v, job::soap_write_vrktyp__ClipName);
       }},
      {"document without clips (its empty Clips_Infos)",
       [](Context& c) {
         job::_vrkmeta__Vrk_USCOREMetadatas v;
         v.soap_default(c.get());
         return c.Write(&v, job::soap_write__vrkmeta__Vrk_USCOREMetadatas);
       }},
      {"serial number over the bound",
       [](Context& c) {
         const job::vrktyp__SerialNumber v = 655351;
         return c.Write(&v, job::soap_write_vrktyp__SerialNumber);
       }},
  };
  for (const auto& c : cases) {
    // With a Validator shared by the cases, one bad document would make Check non-empty for the
    // others as well.
    Validator v;
    Context ctx;
    const std::string xml = c.write(ctx);
    // Chooses the schema by the prefix found in the text. A case from another namespace needs a
    // branch of its own, because a root unknown to vrktyp would fail too and hide whether its
    // value was refused.
    v.Add(xml.find("<vrkmeta:") != std::string::npos ? "vrkmeta" : "vrktyp", xml);
    EXPECT_NE(v.Check(), "") << c.what;
  }
}

}  // namespace
