/*
 * Tests the merging of writer and encoder configurations, the removal of the namespace and the
 * failure paths. Results are checked by parsing the produced text again with ChildNames or by
 * searching it for substrings. For failures, LogCapture collects what is logged while it is alive,
 * so each case can be matched with its message.
 */
#include "transcoder/base/EncoderConfig.h"

#include <gtest/gtest.h>
#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <memory>
#include <string>
#include <vector>

#include "ftp/jobio/RenderingProfileChecker.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"

namespace {

// Listens on a named logger for its own lifetime. The checks can only succeed if the code under
// test logs to that logger or to one of its children, so the name must follow any change there.
class LogCapture {
 public:
  LogCapture() : m_appender(std::make_shared<Appender>()) {
    log4cxx::Logger::getLogger("quorvane.transcoder")->addAppender(m_appender);
  }
  // Without the removal the logger would keep its shared reference, and the appender would go on
  // collecting messages from later tests.
  ~LogCapture() { log4cxx::Logger::getLogger("quorvane.transcoder")->removeAppender(m_appender); }
  bool Has(const std::string& text) const {
    for (const auto& m : m_appender->messages)
      if (m.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      // Stores the bare message text without level or time, which is why no layout is required.
      messages.push_back(e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::vector<std::string> messages;
  };
  std::shared_ptr<Appender> m_appender;
};

std::vector<std::string> ChildNames(const std::string& xml) {
  xmlpp::DomParser p;
  // EXPECT does not stop the function, so the null checks below are still needed after a failed
  // parse.
  EXPECT_TRUE(p.parse_buffer(xml.data(), xml.size())) << xml;
  std::vector<std::string> names;
  if (p.document == nullptr || p.document->get_root_node() == nullptr) return names;
  for (const xmlpp::Node* n : p.document->get_root_node()->get_children()) {
    // The cast skips text and other non-element nodes, so whitespace between elements does not
    // affect the comparison.
    if (const auto* e = dynamic_cast<const xmlpp::Element*>(n)) names.push_back(e->name);
  }
  return names;
}

const std::string kUri = qvn::jobio::kEncoderNamespace;

TEST(EncoderConfigTest, WriterConfigurationIsMergedAsTheLastChild) {
  CEncoderConfig c;
  EXPECT_EQ(c.option, -1);
  const std::string encoder = "<VrkEncoderCfg xmlns=\"" + kUri + "\"><A>1</A><B>2</B></VrkEncoderCfg>";
  ASSERT_TRUE(CEncoderConfig::SetEncoderConfig("<VrkBlockWriterCfg><W>3</W></VrkBlockWriterCfg>", encoder.c_str(), c));
  // The order matters as well as the names: the imported writer root has to follow A and B.
  EXPECT_EQ(ChildNames(c.encoderConfig), (std::vector<std::string>{"A", "B", "VrkBlockWriterCfg"}));
  EXPECT_EQ(c.encoderConfig.find("xmlns"), std::string::npos);
  EXPECT_NE(c.encoderConfig.find("<W>3</W>"), std::string::npos);
}

TEST(EncoderConfigTest, OnlyTheEncoderSchemaNamespaceIsRemoved) {
  CEncoderConfig c;
  // Single quotes here and double quotes in the merge test cover both ways of writing the
  // attribute.
  const std::string single = "<VrkEncoderCfg xmlns='" + kUri + "'><A/></VrkEncoderCfg>";
  ASSERT_TRUE(CEncoderConfig::SetEncoderConfig(nullptr, single.c_str(), c));
  EXPECT_EQ(c.encoderConfig.find(kUri), std::string::npos);
  EXPECT_EQ(ChildNames(c.encoderConfig), (std::vector<std::string>{"A"}));
  const std::string other = "<VrkEncoderCfg xmlns=\"urn:other\"><A/></VrkEncoderCfg>";
  ASSERT_TRUE(CEncoderConfig::SetEncoderConfig(nullptr, other.c_str(), c));
  EXPECT_NE(c.encoderConfig.find("urn:other"), std::string::npos);
}

TEST(EncoderConfigTest, FailuresAreLoggedAndLeaveTheRecord) {
  struct Case {
    const char* writer;
    const char* encoder;
    const char* line;
  } cases[] = {
      {nullptr, "", "Failed to load xml profile"},
      {nullptr, "<VrkEncoderCfg>", "Failed to load xml profile"},
      {"", "<VrkEncoderCfg/>", "FAILED to Load xml writer config - "},
      {"not xml", "<VrkEncoderCfg><A/></VrkEncoderCfg>", "FAILED to Load xml writer config - not xml"},
  };
  for (const Case& k : cases) {
    // A new capture for each case keeps a message logged by an earlier one from satisfying the
    // check.
    LogCapture log;
    CEncoderConfig c;
    c.encoderConfig = "before";
    EXPECT_FALSE(CEncoderConfig::SetEncoderConfig(k.writer, k.encoder, c)) << k.line;
    EXPECT_EQ(c.encoderConfig, "before");
    EXPECT_TRUE(log.Has(k.line)) << k.line;
  }
}

}  // namespace
