/*
 * Checks how the graphics settings file is read: the line syntax, the defaults, when the file is
 * loaded and how passwords are handled. Most tests write orad.cfg into a data root of their own
 * and then build a CConfigFile, which finds the file there. Values are compared through the
 * getters, so the tests do not depend on how the object stores them.
 */
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "plugins/effects/GfxPlayout/core/ConfigFile.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "toolbox/crypto/Protector.h"

using mmeVideoFx::Orad::Configuration::Internal::CConfigFile;

namespace {

using Getter = std::function<std::string(CConfigFile&)>;

// Maps each settings key, in lower case, to the getter that returns its value. The port is turned
// into text so that one string comparison serves every key.
const std::map<std::string, Getter>& Getters() {
  static const std::map<std::string, Getter> getters = {
      {"ip", [](CConfigFile& c) { return c.GetServerAddress(); }},
      {"port", [](CConfigFile& c) { return std::to_string(c.GetServerPort()); }},
      {"output", [](CConfigFile& c) { return c.GetOutput(); }},
      {"databasename", [](CConfigFile& c) { return c.GetDatabaseName(); }},
      {"user", [](CConfigFile& c) { return c.GetUser(); }},
      {"password", [](CConfigFile& c) { return c.GetPassword(); }},
      {"oraddatapath", [](CConfigFile& c) { return c.GetOradDataPath(); }},
      {"oradcomputerlogin", [](CConfigFile& c) { return c.GetOradComputerLogin(); }},
      {"oradcomputerpassword", [](CConfigFile& c) { return c.GetOradComputerPassword(); }},
  };
  return getters;
}

// Each row is a whole file, one key to ask for and the value expected. A line that is not
// understood never fails the read: the key just keeps its default, as "port =7001" style keys with
// a space leave the port at 0.
TEST(GfxSettingsFile, LinesReadAsKeyValuePairs) {
  struct Case {
    const char* content;
    const char* key;
    const char* expected;
  } cases[] = {
      {"PORT=7001\r\n", "port", "7001"},                      // keys are compared lower-cased
      {"port = 7001\r\n", "port", "0"},                       // key "port " is not "port"
      {"port=abc\r\n", "port", "0"},                          // not a number
      {"port= 12x\r\n", "port", "12"},                        // C library's decimal reading
      {"output= 1\r\n", "output", " 1"},                      // values are not trimmed
      {"port=1\r\nip=10.1.2.3", "ip", "10.1.2.3"},            // last line without a line end
      {"//ip=1.2.3.4\r\n[ip=5.6.7.8]\r\n", "ip", "0.0.0.0"},  // comment and section lines
      {"user=a=b\r\n", "user", "a=b"},                        // the first '=' splits
      {"ip=1.1.1.1\nip=2.2.2.2\n", "ip", "2.2.2.2"},          // the later value wins
      {"no pair here\r\n\r\noutput=7\r\n", "output", "7"},    // other lines are skipped
      {"DatabaseName=GFX\\MAIN\r\n", "databasename", "GFX\\MAIN"},
      {"oraddatapath=\\\\gfx\\data\r\n", "oraddatapath", "\\\\gfx\\data"},
      {"OradComputerLogin=op\r\n", "oradcomputerlogin", "op"},
      {"unknown=1\r\n", "output", "0"},
      {"", "ip", "0.0.0.0"},  // empty file: defaults
      {"", "port", "0"},
      {"", "output", "0"},
      {"", "databasename", ""},  // no built-in database login
      {"", "user", ""},
      {"", "password", ""},
  };
  for (const auto& c : cases) {
    // A new root and a new object for each row keep values of an earlier row from showing up in
    // this one.
    gfxtest::CSettingsRoot root;
    root.Write(c.content);
    CConfigFile file;
    EXPECT_EQ(Getters().at(c.key)(file), c.expected) << "file: " << c.content << " key: " << c.key;
  }
}

// A missing file is not remembered as read, so a file that appears later is still picked up by the
// same object. After a successful read the object no longer follows changes to the file.
TEST(GfxSettingsFile, EveryGetterTriesAMissingFileAgainAndThenKeepsWhatItRead) {
  const std::string content =
      "ip=10.0.0.9\r\nport=7001\r\noutput=3\r\ndatabasename=db\r\nuser=u\r\npassword=p\r\n"
      "oraddatapath=x\r\noradcomputerlogin=l\r\noradcomputerpassword=q\r\n";
  const std::map<std::string, std::string> expected = {
      {"ip", "10.0.0.9"}, {"port", "7001"}, {"output", "3"}, {"databasename", "db"},           {"user", "u"},
      {"password", "p"},  {"oraddatapath", "x"}, {"oradcomputerlogin", "l"}, {"oradcomputerpassword", "q"}};
  for (const auto& [key, getter] : Getters()) {
    // Starting over for each key shows that every getter can trigger the late read by itself,
    // without help from one called before it.
    gfxtest::CSettingsRoot root;
    CConfigFile file;
    // This read happens while the file is missing and gives the default; the object must try again
    // after it.
    EXPECT_EQ(file.GetServerPort(), 0);
    root.Write(content);
    EXPECT_EQ(getter(file), expected.at(key)) << key;
    // Once read, the values stay while the object lives.
    root.Write("ip=1.1.1.1\r\nport=1\r\n");
    EXPECT_EQ(getter(file), expected.at(key)) << key;
  }
}

// No data root is set up here, since the path given is used as it stands. Keys absent from that
// file still get their defaults.
TEST(GfxSettingsFile, FileNamedByTheConstructorIsReadFromThatPath) {
  qvn::testsupport::TempDir dir;
  const auto path = dir.WriteFile("site.cfg", "ip=192.168.0.2\n");
  CConfigFile file(path.string());
  EXPECT_EQ(file.GetServerAddress(), "192.168.0.2");
  EXPECT_EQ(file.GetDatabaseName(), "");
}

TEST(GfxSettingsFile, PasswordsOpenFromTheProtectedFormAndNeverReachTheLog) {
  // Must come before Protect, because the key for protected values lies below the data root.
  gfxtest::CSettingsRoot root;
  gfxtest::CLogLines log;
  const auto stored = qvn::protect::Protect("Db-Secret-17");
  ASSERT_TRUE(stored);
  root.Write("password=" + *stored + "\r\noradcomputerpassword=Share-Plain-42\r\n");
  // Two objects read the plain password four times in total, yet only one warning may appear, so
  // the warning is not tied to a single object.
  for (int i = 0; i < 2; ++i) {
    CConfigFile file;
    EXPECT_EQ(file.GetPassword(), "Db-Secret-17");
    EXPECT_EQ(file.GetOradComputerPassword(), "Share-Plain-42");
    EXPECT_EQ(file.GetOradComputerPassword(), "Share-Plain-42");
  }
  // The plain value is warned about once, by its key.
  const auto warnings = log.At("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("oradcomputerpassword"), std::string::npos);

  // A protected value that does not open gives no password.
  root.Write("password=qvnp1:AAAAdamaged\r\n");
  EXPECT_EQ(CConfigFile().GetPassword(), "");
  // The capture takes every level, so this also covers debug output and whatever was logged for
  // the damaged value, whose stored text must stay out as well.
  for (const auto& line : log.Lines()) {
    EXPECT_EQ(line.text.find("Db-Secret-17"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("Share-Plain-42"), std::string::npos) << line.text;
    EXPECT_EQ(line.text.find("AAAAdamaged"), std::string::npos) << line.text;
  }
}

}  // namespace
