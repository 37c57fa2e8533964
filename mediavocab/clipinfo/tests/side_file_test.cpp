// Side-file paths, target tags, revisions, finalising, and the name
// conversions they use.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mediavocab/clipinfo/NameConversions.h"
#include "mediavocab/clipinfo/SideFile.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::clipinfo;
using qvn::testsupport::ReadFile;
using qvn::testsupport::RunCommand;
using qvn::testsupport::TempDir;

// Six letters of two UTF-8 bytes each, none of which the ANSI code page can hold.
const char* const kGreek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";

TEST(NameConversions, Modes) {
  // The flag starts as true so that the first check proves that ConvertName also writes false to
  // it.
  bool changed = true;
  EXPECT_EQ(ConvertName("caf\xC3\xA9 clip", 0, true, changed), "caf\xE9 clip");
  EXPECT_FALSE(changed);
  // The whole word is replaced, not letter by letter, and an underscore, blank or hyphen ends the
  // word: goal and _01 stay.
  EXPECT_EQ(ConvertName(std::string("goal ") + kGreek + "_01", 0, true, changed), "goal UNICODE_01");
  EXPECT_TRUE(changed);
  // Mode 1 makes the same replacement but reports no change.
  EXPECT_EQ(ConvertName(std::string(kGreek) + "-x", 1, true, changed), "UNICODE-x");
  EXPECT_FALSE(changed);
  // One letter becomes one underscore however many bytes it has. The literal is split because b is
  // a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(ToAsciiName("a\xC3\xA9" "b\xCE\x95", false), "a_b_");
  EXPECT_EQ(ConvertName("My clip-01.mov", 3, false, changed), "My_clip_01_mov");
  EXPECT_EQ(PercentEncode("a b\t\xE9/Z9"), "a%20b%09%e9/Z9");
  EXPECT_THROW(ConvertName("x", 5, true, changed), std::runtime_error);
  // The flag has to suit the conversion: ToAnsiName refuses false and ToAlphanumericName refuses
  // true.
  EXPECT_THROW(ToAnsiName("x", changed, false), std::runtime_error);
  EXPECT_THROW(ToAlphanumericName("x", true), std::runtime_error);
  // No converted name escapes its folder or holds control characters.
  struct Unsafe {
    const char* in;
    int mode;
    const char* want;
  } unsafe[] = {{"..", 2, "__"}, {".", 0, "_"}, {"a/../b", 2, "a_.._b"}, {"a\\b", 1, "a_b"},
                {"a\nb", 2, "a_b"}, {"x/y", 4, "x_y"}};
  // A name made of dots alone is replaced entirely, as it would mean a folder. In a/../b the inner
  // dots may stay, since the separators around them have become underscores.
  for (const Unsafe& u : unsafe) EXPECT_EQ(ConvertName(u.in, u.mode, true, changed), u.want) << u.in;
}

TEST(NameConversions, CutsAndParts) {
  // The limit counts characters, not bytes. 40 letters of two bytes are 80 bytes and stay whole,
  // while 70 of them are cut to 64 letters, which are 128 bytes, so no letter is split.
  EXPECT_EQ(TruncateUtf8To64(std::string(70, 'a')), std::string(64, 'a'));
  std::string twoByte;
  for (int i = 0; i < 40; ++i) twoByte += "\xC3\xA9";
  EXPECT_EQ(TruncateUtf8To64(twoByte), twoByte);
  std::string many;
  for (int i = 0; i < 70; ++i) many += "\xC3\xA9";
  EXPECT_EQ(TruncateUtf8To64(many), many.substr(0, 128));
  // The double suffix is removed as one piece. Taking off just the last extension would leave
  // clip.vrk.
  EXPECT_EQ(StripSideFileSuffix("clip.vrk.xml"), "clip");
  EXPECT_EQ(StripSideFileSuffix("clip.mxf"), "clip");
  EXPECT_EQ(StripSideFileSuffix("clip"), "clip");
  // The folder keeps its final separator, so a file name can be appended directly, and a bare name
  // has an empty folder.
  EXPECT_EQ(PathGetFolder("C:\\a\\b.mxf"), "C:\\a\\");
  EXPECT_EQ(PathGetFolder("b.mxf"), "");
  EXPECT_EQ(PathGetFileName("b.mxf"), "b.mxf");
  EXPECT_EQ(PathGetFileName("/x/y/b.mxf"), "b.mxf");
  // Four digits make one UTF-16 unit with the low byte first: 9503 is U+0395. The zero unit ends
  // the string, so the 4300 after it is not read. In the next line reading ends at the first
  // digits that are not hex.
  EXPECT_EQ(HexToWideString("41004200950300004300"), u"AB\u0395");
  EXPECT_EQ(HexToWideString("4100zz"), u"A");
  EXPECT_EQ(HexToWideString(""), u"");
}

TEST(SideFilePath, Naming) {
  struct Case {
    const char* target;
    const char* meta;
    bool ftp, ok;
    const char* want;
  } cases[] = {{"D:\\out\\clip.mov", "", false, true, "D:\\out\\clip.vrk.xml"},
               {"D:\\out\\clip.backup", "", false, true, "D:\\out\\clip.backup.vrk.xml"},
               {"D:\\out\\clip.mov", "E:\\meta\\", false, true, "E:\\meta\\clip.vrk.xml"},
               {"D:\\out\\clip.mov", "E:\\meta\\clip.xml", false, true, "E:\\meta\\clip.xml"},
               {"D:\\a.b\\x", "", false, true, "D:\\a.b\\x.vrk.xml"},
               {"/srv/out/clip", "/srv/meta/", false, true, "/srv/meta/clip.vrk.xml"},
               // Named in UTF-8 as the media is; a word the ANSI code page
               // cannot hold becomes "UNICODE".
               {"D:\\out\\caf\xC3\xA9.mov", "E:\\meta\\", false, true, "E:\\meta\\caf\xC3\xA9.vrk.xml"},
               {"D:\\out\\\xCE\x95\xCE\xBB a.mov", "E:\\meta\\", false, true, "E:\\meta\\UNICODE a.vrk.xml"},
               {"ftp://host/000123B", "", true, false, ""}};
  for (const Case& c : cases) {
    // The path is both input and result. Empty means beside the target, a trailing separator means
    // a folder to put the derived name in, and anything else is a full path that stays as given. A
    // dot in a folder name, as in a.b, does not count as an extension, and .backup is kept as part
    // of the name where .mov is dropped.
    std::string meta = c.meta;
    LogCapture log("quorvane.core");
    EXPECT_EQ(VrkMXFInfoEx::FillDestMetadataPath(c.target, meta, c.ftp), c.ok) << c.target;
    EXPECT_EQ(meta, c.want) << c.target;
  }
  std::string meta = "E:\\meta\\";
  ASSERT_TRUE(VrkMXFInfoEx::FillDestMetadataPath("ftp://host/000123B", meta, true));
  // For an FTP target the file name is a new identifier of 36 characters followed by the 8 of
  // .vrk.xml. The folder takes 8 characters as well, so the identifier's first hyphen is at 8 + 8.
  ASSERT_EQ(meta.size(), std::string("E:\\meta\\").size() + 36 + 8);
  EXPECT_EQ(meta.substr(meta.size() - 8), ".vrk.xml");
  EXPECT_EQ(meta[8 + 8], '-');
}

TEST(SideFileTags, AddressesAndHiRes) {
  struct Case {
    const char* address;
    const char* first;
    const char* second;
  } cases[] = {{"ftp://user:pw@10.0.0.1:2121|op@10.0.0.2:21/clips/000123B", "10.0.0.1", "10.0.0.2"},
               {"ftp://server-a/clips/x", "server-a", nullptr},
               {"ftp://u@host:21", "host", nullptr},
               {"ftp://u:p@ss@10.0.0.3|v:w@x@10.0.0.4/Seq/1.CLP", "10.0.0.3", "10.0.0.4"}};
  for (const Case& c : cases) {
    xmlpp::Document doc;
    // The document starts with nothing but its root, so AddIpAddressTags has to create the whole
    // path down to the address elements.
    doc.create_root_node("Vrk_Metadatas");
    AddIpAddressTags(doc, c.address);
    auto* a = dynamic_cast<xmlpp::Element*>(doc.find_first("//Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_IP_Address1"));
    ASSERT_NE(a, nullptr) << c.address;
    EXPECT_EQ(a->get_text(), c.first);
    auto* b = dynamic_cast<xmlpp::Element*>(doc.find_first("//Ovx_IP_Address2"));
    EXPECT_EQ(b == nullptr ? std::string("<none>") : b->get_text(), c.second != nullptr ? c.second : "<none>");
  }
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  info.AddClipInfo(clip);
  info.m_szTargetName = "D:\\out\\clip.dif";
  // The type goes in as 12 and is changed to 13 for the .dif target, in the record as well as in
  // the document.
  info.m_nTargetType = 12;
  info.m_szMetadataOutputPath = "D:\\out\\clip.vrk.xml";
  auto doc = CVrkXmlSerializer::Serialize(info, "", -1);
  ASSERT_TRUE(VrkMXFInfoEx::AddFile_HiRes_Tags(info, *doc));
  EXPECT_EQ(info.m_nTargetType, 13);
  const std::string text = doc->write_to_string();
  // The expected text is one unbroken piece because the order matters here: the file tags must
  // stand between File_Growing and Tarro_File_Infos.
  EXPECT_NE(text.find("<File_Growing>-1</File_Growing><File_Format_HiRes>13</File_Format_HiRes><File_Format_HiRes_str>"
                      "DV-DIF</File_Format_HiRes_str><File_Path_HiRes>D:\\out\\clip.dif</File_Path_HiRes>"
                      "<Tarro_File_Infos>"),
            std::string::npos);
  VrkMXFInfoEx none;
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::AddGeneralInfoTags(none, *doc));
  EXPECT_NE(log.Text().find("*** m_szTargetName was empty! "), std::string::npos);
}

VrkMXFInfoEx Destination(const std::string& target) {
  VrkMXFInfoEx info("Quorvane 1.0");
  info.SetMaterialId("MAT00001");
  info.m_nVideoSystem = 3;
  // IN, OUT and the media limit start at the same frame, as for a recording with no length yet.
  // Finalising can then be seen to move OUT by the growing duration.
  info.m_nIn = 1000;
  info.m_nOut = 1000;
  info.m_ulMediaLimitIn = 1000;
  info.m_nFileGrowing = 1;
  VrkMXFClipInfo clip;
  clip.m_nShortIn = 1000;
  clip.m_nShortOut = 1000;
  clip.m_nTcSystem = 3;
  clip.m_nOffsetTc = 0;
  info.AddClipInfo(clip);
  info.SetTargetName(target.c_str(), 3);
  return info;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  // The search goes on one character after the last match, so overlapping matches would be counted
  // too.
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

TEST(SideFileSave, RevisionsCommentsAndFinalising) {
  TempDir dir("qvn-sidefile-");
  VrkMXFInfoEx info = Destination(dir.FileString("clip.mov"));
  // This writes revision 0 and also stores the side-file path, derived from clip.mov, in the
  // record.
  ASSERT_TRUE(VrkMXFInfoEx::GenerateXmlMetadata(info));
  const std::string path = dir.FileString("clip.vrk.xml");
  EXPECT_EQ(info.m_szMetadataOutputPath, path);
  // OUT becomes 1000 + 500 = 1500 when the file is finalised.
  info.m_ulGrowingDuration = 500;
  info.m_nFileGrowing = 0;
  ASSERT_TRUE(VrkMXFInfoEx::FinaliseXmlMetadata(info));
  // Finalising again must raise the revision to 2 without adding the duration a second time: OUT
  // is still 1500 below, not 2000.
  ASSERT_TRUE(VrkMXFInfoEx::FinaliseXmlMetadata(info));
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\"?>\n", 0), 0u);
  EXPECT_NE(text.find("<Vrk_Metadatas Revision=\"2\">"), std::string::npos);
  // Each save adds its comment and keeps the earlier ones, so revisions 0, 1 and 2 leave three,
  // oldest first and ahead of General_Infos.
  EXPECT_EQ(Count(text, "<!--Revision "), 3);
  EXPECT_LT(text.find("Revision 0 generated by Quorvane 1.0 at "), text.find("Revision 2 generated by"));
  EXPECT_LT(text.find("Revision 2 generated by"), text.find("<General_Infos>"));
  EXPECT_NE(text.find("<Ovx_OUT>1500</Ovx_OUT>"), std::string::npos);
  EXPECT_NE(text.find("<Ovx_Limit_OUT>1500</Ovx_Limit_OUT>"), std::string::npos);
  EXPECT_NE(text.find("<File_Growing>0</File_Growing>"), std::string::npos);
  EXPECT_NE(text.find("<File_Path_HiRes>" + dir.FileString("clip.mov") + "</File_Path_HiRes>"), std::string::npos);
  EXPECT_TRUE(RunCommand({"xmllint", "--noout", path}, "").Ok());
  // The lock file is gone again.
  EXPECT_FALSE(std::filesystem::exists(path + ".mutex"));

  // Absent: rebuilt at revision 0. Present but unreadable: left alone.
  VrkMXFInfoEx other = Destination(dir.FileString("other.mov"));
  // No side file was generated for this target, so finalising has to build one itself.
  ASSERT_TRUE(VrkMXFInfoEx::FinaliseXmlMetadata(other));
  EXPECT_NE(ReadFile(dir.FileString("other.vrk.xml")).find("Revision=\"0\""), std::string::npos);
  dir.WriteFile("broken.vrk.xml", "<Vrk_Metadatas><General_Infos>");
  VrkMXFInfoEx broken = Destination(dir.FileString("broken.mov"));
  EXPECT_FALSE(VrkMXFInfoEx::FinaliseXmlMetadata(broken));
  EXPECT_EQ(ReadFile(dir.FileString("broken.vrk.xml")), "<Vrk_Metadatas><General_Infos>");
}

TEST(SideFileSave, UnwritablePathFailsAfterRetries) {
  int waits = 0;
  // A lambda without captures can still use a static variable, so the count goes through this
  // pointer and not through the local directly.
  static int* counter = nullptr;
  counter = &waits;
  SetSideFileWait([](int) { ++*counter; });
  xmlpp::Document doc;
  doc.create_root_node("Vrk_Metadatas");
  LogCapture log("quorvane.core");
  EXPECT_FALSE(VrkMXFInfoEx::SaveXmlMetadata(doc, "Q", "/nonexistent-dir-qvn/x.vrk.xml"));
  // The hook is taken out before the local counter goes out of scope, as later saves would
  // otherwise write through a dangling pointer.
  SetSideFileWait(nullptr);
  EXPECT_EQ(waits, 24);
  EXPECT_NE(log.Text().find("*** Failed to save Metadatas to [/nonexistent-dir-qvn/x.vrk.xml] - error = ["),
            std::string::npos);
}

TEST(SideFileSave, TwoProcessesFinaliseOneFile) {
  TempDir dir("qvn-sidefile-");
  VrkMXFInfoEx info = Destination(dir.FileString("clip.mov"));
  ASSERT_TRUE(VrkMXFInfoEx::GenerateXmlMetadata(info));
  const std::string path = info.m_szMetadataOutputPath;
  // Another program's element.
  std::string text = ReadFile(path);
  // The element is not known to the record. It survives only if finalising edits the document on
  // disk instead of writing a new one from the record.
  text.insert(text.find("</General_Infos>"), "<Foreign>kept</Foreign>");
  dir.WriteFile("clip.vrk.xml", text);
  constexpr int kSaves = 200;
  // The worker runs in a forked child and leaves through _exit, so the child neither goes on with
  // the test program nor runs destructors such as that of dir, which the parent and the other
  // child still use. Status 1 stands for a failed save, 2 for a file that did not parse.
  auto worker = [&]() {
    for (int i = 0; i < kSaves; ++i) {
      // A new record in each round means that the revision has to come from the file and cannot be
      // carried along in memory.
      VrkMXFInfoEx mine = Destination(dir.FileString("clip.mov"));
      if (!VrkMXFInfoEx::FinaliseXmlMetadata(mine)) _exit(1);
      xmlpp::DomParserPtr parser(new xmlpp::DomParser());
      try {
        parser.parse_file(path);  // every read in between parses
      } catch (const std::exception&) {
        _exit(2);
      }
    }
    _exit(0);
  };
  pid_t a = fork();
  if (a == 0) worker();
  // The second child is started before the first is waited for, so the two really compete for the
  // file.
  pid_t b = fork();
  if (b == 0) worker();
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0) << sa;
  EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0) << sb;
  const std::string final = ReadFile(path);
  // The file starts at revision 0 and gets 200 saves from each process, so it must end at 400 with
  // 401 comments. If one process overwrote a save of the other, both numbers would be lower.
  EXPECT_NE(final.find("Revision=\"" + std::to_string(2 * kSaves) + "\""), std::string::npos);
  EXPECT_EQ(Count(final, "<!--Revision "), 2 * kSaves + 1);
  EXPECT_NE(final.find("<Foreign>kept</Foreign>"), std::string::npos);
}

// Two threads of one process save the side file of one target at once (a
// metadata job beside a transfer's finalising): each save writes a
// temporary of its own, so a reader always finds a whole document and no
// temporary stays behind.
TEST(SideFileSave, TwoThreadsSaveOneFile) {
  TempDir dir("qvn-sidefile-");
  const std::string path = dir.FileString("clip.vrk.xml");
  SetSideFileWait([](int) {});
  // The counters are shared by the two savers and the reading thread, so they are atomic.
  std::atomic<int> saving{2};
  std::atomic<int> failed{0};
  auto saver = [&](int padding) {
    for (int i = 0; i < 150; ++i) {
      xmlpp::Document doc;
      // The savers write documents of very different length, so a mixture of the two or a cut one
      // would not parse.
      doc.create_root_node("Vrk_Metadatas")->add_child("General_Infos")->set_child_text(std::string(padding, 'x'));
      if (!VrkMXFInfoEx::SaveXmlMetadata(doc, "Q", path)) ++failed;
    }
    // The count goes down whether or not saves failed, so the reading loop below comes to an end.
    --saving;
  };
  std::thread a(saver, 100), b(saver, 5000);
  int reads = 0, unreadable = 0;
  while (saving > 0) {
    // Until the first save is through there is no file, and that is not counted as an unreadable
    // one.
    if (!std::filesystem::exists(path)) continue;
    const std::string text = ReadFile(path);
    ++reads;
    xmlpp::DomParser parser;
    if (!parser.parse_buffer(text.data(), text.size()) || parser.document == nullptr) ++unreadable;
  }
  a.join();
  b.join();
  // The hook is reset after both joins, when no saver can be using it any more.
  SetSideFileWait(nullptr);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(unreadable, 0) << "of " << reads << " reads";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename().string());
  // The folder must hold the side file alone, so a leftover lock file would fail the test just
  // like a leftover temporary.
  EXPECT_EQ(names, std::vector<std::string>{"clip.vrk.xml"});
}

}  // namespace
