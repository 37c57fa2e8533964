// The requests on the wire, as the simulator read them, against bodies
// written from the service's description: element names and namespaces, the
// credentials header, the empty SOAP action and the MTOM parts.
#include "jobs/edl/nle/NleTimeline.h"
#include "nle/Interplay/AvidChecker.h"
#include "nle/Interplay/tests/interplay_test_uris.h"
#include "sim/interplay/InterplayPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#ifndef INTERPLAY_GOLDEN_DIR
#error "INTERPLAY_GOLDEN_DIR must name the folder of the golden bodies"
#endif

namespace {

using qvn::testpeers::InterplayPeer;

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(INTERPLAY_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct Split {
  std::string head, body;
};

Split SplitRequest(const std::string& raw) {
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, ""};
  return {raw.substr(0, end + 2), raw.substr(end + 4)};
}

std::string Header(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
        line[name.size()] == ':')
      return line.substr(name.size() + 2);
  }
  return {};
}

// The MIME boundary and the content ids vary from run to run.
std::string Normalised(const std::string& head, std::string body) {
  std::smatch match;
  const std::string type = Header(head, "Content-Type");
  if (std::regex_search(type, match, std::regex("boundary=\"([^\"]+)\"")))
    for (auto at = body.find(match[1].str()); at != std::string::npos; at = body.find(match[1].str(), at))
      body.replace(at, match[1].length(), "BOUNDARY");
  body = std::regex_replace(body, std::regex("cid:[^\"]+\""), "cid:ID\"");
  body = std::regex_replace(body, std::regex("Content-ID: <[^>]+>"), "Content-ID: <ID>");
  return body;
}

class InterplayGoldenTest : public ::testing::Test {
 protected:
  // MIME calls go as multipart/related with the envelope alone, MTOM calls
  // with attachments as multipart/related XOP, MTOM calls without as plain XML.
  enum class Form { kMime, kMtom, kPlain };

  // The one request of `operation` recorded; checks the HTTP head common to all.
  std::string Body(const std::string& operation, Form form) {
    for (const auto& request : m_peer.Requests()) {
      if (request.operation != operation) continue;
      const Split split = SplitRequest(request.raw);
      EXPECT_EQ(split.head.rfind("POST /services/Assets HTTP/1.1\r\n", 0), 0u) << split.head;
      EXPECT_EQ(Header(split.head, "SOAPAction"), "\"\"") << split.head;
      const std::string type = Header(split.head, "Content-Type");
      if (form == Form::kPlain) {
        EXPECT_EQ(type, "text/xml; charset=utf-8");
      } else {
        EXPECT_EQ(type.rfind("multipart/related;", 0), 0u) << type;
        EXPECT_NE(type.find(form == Form::kMtom ? "type=\"application/xop+xml\"" : "type=\"text/xml\""),
                  std::string::npos)
            << type;
      }
      return Normalised(split.head, split.body);
    }
    ADD_FAILURE() << "no " << operation << " request recorded";
    return {};
  }
  void ExpectGolden(const std::string& operation, Form form) {
    const std::string body = Body(operation, form);
    // QVN_INTERPLAY_GOLDEN_OUT=dir writes the bodies seen, for review when
    // the service description changes.
    if (const char* out = std::getenv("QVN_INTERPLAY_GOLDEN_OUT"))
      std::ofstream(std::string(out) + "/" + operation + ".txt", std::ios::binary) << body;
    EXPECT_EQ(body, ReadGolden(operation + ".txt")) << "actual body of " << operation << ":\n" << body;
  }

  static InterplayPeer::Options Credentials() {
    InterplayPeer::Options options;
    options.user = "editor";
    options.password = "pw<&>";
    return options;
  }

  InterplayPeer m_peer{Credentials()};
  CVrkNLEAvidChecker m_checker{m_peer.Url(), "editor", "pw<&>"};
};

using interplay_test::kClip;

TEST_F(InterplayGoldenTest, FolderRequests) {
  std::list<std::string> children;
  m_checker.GetSubFolders("interplay://WG1/Projects", &children);
  ExpectGolden("GetChildren", Form::kMime);
  m_checker.CreateNewFolder("interplay://WG1/Projects/Sport");
  ExpectGolden("CreateFolder", Form::kMime);
}

TEST_F(InterplayGoldenTest, AttachmentRequests) {
  const std::string picture = "PICTURE-BYTES";
  m_checker.SetHeadFrameFromBuffer(reinterpret_cast<const unsigned char*>(picture.data()),
                                   static_cast<unsigned long>(picture.size()), kClip);
  ExpectGolden("SetHeadframe", Form::kMtom);
  const std::string aaf = "AAF-BYTES";
  m_checker.CheckInAAFFromBuffer(reinterpret_cast<const unsigned char*>(aaf.data()),
                                 static_cast<unsigned long>(aaf.size()), "interplay://WG1/Projects/Sport/", nullptr);
  ExpectGolden("CheckInAAF", Form::kMtom);
}

TEST_F(InterplayGoldenTest, SearchRequest) {
  std::list<std::string> found;
  m_checker.Search("interplay://WG1/Projects", "Vrk_Tape", "T 1", &found);
  ExpectGolden("Search", Form::kMime);
}

TEST_F(InterplayGoldenTest, LocatorRequests) {
  CVrkNLELocators locators;
  _sLocatorItem item;
  item.wsComment = L"Goal";
  item.wsDetails = L" (5)";
  item.wsGuid = L"01234567-89ab-cdef-0123-456789abcdef";
  item.dwColor = 0x0000FF00;
  item.dwPosition = 1500;
  item.wsTime = L"12:00:00";
  locators.AddLocator(item);
  _sLocatorItem bare;
  bare.wsUser = L"";
  bare.dwPosition = 3;
  locators.AddLocator(bare);
  m_checker.AddLocators(kClip, locators);
  ExpectGolden("SaveUMIDLocators", Form::kPlain);
  m_checker.DeleteLocators(kClip, {"interplay://WG1?locatorid=a", "interplay://WG1?locatorid=b"});
  ExpectGolden("RemoveUMIDLocators", Form::kPlain);
}

}  // namespace
