// Request elements that name files besides the media: side files, metadata
// files, graphical sources, an edit's media and the media paths of the
// management jobs. A
// path outside the data root's drives and the mapped shares is refused at
// the door with the element it came in, and nothing is read from or written
// to the place it named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

TEST_F(E2eCase, EveryFileARequestNamesOutsideTheRootsIsRefused) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const std::string src = Windows(source);
  const fs::path outside = program.Scratch().Path() / "outside";
  // Files a reader would take, had the path been let through.
  fs::create_directories(outside / "in");
  for (const char* name : {"in.mxf", "in.xml", "in.tga", "in.wav", "in.png"})
    fs::copy_file(source, outside / "in" / name, fs::copy_options::overwrite_existing);
  {
    std::ofstream(program.Root() / "unc-shares.conf") << "\\\\e2enas\\media = " << (outside / "nas").string() << "\n";
  }
  const std::string in = (outside / "in").string() + "/";
  // Folders that leave the roots, and the same for a file in them.
  const struct {
    const char* name;
    std::string folder;  // ends with its separator
  } bad[] = {
      {"a POSIX folder outside the roots", (outside / "out").string() + "/"},
      {"'..' out of a drive", "C:\\e2e\\..\\..\\..\\outside\\out\\"},
      {"'..' out of a share", "\\\\e2enas\\media\\..\\..\\out\\"},
      {"an unknown share", "\\\\nowhere\\out\\"},
  };
  // The id of the request built last.
  int64_t id = 0;
  const auto next = [&] { return id = NextId(); };
  // A copy into C:\e2e\out, and the same with INNER inside its Dest element.
  const auto copy = [](const std::string& inner = "") {
    std::string xml = Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "copy").xml;
    return xml.insert(xml.size() - std::string("</Dest>").size(), inner);
  };
  const auto transfer = [&](const std::string& sourceXml, const std::string& destXml) {
    return JobEnvelope("Transfer", "qvn:TransferJob", sourceXml + "<Dests>" + destXml + "</Dests>", next());
  };
  const auto media = [&](const std::string& location, const std::string& inner = "") {
    return "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
           Escaped(location) + "\"" + (inner.empty() ? "/>" : ">" + inner + "</Media>") + "</Source>";
  };
  const struct {
    const char* subject;
    // The request naming FOLDER (with a file in it where the element names a file).
    std::function<std::string(const std::string& folder)> request;
  } elements[] = {
      {"MetadataOutputFile/@path",
       [&](const std::string& f) {
         return transfer(media(src),
                         copy("<MetadataOutputFile path=\"" + Escaped(f) + "\" filename=\"side\"/>"));
       }},
      {"MetadataOutputFile/@path",  // a metadata job's side file
       [&](const std::string& f) {
         return JobEnvelope("CreateMetadata", "qvn:CreateMetadataJob",
                            "<Media xsi:type=\"entities:SourceMediaFile\" location=\"" + src +
                                "\"/><MetadataOutputFile path=\"" + Escaped(f) + "\" filename=\"side.vrk.xml\"/>",
                            next());
       }},
      {"SourceMediaFile/MetadataSourcePath",
       [&](const std::string& f) {
         return transfer(media(src, "<Metadata xsi:type=\"entities:MetadataSourceCustom\"><MetadataSourcePath "
                                    "location=\"" + Escaped(f) + "in.xml\"/></Metadata>"),
                         copy());
       }},
      {"SourceMediaFile/location", [&](const std::string& f) { return transfer(media(f + "in.mxf"), copy()); }},
      {"DestFile/@path",
       [&](const std::string& f) {
         return transfer(media(src), Dest::File(f, "MXF_OP1a_XDCAM", "copy").xml);
       }},
      {"SourceGraphicalSequence/Location",
       [&](const std::string& f) {
         return transfer("<Source xsi:type=\"entities:SourceGraphicalSequence\" location=\"" + Escaped(f) +
                             "in.tga\"><Duration>25</Duration></Source>",
                         copy());
       }},
      {"SourceGraphicalSequence/SourceAudio/Location",
       [&](const std::string& f) {
         return transfer("<Source xsi:type=\"entities:SourceGraphicalSequence\" location=\"C:\\e2e\\in\\s.tga\">"
                         "<Duration>25</Duration><Audio location=\"" + Escaped(f) + "in.wav\" use=\"Activate\"/></Source>",
                         copy());
       }},
      {"SourceAudio/Picture/@location",
       [&](const std::string& f) {
         return transfer("<Source xsi:type=\"entities:SourceAudio\" location=\"C:\\e2e\\in\\a.wav\"><Picture location=\"" +
                             Escaped(f) + "in.png\" use=\"Activate\"/></Source>",
                         copy());
       }},
      {"SourceEDL/edl/mediaitem/file",  // a backup would copy it into the destination
       [&](const std::string& f) {
         return transfer("<Source xsi:type=\"entities:SourceEDL\"><vrkedl:edl xmlns:vrkedl=\"http://www.vrksystems.example/"
                         "Vrk_EDL\" version=\"1\"><vrkedl:edit type=\"timeline\"><vrkedl:editinfo><vrkedl:name>cut"
                         "</vrkedl:name></vrkedl:editinfo><vrkedl:track type=\"video\"><vrkedl:element><vrkedl:media>"
                         "<vrkedl:mediaitem><vrkedl:file>" + Escaped(f) + "in.mxf</vrkedl:file></vrkedl:mediaitem>"
                         "</vrkedl:media><vrkedl:insertion>0</vrkedl:insertion><vrkedl:duration>20</vrkedl:duration>"
                         "</vrkedl:element></vrkedl:track></vrkedl:edit></vrkedl:edl><BackupMode>Long</BackupMode>"
                         "</Source>",
                         copy());
       }},
      {"Dest/@path",  // a move's destination folder
       [&](const std::string& f) {
         return JobEnvelope("MoveFile", "qvn:MoveFileJob",
                            "<Source xsi:type=\"entities:SourceMediaFile\" location=\"" + src +
                                "\" isGrowing=\"false\"/><Dest filenameCollisionPolicy=\"Increment\" path=\"" +
                                Escaped(f) + "\" filename=\"src.mxf\"/>",
                            next());
       }},
  };
  for (const auto& e : elements) {
    for (const auto& b : bad) {
      // A source element names a file to read: the files made above for a
      // POSIX path, the same names elsewhere.
      const bool reads = std::string(e.subject).rfind("Source", 0) == 0;
      const std::string folder = reads && b.folder == (outside / "out").string() + "/" ? in : b.folder;
      SCOPED_TRACE(std::string(e.subject) + ", " + b.name + ": " + folder);
      const std::string request = e.request(folder);
      const SoapReply reply = program.PostJob(request);
      EXPECT_TRUE(reply.IsFault()) << reply.body;
      EXPECT_NE(reply.body.find("internalCode='30011'"), std::string::npos) << reply.body;
      EXPECT_NE(reply.body.find("[" + std::string(e.subject) + "] has an invalid value"), std::string::npos)
          << reply.body;
      // Should the job have run after all, it is over before the folders are read.
      if (!reply.IsFault()) (void)WaitForJob(program, id);
    }
  }
  EXPECT_EQ(EntriesBelow(outside / "out"), "");
  EXPECT_EQ(EntriesBelow(outside / "nas"), "");
  EXPECT_FALSE(fs::exists(program.Root() / "outside"));
  EXPECT_EQ(EntriesBelow(program.Mapped("C:\\e2e\\out")), "");
  // The source the move named is where it was.
  EXPECT_TRUE(fs::exists(source));
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK"), std::string::npos);
}

}  // namespace
