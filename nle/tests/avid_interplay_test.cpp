// The Avid target against interplay_sim on loopback: clip check-ins, head
// frames and locators of clips already in the workgroup.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/NLEStatus.h"
#include "nle/AvidProcessor.h"
#include "nle/tests/AvidFixtures.h"
#include "platform/aaf/Aaf.h"
#include "sim/interplay/InterplayPeer.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "writers/avid/tests/UmidTexts.h"

namespace {

using qvn::avid::test::RecordUmid;
using qvn::testpeers::InterplayPeer;


// Each test drives an Avid processor against a simulated Interplay server on loopback, or against
// a port where nothing listens. The fixture builds processors from a small configuration whose
// output folder is a temporary directory. Outcomes are then read from return codes, thrown
// NLEStatus values, the requests the server recorded, the AAF files on disk and the captured log.
// Server, folder and log are created anew for each test, so request counts start at zero, but
// processors within one test share them.
VrkMXFInfoEx InterplayClipInfo() {
  VrkMXFInfoEx info = avid_test::ClipInfo();
  // Agrees with the writer record used here, which lists a video file and no audio files.
  info.m_nAudioChannels = 0;
  info.m_szOtherClipInfosXml =
      "<Other_Clip_Infos><Logs><Log GUID='0123456789ABCDEF0123456789ABCDEF'><TC>00:00:01:00</TC>"
      "<Description>kick</Description></Log></Logs></Other_Clip_Infos>";
  return info;
}

// The folder must end in a slash, since the name is simply appended. The default numbering gives
// the material UMID as RecordUmid(5), which is the reference id the tests expect.
std::string VideoWriterRecord(const std::string& folder) {
  return avid_test::WriterRecord(folder + "CLIP_V01.mxf", {});
}

// The first entry has a GUID and the second has none, so the same text serves both the accepted
// and the skipped case when locators are deleted.
const char* kLogs =
    "<Logs><Log GUID='0123456789ABCDEF0123456789ABCDEF'><Location frameOffset='25'/><Comment>a</Comment></Log>"
    "<Log><Location frameOffset='50'/><Comment>b</Comment></Log></Logs>";

class AvidInterplay : public ::testing::Test {
 protected:
  // The arguments go unescaped into single-quoted XML attributes, so they must not contain quotes,
  // ampersands or angle brackets.
  std::unique_ptr<CVrkNLEAvidProcessor> Make(const std::string& host, const std::string& password = "qvn",
                                             const std::string& uri = "interplay://WG1/Projects") {
    MSXMLWrapper2::CXml doc;
    EXPECT_TRUE(doc.LoadXml(("<NLE name='Avid'><EDLTargetPath>" + m_dir.Path().string() +
                             "/</EDLTargetPath><CheckIn isActive='true' username='qvn' password='" + password +
                             "' uri='" + uri + "' host='" + host + "'/></NLE>")
                                .c_str()));
    return std::make_unique<CVrkNLEAvidProcessor>(doc.GetRootNode().get());
  }
  std::string Folder() const { return m_dir.Path().string() + "/"; }
  // Lists operations in recorded order from every processor that talked to this server, not just
  // the latest one.
  std::vector<std::string> Operations() const {
    std::vector<std::string> names;
    for (const auto& r : m_peer.Requests()) names.push_back(r.operation);
    return names;
  }
  std::string ClosedHost() const {
    return "http://127.0.0.1:" + std::to_string(m_closed.Port()) + "/services/Assets";
  }

  InterplayPeer m_peer;
  qvn::testpeers::ClosedLoopbackPort m_closed;  // nothing answers there
  qvn::testsupport::TempDir m_dir;
  std::unique_ptr<LogCapture> m_log = std::make_unique<LogCapture>("");
};

// Only NLEStatus is turned into a number; any other exception passes through and fails the test.
// The wrapped call's own return value is discarded, so 0 normally means just that nothing was
// thrown.
int CallStatusOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const NLEStatus& s) {
    return s.GetStatusCode();
  }
  return 0;
}

TEST_F(AvidInterplay, ClipsAreCheckedInWithTheirAafBytes) {
  const auto p = Make(m_peer.Url());
  const VrkMXFInfoEx info = InterplayClipInfo();
  // Index -1 asks for a new record, while the later call with 0 reuses the first one.
  ASSERT_EQ(p->AddClip(&info, VideoWriterRecord(Folder()), -1, "", ""), 0);
  const auto requests = m_peer.Requests();
  ASSERT_EQ(Operations(), (std::vector<std::string>{"CreateFolder", "CheckInAAF"}));
  EXPECT_NE(requests[0].raw.find("interplay://WG1/Projects"), std::string::npos);
  ASSERT_TRUE(requests[1].hasAttachment);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary files.
  EXPECT_TRUE(requests[1].attachment == qvn::testsupport::ReadFile(m_dir.File("CLIP_V01.aaf")));
  EXPECT_EQ(p->GetReferenceId(0), RecordUmid(5));
  // 32 bytes as two digits each plus 31 separators make 95 characters.
  EXPECT_EQ(p->GetReferenceId(0).size(), 95u);
  // A later check-in refills record 0 and sends it again.
  ASSERT_EQ(p->AddClip(&info, VideoWriterRecord(Folder()), 0, "", ""), 0);
  // The refill sends two further requests on top of the first two.
  EXPECT_EQ(m_peer.Requests().size(), 4u);
  EXPECT_EQ(m_log->Text().find("password='qvn'"), std::string::npos);
}

TEST_F(AvidInterplay, RefusedOrUnreachableCheckInsFailTheClip) {
  const VrkMXFInfoEx info = InterplayClipInfo();
  const auto refused = Make(m_peer.Url(), "wrong-secret");
  // A server that answers but refuses the login gives 25500; one that cannot be reached gives
  // 25005 below.
  EXPECT_EQ(CallStatusOf([&] { refused->AddClip(&info, VideoWriterRecord(Folder()), -1, "", ""); }), 25500);
  // The clip stays registered with its file, not checked in.
  ASSERT_EQ(refused->ClipCount(), 1u);
  EXPECT_EQ(refused->GetReferenceId(0), "-1");
  // The AAF is written before the check-in is attempted, so it survives the failure.
  EXPECT_TRUE(std::filesystem::exists(m_dir.File("CLIP_V01.aaf")));
  EXPECT_EQ(m_log->Text().find("wrong-secret"), std::string::npos) << "no log line holds the password";

  const auto closed = Make(ClosedHost());
  EXPECT_EQ(CallStatusOf([&] { closed->AddClip(&info, VideoWriterRecord(Folder()), -1, "", ""); }), 25005);
  const uint8_t image[] = {1, 2, 3};
  // Calls on existing clips report an unreachable server by returning -100, whereas AddClip
  // throws.
  EXPECT_EQ(closed->AddThumbnailToExistingClip(RecordUmid(5), image, sizeof image), -100);
  EXPECT_EQ(closed->AddLocatorsToExistingClip(RecordUmid(5).c_str(), kLogs), -100);
  EXPECT_EQ(closed->DeleteLocatorsFromExistingClip(RecordUmid(5).c_str(), kLogs), -100);
}

TEST_F(AvidInterplay, HeadFramesAndLocatorsOfExistingClips) {
  const auto p = Make(m_peer.Url());
  const uint8_t image[] = {0x89, 'P', 'N', 'G'};
  // "-1" is what GetReferenceId gives for a clip that was never checked in, so it is refused like
  // a missing image. A malformed UMID has its own code, -11.
  EXPECT_EQ(p->AddThumbnailToExistingClip("-1", image, sizeof image), -5);
  EXPECT_EQ(p->AddThumbnailToExistingClip(RecordUmid(5), nullptr, 4), -5);
  EXPECT_EQ(p->AddThumbnailToExistingClip("06 0a", image, sizeof image), -11);
  EXPECT_EQ(p->AddThumbnailToExistingClip(std::string(), std::string("x.png")), -5);
  // All four refusals happen before anything goes out to the server.
  EXPECT_TRUE(m_peer.Requests().empty());
  ASSERT_EQ(p->AddThumbnailToExistingClip(RecordUmid(5), image, sizeof image), 0);
  ASSERT_EQ(p->AddLocatorsToExistingClip(RecordUmid(5).c_str(), kLogs), 0);
  ASSERT_EQ(p->DeleteLocatorsFromExistingClip(RecordUmid(5).c_str(), kLogs), 0);
  // A list without entries and a null id both give -1 and send nothing, which the three-request
  // list below confirms.
  EXPECT_EQ(p->AddLocatorsToExistingClip(RecordUmid(5).c_str(), "<Logs/>"), -1);
  EXPECT_EQ(p->AddLocatorsToExistingClip(nullptr, kLogs), -1);
  const auto requests = m_peer.Requests();
  ASSERT_EQ(Operations(), (std::vector<std::string>{"SetHeadframe", "SaveUMIDLocators", "RemoveUMIDLocators"}));
  EXPECT_EQ(requests[0].attachment, std::string("\x89PNG", 4));
  EXPECT_NE(requests[0].raw.find("interplay://WG1?mobid="), std::string::npos);
  // One locator has a GUID: one URI to remove, one warning.
  EXPECT_NE(requests[2].raw.find("locatorid=060a2b340101010101010f0013-000000-0123456789ABCDEF"), std::string::npos)
      << requests[2].raw;
  EXPECT_NE(m_log->Text().find("WARNING : Could not delete locator with invalid GUID !"), std::string::npos);

  // Without a workgroup in the check-in URI nothing is sent.
  const auto bare = Make(m_peer.Url(), "qvn", "interplay://WG1");
  EXPECT_EQ(bare->AddLocatorsToExistingClip(RecordUmid(5).c_str(), kLogs), -1);
  EXPECT_EQ(bare->DeleteLocatorsFromExistingClip(RecordUmid(5).c_str(), kLogs), -1);
  // Still the three requests made by `p`, so the processor with the bare URI sent none.
  EXPECT_EQ(m_peer.Requests().size(), 3u);
  EXPECT_NE(m_log->Text().find("No Avid workgroup provided !"), std::string::npos);
}

TEST_F(AvidInterplay, AToolkitAafGetsTheRecordsCommentsLocatorsAndMarks) {
  // A clip AAF made without the record's extras stands for the toolkit's.
  MSXMLWrapper2::CXml doc;
  ASSERT_TRUE(doc.LoadXml("<NLE name='Avid'/>"));
  CVrkNLEAvidProcessor plain(doc.GetRootNode().get());
  VrkMXFInfoEx bare = InterplayClipInfo();
  // Without the log entry this AAF cannot contain "kick", so finding that word in the sent file
  // proves it was added afterwards.
  bare.m_szOtherClipInfosXml.clear();
  AvidNLEInfos* record = nullptr;
  ASSERT_EQ(plain.InitClipInfo(-1, record, &bare, VideoWriterRecord(Folder())), 0);
  std::unique_ptr<uint8_t[]> toolkit;
  uint32_t size = 0;
  ASSERT_EQ(plain.CreateAAf(record, toolkit, size), 0);

  const auto p = Make(m_peer.Url());
  const VrkMXFInfoEx info = InterplayClipInfo();
  // A valid pointer with size 0 is refused in the same way as a null buffer.
  EXPECT_EQ(p->AddClipWithAaf(&info, VideoWriterRecord(Folder()), -1, toolkit.get(), 0), -1);
  EXPECT_NE(m_log->Text().find("AddClipWithAaf failed: NULL buffer"), std::string::npos);
  // The expected 1, together with the lookup at index 1 below, shows that the refused call already
  // used up index 0.
  ASSERT_EQ(p->AddClipWithAaf(&info, VideoWriterRecord(Folder()), -1, toolkit.get(), size), 1);
  std::string sent;
  // Keeps the attachment of the last check-in, should there be several.
  for (const auto& r : m_peer.Requests())
    if (r.operation == "CheckInAAF") sent = r.attachment;
  ASSERT_FALSE(sent.empty()) << Operations().size();
  EXPECT_TRUE(sent == qvn::testsupport::ReadFile(m_dir.File("CLIP_V01.aaf")));
  aaf::Ptr<aaf::Object> root;
  ASSERT_EQ(aaf::ReadImage(reinterpret_cast<const uint8_t*>(sent.data()), sent.size(), root), 0);
  const std::string dump = aaf::Dump(*root);
  // The two suffixes stand for the in and out marks and the word for the log entry, none of which
  // came from the caller's buffer alone.
  for (const char* part : {"_IN", "_OUT", "kick"}) EXPECT_NE(dump.find(part), std::string::npos) << part;
  EXPECT_EQ(p->GetReferenceId(1), RecordUmid(5));
}

}  // namespace
