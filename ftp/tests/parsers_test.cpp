// Server lists, URLs, PASV, PORT and SIZE texts, and the command-line check.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "ftp/FtpParsers.h"
#include "ftp/tests/FtpTestSupport.h"
#include "toolbox/text/Secrets.h"

using namespace VrkFtpClient;

namespace {

// Each braced list in the tests converts to an FtpServer, so its values must stay in the order
// host, port, user, password.
bool Same(const FtpServer& a, const FtpServer& b) {
  return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password;
}

}  // namespace

TEST(FtpServerList, ServerListsAddServersInOrderAndNeverTheSameHostAndUserTwice) {
  ftptest::RecordingClient client;
  // '|' separates servers, and the path after the last one is dropped. h2 names no port, so it
  // gets 21.
  client.AddFtpServer("ftp://u:p@h1:2121|h2/some/path");
  ASSERT_EQ(client.Servers().size(), 2u);
  EXPECT_TRUE(Same(client.Servers()[0], {"h1", 2121, "u", "p"}));
  EXPECT_TRUE(Same(client.Servers()[1], {"h2", 21, "", ""}));
  // Port and password differ here too, yet entry 0 keeps 2121 and "p": the first entry wins, and
  // the port is not part of what makes a server the same.
  client.AddFtpServer("u:other@h1:21");  // same host and user: nothing changes
  client.AddFtpServer("v@h1");           // another user on the same host: a new entry
  ASSERT_EQ(client.Servers().size(), 3u);
  EXPECT_TRUE(Same(client.Servers()[0], {"h1", 2121, "u", "p"}));
  EXPECT_TRUE(Same(client.Servers()[2], {"h1", 21, "v", ""}));
}

TEST(FtpServerList, PiecesOfAServerList) {
  // The user ends at the first ':' and the host starts after the last '@', so "a:b:c@h" gives
  // password "b:c" and "u:p@ss@h1" gives "p@ss". Percent codes are decoded only after the split;
  // decoded earlier, %40, %3A, %7C and %2F would act as separators. A piece without a host adds no
  // server.
  struct Case {
    const char* list;
    std::vector<FtpServer> servers;
  } cases[] = {
      {"", {}},
      {"ftp://", {}},
      {"||", {}},
      {"host", {{"host", 21, "", ""}}},
      {"host/dir/file", {{"host", 21, "", ""}}},
      {"host:99999/x", {}},  // no TCP port: not another port by wrap-around
      {"host:21x", {{"host", 21, "", ""}}},
      {"user@10.0.0.5:2100", {{"10.0.0.5", 2100, "user", ""}}},
      {"a:b:c@h", {{"h", 21, "a", "b:c"}}},
      {"u:p@ss@h1|v:w@h2/CLIP", {{"h1", 21, "u", "p@ss"}, {"h2", 21, "v", "w"}}},  // '@' in a password
      {"u:pw@[::1]:2121/x", {{"[::1]", 2121, "u", "pw"}}},
      {"@h", {{"h", 21, "", ""}}},
      {"u:p@", {}},
      // Percent-encoded user and password: the encoder of clip addresses writes these.
      {"ftp://us%40er:p%3Aa%7Cs%2Fs@h1|h2", {{"h1", 21, "us@er", "p:a|s/s"}, {"h2", 21, "", ""}}},
  };
  for (const Case& c : cases) {
    auto got = ParseServerList(c.list);
    // Must stop the test on a mismatch: the loop below indexes c.servers by the size of got.
    ASSERT_EQ(got.size(), c.servers.size()) << c.list;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(Same(got[i], c.servers[i])) << c.list << " #" << i;
  }
}

TEST(FtpServerList, PasswordsAreMaskedInLogs) {
  EXPECT_EQ(VrkTbx::MaskSecrets(std::string("ftp://u:secret@h1:2121|v:x@h2|h3"), VrkTbx::BareServers::kWhole), "ftp://u:*****@h1:2121|v:*****@h2|h3");
  // Has to stand before AddFtpServer, whose log line is what gets checked.
  ftptest::ScopedLogCapture log;
  ftptest::RecordingClient client;
  client.AddFtpServer("ftp://u:s3cr3t@h1");
  EXPECT_TRUE(log.capture->Contains("AddFtpServer: ftp://u:*****@h1"));
  EXPECT_FALSE(log.capture->Contains("s3cr3t"));
}

TEST(FtpUrl, ServerPartAndDecodedPath) {
  // The server part keeps scheme, login and all alternatives, ready for the server list parser.
  // Backslashes become slashes, and text without the ftp scheme is all path. Only the path is
  // decoded, so "%20B%25" becomes " B%".
  struct Case {
    const char* url;
    const char* server;
    const char* path;
  } cases[] = {
      {"ftp://u:p@h1:2121|h2/dir/file.mxf", "ftp://u:p@h1:2121|h2", "/dir/file.mxf"},
      {"ftp:\\\\h\\dir\\f", "ftp://h", "/dir/f"},
      {"ftp://h", "ftp://h", ""},
      {"/local/dir/file", "", "/local/dir/file"},
      {"ftp://h/Id/Louth/A%20B%25.CLP", "ftp://h", "/Id/Louth/A B%.CLP"},
      {"ftp://h/bad%0D%0ARETR", "ftp://h", "/bad\r\nRETR"},  // refused later, when sent
  };
  for (const Case& c : cases) {
    std::string server, path;
    SplitFtpUrl(c.url, server, path);
    EXPECT_EQ(server, c.server) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
  }
  ftptest::RecordingClient client;
  std::string server, path;
  // One call does both jobs: it adds h1 and h2 to the client and hands back the path.
  client.AddServersFromUrl("ftp://u:p@h1:2121|h2/x/y", server, path);
  EXPECT_EQ(path, "/x/y");
  EXPECT_EQ(client.Servers().size(), 2u);
}

TEST(FtpReplies, PasvAddresses) {
  // The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001. Six numbers from
  // 0 to 255 must stand in parentheses, and an earlier '(' that does not start such a group is
  // passed over.
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"227 Entering Passive Mode (10,0,0,5,19,137)", true, "10.0.0.5", 5001},
      {"227 Entering Passive Mode (127,0,0,1,255,255).", true, "127.0.0.1", 65535},
      {"227 =( not this (1, 2, 3, 4, 0, 21)", true, "1.2.3.4", 21},
      {"227 Entering Passive Mode 10,0,0,5,19,137", false, "", 0},
      {"227 (10,0,0,5,19)", false, "", 0},
      {"227 (10,0,0,5,19,)", false, "", 0},
      {"227 (256,0,0,5,19,137)", false, "", 0},
      {"227 (-1,0,0,5,19,137)", false, "", 0},
      {"227 (10,0,0,5,19,99999999999999999999)", false, "", 0},
      {"", false, "", 0},
  };
  for (const Case& c : cases) {
    auto a = ParsePasvReply(c.text);
    ASSERT_EQ(a.has_value(), c.ok) << c.text;
    // A refused reply has no address to compare; its host and port columns are only fillers.
    if (!a) continue;
    char text[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, a->host, text, sizeof text);
    EXPECT_STREQ(text, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
  }
  ftptest::RecordingClient client;
  sockaddr_in address{};
  // Where the parser returns an empty optional, the client call throws. The exception is caught by
  // hand so that its error code can be checked.
  try {
    client.FtpDataPortToSocketAddress("227 Entering Passive Mode 10,0,0,5,19,137", address);
    ADD_FAILURE() << "no exception";
  } catch (const FTPConnectException& e) {
    EXPECT_EQ(e.GetError(), 4);
  }
}

TEST(FtpReplies, PortArgumentAndSize) {
  // The address is taken in host byte order, highest byte first: 0xC0A80114 is 192.168.1.20. The
  // port is split into 50000 / 256 = 195 and the remainder 80.
  EXPECT_EQ(FormatPortArgument(0xC0A80114, 50000), "192,168,1,20,195,80");
  EXPECT_EQ(FormatPortArgument(0x7F000001, 21), "127,0,0,1,0,21");
  // The size needs 64 bits, as 9000000000 does not fit in 32. In a multi-line reply the "213 "
  // line counts and the "213-" line does not. A number too large even for int64_t gives no size
  // instead of a clamped one.
  struct Case {
    const char* text;
    std::optional<int64_t> size;
  } cases[] = {
      {"213 1234", 1234},
      {"213 9000000000", int64_t{9000000000}},
      {"213-x\r\n213 77", 77},
      {"213 abc", std::nullopt},
      {"213 ", std::nullopt},
      {"550 Could not get file size.", std::nullopt},
      {"213 99999999999999999999999", std::nullopt},
  };
  // Comparing optionals checks presence and value at once.
  for (const Case& c : cases) EXPECT_EQ(ParseSizeReply(c.text), c.size) << c.text;
}

TEST(FtpCommandLines, OnlyTheFinalLineEndMayBeThere) {
  EXPECT_TRUE(IsSafeCommandLine("USER anonymous\r\n"));
  EXPECT_TRUE(IsSafeCommandLine("NOOP\r\n"));
  // The closing CR LF is required, not merely allowed.
  EXPECT_FALSE(IsSafeCommandLine("NOOP"));
  EXPECT_FALSE(IsSafeCommandLine("RETR a\r\nDELE b\r\n"));
  EXPECT_FALSE(IsSafeCommandLine("RETR a\nb\r\n"));
  EXPECT_FALSE(IsSafeCommandLine("RETR a\rb\r\n"));
  // The length is given because a plain literal would end at the NUL and never bring it to the
  // check. The 10 counts the NUL, 'b', CR and LF.
  EXPECT_FALSE(IsSafeCommandLine(std::string("USER a\0b\r\n", 10)));
  // An incomplete or non-hex escape stays as it is, and decoding goes on after it: %41 still
  // becomes 'A'.
  EXPECT_EQ(PercentDecode("a%2"), "a%2");
  EXPECT_EQ(PercentDecode("%zz%41"), "%zzA");
}
