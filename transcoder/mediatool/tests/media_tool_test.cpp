/*
 * Tests the media tool clients against a stub program and a stub library copied into temporary
 * folders. The process tests point the tool folder at the stub, steer it by the text of the media
 * file and read back what it recorded. The XML tests hand strings straight to the reader, and the
 * library tests follow loaders and open handles through loading, reloading and release. Tool
 * folder, environment and plug-in folder belong to the whole process, so the fixtures reset them
 * in TearDown.
 */
#include "transcoder/mediatool/VrkFluxbench.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;
using qvn::testsupport::WriteFile;

class MediaToolProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copy must be named fluxbench, the name the client looks for in the tool folder.
    std::filesystem::copy_file(QVN_FLUXBENCH_STUB, program.File("fluxbench"));
    VrkFluxbenchIPCClient::SetToolFolder(program.Path());
    setenv("QVN_FLUXBENCH_RECORD", record.c_str(), 1);
    // The client makes its private folders below TMPDIR, so tests can look in temp for anything
    // left behind.
    setenv("TMPDIR", temp.Path().c_str(), 1);
  }
  void TearDown() override {
    VrkFluxbenchIPCClient::SetToolFolder({});
    unsetenv("QVN_FLUXBENCH_RECORD");
    unsetenv("TMPDIR");
  }
  // Gives the rest of each recorded line that starts with the prefix and a blank: "pid 123" yields
  // "123" for "pid". Without a record file the list is empty.
  std::vector<std::string> Recorded(const std::string& prefix) const {
    std::vector<std::string> out;
    std::ifstream in(record);
    for (std::string l; std::getline(in, l);)
      if (l.rfind(prefix + " ", 0) == 0) out.push_back(l.substr(prefix.size() + 1));
    return out;
  }
  // The default of ten seconds is ample slack, so that a slow machine doesn't turn an ordinary
  // query into a time-out.
  int Query(const std::string& media, VrkFluxbenchInfo& info, int timeout = 10000) {
    VrkFluxbenchIPCClient client(timeout);
    EXPECT_EQ(client.Open(media.c_str()), 0);
    return client.GetInfo(&info);
  }

  TempDir program{"qvn-fb-prog-"};
  TempDir data{"qvn-fb-data-"};
  TempDir temp{"qvn-fb-tmp-"};
  // Built from data, so it has to be declared after it: members are initialised in the order of
  // declaration.
  std::string record = data.FileString("record.txt");
};

// True when the process has no entry in /proc or is a zombie. A zombie counts as gone because a
// killed child stays one until its new parent reaps it.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself hold blanks or a ")", so the last one is
  // looked for. In "42 (a b) Z 1" it is at index 7 and the state letter at 9.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST_F(MediaToolProcessTest, PathWithBlanksAndQuotesStaysOneArgumentAndOutputIsPrivate) {
  const std::string media = data.FileString("my clip \"final\" v2.mxf");
  // The first line tells the stub what to do; the rest is the XML it is to give as output.
  WriteFile(media, "xml\n<infos><width>1920</width><height>1080</height><system>7</system>"
                   "<nbaudio>2</nbaudio><audiocodec>PCM</audiocodec></infos>");
  VrkFluxbenchInfo info;
  ASSERT_EQ(Query(media, info), 0);
  const auto args = Recorded("arg");
  ASSERT_EQ(args.size(), 2u);
  // The path arrives whole and unescaped, which shows that nothing split it or took the quotes
  // away.
  EXPECT_EQ(args[0], "/PATH=" + media);
  ASSERT_EQ(args[1].rfind("/OUTPUTPATH=", 0), 0u);
  // 12 is the length of "/OUTPUTPATH=".
  const std::filesystem::path output = args[1].substr(12);
  EXPECT_EQ(output.filename().string().rfind("VRK_KVRST_", 0), 0u);
  // Two levels up, because the output lies in a folder made for this query and not directly in
  // temp.
  EXPECT_EQ(output.parent_path().parent_path(), temp.Path());
  EXPECT_EQ(info.width, 1920);
  // Derived by the reader from system code 7; the XML itself names no rate.
  EXPECT_DOUBLE_EQ(info.frameRate, 59.94);
  // Nothing is left behind on success.
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
}

TEST_F(MediaToolProcessTest, TimeOutKillsTheToolsGroup) {
  const std::string media = data.FileString("hang.mxf");
  WriteFile(media, "hang\n");
  VrkFluxbenchInfo info;
  // The 300 ms must suffice for the stub to record its own pid and its child's before it is
  // killed.
  EXPECT_EQ(Query(media, info, 300), VrkFluxbench::kTimedOut);
  const auto pids = Recorded("pid");
  ASSERT_EQ(pids.size(), 1u);
  // Needs no waiting, as the client reaps the tool before it returns.
  EXPECT_TRUE(Gone(std::stoi(pids[0])));
  // The child the tool started went with its group (wait for the kill to land).
  const auto children = Recorded("child");
  ASSERT_EQ(children.size(), 1u);
  const pid_t child = std::stoi(children[0]);
  // The client signals this process but can't reap it, so its end may come a little later. The
  // loop allows 5000 steps of 2 ms, about ten seconds.
  for (int i = 0; i < 5000 && !Gone(child); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(Gone(child));
}

TEST_F(MediaToolProcessTest, ExitCodesAndStartFailures) {
  const std::string media = data.FileString("exit.mxf");
  WriteFile(media, "exit 3\n");
  VrkFluxbenchInfo info;
  // A marker value: still finding 77 afterwards shows that a failed run doesn't write to the
  // record.
  info.width = 77;
  EXPECT_EQ(Query(media, info), 3);
  EXPECT_EQ(info.width, 77);
  // Nothing written, nothing left behind.
  EXPECT_TRUE(std::filesystem::is_empty(temp.Path()));
  // Output the failed tool began stays.
  WriteFile(media, "begin-exit 4\n");
  EXPECT_EQ(Query(media, info), 4);
  // The folder kept here stays in temp, so the steps below check results only.
  EXPECT_FALSE(std::filesystem::is_empty(temp.Path()));
  // With the program gone the start itself fails, which gives kToolFailed and not an exit code.
  std::filesystem::remove(program.File("fluxbench"));
  EXPECT_EQ(Query(media, info), VrkFluxbench::kToolFailed);
  // Output that is not XML.
  std::filesystem::copy_file(QVN_FLUXBENCH_STUB, program.File("fluxbench"));
  // The stub ends normally here, so the failure comes from reading its output.
  WriteFile(media, "xml\nnot xml at all <");
  EXPECT_EQ(Query(media, info), VrkFluxbench::kToolFailed);
  VrkFluxbenchIPCClient client(1000);
  // Answered without a process, so neither Open nor a media file is needed.
  EXPECT_EQ(client.GetTCOut(0), VrkFluxbench::kNotOffered);
}

TEST(MediaToolXmlTest, ReadsTheToolsOutput) {
  struct Case {
    const char* name;
    std::string xml;
    void (*check)(const VrkFluxbenchInfo&);
  };
  const Case cases[] = {
      {"nbaudio 20 fills sixteen, stream i for entry i",
       "<infos><nbaudio>20</nbaudio><AudioSampleRate>44100</AudioSampleRate><audiocodec>AAC</audiocodec>"
       "<AudioCodecType>6</AudioCodecType><audioStreams><audioStream>4</audioStream><audioStream>9</audioStream>"
       "</audioStreams></infos>",
       [](const VrkFluxbenchInfo& i) {
         // The count is kept as reported while the entries stop at sixteen. The sample rate and
         // codec apply to every entry, but the two audioStream elements reach only entries 0 and
         // 1, so entry 2 stays 0.
         EXPECT_EQ(i.audioCount, 20);
         EXPECT_EQ(i.audio[0].audioStream, 4);
         EXPECT_EQ(i.audio[1].audioStream, 9);
         EXPECT_EQ(i.audio[2].audioStream, 0);
         EXPECT_EQ(i.audio[15].sampleRate, 44100);
         EXPECT_EQ(i.audio[15].codecName, "AAC");
         EXPECT_EQ(i.audio[15].codecCode, 6);
       }},
      {"no nbaudio keeps the caller's audio", "<infos><width>720</width></infos>",
       [](const VrkFluxbenchInfo& i) {
         // Without nbaudio neither the count nor the entries are written; 3 and "caller" come from
         // the loop below.
         EXPECT_EQ(i.audioCount, 3);
         EXPECT_EQ(i.audio[0].codecName, "caller");
         EXPECT_EQ(i.width, 720);
         EXPECT_EQ(i.height, 5);
         EXPECT_EQ(i.videoCodecName, "caller");
       }},
      {"defaults: 48000, none, 1000", "<infos><nbaudio>1</nbaudio><videocodec/></infos>",
       [](const VrkFluxbenchInfo& i) {
         EXPECT_EQ(i.audio[0].sampleRate, 48000);
         EXPECT_EQ(i.audio[0].codecName, "none");
         EXPECT_EQ(i.audio[0].codecCode, 1000);
         // Entry 1 lies beyond the count of one, so the defaults don't reach it.
         EXPECT_EQ(i.audio[1].codecName, "caller");
         // An empty element reads as "none", whereas an absent one keeps the caller's name, as in
         // the case before.
         EXPECT_EQ(i.videoCodecName, "none");
       }},
      {"system 9 keeps the rate", "<infos><system>9</system></infos>",
       [](const VrkFluxbenchInfo& i) {
         // The code is stored although it has no frame rate; only the rate keeps its earlier
         // value.
         EXPECT_EQ(i.systemCode, 9);
         EXPECT_DOUBLE_EQ(i.frameRate, 12.5);
       }},
      {"system 4", "<infos><system>4</system><tcin_incl>36000</tcin_incl><metadata>m</metadata></infos>",
       [](const VrkFluxbenchInfo& i) {
         EXPECT_DOUBLE_EQ(i.frameRate, 29.97);
         EXPECT_EQ(i.tcIn, 36000);
         EXPECT_EQ(i.metadata, "m");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VrkFluxbenchInfo info;
    // These values differ from the record's own defaults, so a check can tell a kept field from
    // one that was reset.
    info.audioCount = 3;
    info.height = 5;
    info.frameRate = 12.5;
    info.videoCodecName = "caller";
    for (auto& a : info.audio) a.codecName = "caller";
    ASSERT_EQ(VrkFluxbenchIPCClient::ReadResultingXml(c.xml, info), 0);
    c.check(info);
  }
  VrkFluxbenchInfo info;
  // The element is never closed, so this is not well-formed XML.
  EXPECT_EQ(VrkFluxbenchIPCClient::ReadResultingXml("<infos>", info), VrkFluxbench::kToolFailed);
}

// The library client and the library as the program holds it.
class MediaToolLibraryTest : public ::testing::Test {
 protected:
  // Runs before the folder member is destroyed, so the plug-in folder never names a deleted
  // directory.
  void TearDown() override { qvn::platform::plugin::SetPluginFolder({}); }
  TempDir folder{"qvn-fb-lib-"};
};

TEST_F(MediaToolLibraryTest, CopiesTheRecordAndFreesEveryString) {
  std::filesystem::copy_file(QVN_FLUXBENCH_LIB_STUB, folder.File("fluxbench_lib.so"));
  qvn::platform::plugin::SetPluginFolder(folder.Path());
  VrkFluxbenchLibrary library;
  auto client = library.MakeClient();
  ASSERT_TRUE(client);
  // 4 is the stub's own result, handed on unchanged, so the call did reach the library.
  EXPECT_EQ(client->Open("missing"), 4);
  VrkFluxbenchInfo info;
  ASSERT_EQ(client->GetInfo(&info), 0);
  EXPECT_EQ(info.fileFormat, 3);
  EXPECT_EQ(info.videoCodecName, "XDCAM HD");
  EXPECT_EQ(info.libraryValue, 5);
  // The index starts at 0, so this is the second audio entry.
  EXPECT_EQ(info.audio[1].audioStream, 2);
  EXPECT_EQ(info.audio[1].codecName, "PCM");
  EXPECT_EQ(info.metadata, "<meta/>");
  EXPECT_EQ(client->GetTCOut(1), VrkFluxbench::kLibraryFailed);  // not exported
  // Looks the stub's counter up through the loader the client uses, so it speaks for the same
  // loaded library. It has to be 0 once GetInfo has copied the strings.
  auto live = reinterpret_cast<int (*)()>(
      qvn::platform::plugin::FindSymbol(library.Loader()->library, "FluxbenchStubLiveStrings"));
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live(), 0);
}

TEST_F(MediaToolLibraryTest, ReloadingKeepsEarlierClientsOnTheirOwn) {
  std::filesystem::copy_file(QVN_FLUXBENCH_LIB_STUB, folder.File("fluxbench_lib.so"));
  qvn::platform::plugin::SetPluginFolder(folder.Path());
  // The count covers the whole process, so the checks below compare against this starting value.
  const long handlesBefore = qvn::platform::plugin::OpenPluginHandles();
  VrkFluxbenchLibrary library;
  auto early = library.MakeClient();
  ASSERT_TRUE(early);
  std::shared_ptr<VrkFluxbenchDllLoader> first = library.Loader();
  // The client and the library share one loader, hence one more handle and not two.
  EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handlesBefore + 1);

  library.Reload();
  const std::shared_ptr<VrkFluxbenchDllLoader> second = library.Loader();
  // The first loader is still held here, so the new one can't have been given its address and the
  // comparison means something.
  ASSERT_NE(second, first);
  ASSERT_NE(second->GetInfo, nullptr);
  // The early client still works through the loader that made its instance.
  VrkFluxbenchInfo info;
  EXPECT_EQ(early->GetInfo(&info), 0);
  EXPECT_EQ(info.videoCodecName, "XDCAM HD");
  auto late = library.MakeClient();
  ASSERT_TRUE(late);
  EXPECT_EQ(late->Open("missing"), 4);

  // The replaced loader releases its library with the last client holding it.
  EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handlesBefore + 2);
  // A weak pointer watches the loader without keeping it alive. Since the reload, first and early
  // are its last owners.
  const std::weak_ptr<VrkFluxbenchDllLoader> replaced = first;
  first.reset();
  early.reset();
  EXPECT_TRUE(replaced.expired());
  EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handlesBefore + 1);

  // A library that is gone leaves the loader held in place.
  qvn::platform::plugin::SetPluginFolder(folder.File("empty"));
  // Reload logs the failed load and doesn't throw, so the checks after it are reached.
  library.Reload();
  EXPECT_EQ(library.Loader(), second);
  EXPECT_EQ(late->GetInfo(&info), 0);
  EXPECT_EQ(qvn::platform::plugin::OpenPluginHandles(), handlesBefore + 1);
}

TEST_F(MediaToolLibraryTest, TwoLibrariesHoldTheirOwnLoaders) {
  std::filesystem::copy_file(QVN_FLUXBENCH_LIB_STUB, folder.File("fluxbench_lib.so"));
  qvn::platform::plugin::SetPluginFolder(folder.Path());
  VrkFluxbenchLibrary one;
  VrkFluxbenchLibrary other;
  const auto loader = one.Loader();
  // Reload also works on a library that has loaded nothing yet, and must leave the loader held by
  // the other one alone.
  other.Reload();
  EXPECT_EQ(one.Loader(), loader);
  EXPECT_NE(other.Loader(), loader);
}

TEST_F(MediaToolLibraryTest, ALibraryLooksInItsOwnFoldersOnly) {
  const std::filesystem::path own = folder.File("own");
  std::filesystem::create_directories(own);
  std::filesystem::copy_file(QVN_FLUXBENCH_LIB_STUB, own / "fluxbench_lib.so");
  // Points the process's own setting at a folder without the library, so a successful load can
  // only come from the list given below.
  qvn::platform::plugin::SetPluginFolder(folder.File("empty"));
  // The folders are tried in order; the first holds no library, so the search has to go on to the
  // second.
  VrkFluxbenchLibrary library({folder.File("none"), own});
  auto client = library.MakeClient();
  ASSERT_TRUE(client);
  EXPECT_EQ(client->Open("missing"), 4);
  EXPECT_EQ(library.Loader()->module->Path(), own / "fluxbench_lib.so");
  // The process's folders hold none.
  EXPECT_THROW(VrkFluxbenchLibrary().MakeClient(), std::runtime_error);
}

TEST_F(MediaToolLibraryTest, MissingLibraryThrowsAndUnknownKindIsNull) {
  qvn::platform::plugin::SetPluginFolder(folder.Path());
  // An unknown kind gives null and doesn't throw, so callers have to test the pointer.
  EXPECT_EQ(MakeVrkFluxbench(2, 0), nullptr);
  // Making a process client needs no tool, since nothing runs before GetInfo.
  EXPECT_TRUE(MakeVrkFluxbench(1, 0));
  VrkFluxbenchLibrary library;
  EXPECT_THROW(library.MakeClient(), std::runtime_error);
  try {
    // Caught by hand because EXPECT_THROW checks only the type, and here the message counts too.
    // Getting past this call means that nothing was thrown.
    MakeVrkFluxbench(0, 15000);
    ADD_FAILURE() << "made";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to load VrkFluxbench dll");
  }
}

}  // namespace
