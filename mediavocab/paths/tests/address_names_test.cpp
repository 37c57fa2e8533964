#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mediavocab/paths/QvnJobHelpers.h"

namespace {

VrkTbx::BareServers Bare(bool withoutScheme) {
  return withoutScheme ? VrkTbx::BareServers::kWhole : VrkTbx::BareServers::kNone;
}

struct MaskCase {
  const char* address;
  bool withoutScheme;
  const char* masked;
};

TEST(AddressPasswords, EachServersPasswordIsMasked) {
  const MaskCase cases[] = {
      {"ftp://user:secret@10.0.0.1/clips/A.MXF", false, "ftp://user:*****@10.0.0.1/clips/A.MXF"},
      {"ftp://a:p1@h1:21|b:p2@h2/x", false, "ftp://a:*****@h1:21|b:*****@h2/x"},
      {"ftp://anonymous@h/x", false, "ftp://anonymous@h/x"},
      {"ftp://h:2121/x:y@z", false, "ftp://h:2121/x:y@z"},            // a port, then a path holding '@'
      {"ftp://u:pa/ss@h/clip", false, "ftp://u:*****@h/clip"},         // an unencoded '/' in the password
      {"http://u:p@h/x", false, "http://u:*****@h/x"},
      {"u:p@h/x", false, "u:p@h/x"},                                   // no scheme: kept
      {"u:p@h/x", true, "u:*****@h/x"},
      {"a:p@h1|b:q@h2", true, "a:*****@h1|b:*****@h2"},
      {"/media/clip.mxf", true, "/media/clip.mxf"},
      {"", false, ""},
      {"ftp://u:pw@h1|u2:pw2@h2/CLIP", false, "ftp://u:*****@h1|u2:*****@h2/CLIP"},
      {"ftp://u:p@ss@h1|u2:a@b@c@h2/CLIP", false, "ftp://u:*****@h1|u2:*****@h2/CLIP"},  // '@' in passwords
      {"ftp://u:p/w@d@h/CLIP", false, "ftp://u:*****@h/CLIP"},                           // masked whole
      {"ftp://u@h1|h2/CLIP", false, "ftp://u@h1|h2/CLIP"},
      {"ftp://h1:21|h2/CLIP", false, "ftp://h1:21|h2/CLIP"},
      {"ftp://u:pw@[::1]:2121/CLIP", false, "ftp://u:*****@[::1]:2121/CLIP"},
      {"ftp://[::1]:2121/a:b@c", false, "ftp://[::1]:2121/a:b@c"},
      {"ftp://[fe80::1]/x", false, "ftp://[fe80::1]/x"},
      {"Source location [ftp://u:pw@h1|v:q@h2/Seq/1.CLP] failed: no clip at ftp://w:s@h3/x, again",
       false, "Source location [ftp://u:*****@h1|v:*****@h2/Seq/1.CLP] failed: no clip at ftp://w:*****@h3/x, again"},
      {"<location>FTP://u:pw@h/a.CLP</location>", false, "<location>FTP://u:*****@h/a.CLP</location>"},
      {"ftp:\\\\u:pw@h\\clip", false, "ftp:\\\\u:*****@h\\clip"},
      {"ftp:u:pw@host/x", false, "ftp:u:*****@host/x"},
      {"Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@127.0.0.1,127.0.0.2\\5", false,
       "Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:*****@127.0.0.1,127.0.0.2\\5"},
      {"D:\\out\\a:b@c.mxf", false, "D:\\out\\a:b@c.mxf"},
      {"at 10:30 user@host said: x", false, "at 10:30 user@host said: x"},
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(VrkTbx::MaskSecrets(c.address, Bare(c.withoutScheme)), c.masked) << c.address;
}

// An address that starts in the path of an Ovx link's login ends at the ';'
// ending that login: its password never swallows the ';', so masking the
// masked text changes nothing (a second pass once took the login to the
// later '@').
TEST(AddressPasswords, AnAddressInsideAnotherEndsWithIt) {
  const MaskCase cases[] = {
      {"OvxFtp=ftp://ftp://:;@", false, "OvxFtp=ftp://ftp://:;@"},
      {"OvxFtp=a:/ftp://ftp://;@\\", false, "OvxFtp=a:/ftp://ftp://;@\\"},
      {"OvxFtp=:://ftp://:;@", false, "OvxFtp=:://ftp://:;@"},
      // Inside the login, up to its ';', an address keeps its password masked.
      {"OvxFtp=x/ftp://u:pw@h;ftp://v:q@k/y", false, "OvxFtp=x/ftp://u:*****@h;ftp://v:*****@k/y"},
  };
  for (const MaskCase& c : cases) {
    const std::string once = VrkTbx::MaskSecrets(c.address, Bare(c.withoutScheme));
    EXPECT_EQ(once, c.masked) << c.address;
    EXPECT_EQ(VrkTbx::MaskSecrets(once, Bare(c.withoutScheme)), once) << c.address;
  }
}

TEST(ServerLists, ServersOfAnAddress) {
  struct Server {
    const char* user;
    const char* password;
    const char* host;
    uint16_t port;
  };
  struct Case {
    const char* address;
    std::vector<Server> servers;
    const char* rest;  // what follows the servers part
  } cases[] = {
      {"ftp://u:pw@h1|u2:pw2@h2/CLIP", {{"u", "pw", "h1", 0}, {"u2", "pw2", "h2", 0}}, "/CLIP"},
      {"ftp://u:p@ss@h1:2121/x", {{"u", "p@ss", "h1", 2121}}, "/x"},
      {"ftp://u:pa/ss@h/clip", {{"u", "pa/ss", "h", 0}}, "/clip"},
      {"ftp://u@h/x:y@z", {{"u", "", "h", 0}}, "/x:y@z"},
      {"ftp://h:2121/x:y@z", {{"", "", "h", 2121}}, "/x:y@z"},
      {"ftp://u:pw@[::1]:21/C", {{"u", "pw", "[::1]", 21}}, "/C"},
      {"ftp:\\\\srv\\clip", {{"", "", "srv", 0}}, "\\clip"},
      {"a:p@h1||b@h2", {{"a", "p", "h1", 0}, {"b", "", "h2", 0}}, ""},
      {"ftp://", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::string address = c.address;
    const QvnJobHelpers::ServerList list = QvnJobHelpers::ParseServerList(address);
    ASSERT_EQ(list.servers.size(), c.servers.size());
    for (size_t i = 0; i < c.servers.size(); ++i) {
      EXPECT_EQ(list.servers[i].user, c.servers[i].user) << i;
      EXPECT_EQ(list.servers[i].password, c.servers[i].password) << i;
      EXPECT_EQ(list.servers[i].host, c.servers[i].host) << i;
      EXPECT_EQ(list.servers[i].port, c.servers[i].port) << i;
    }
    EXPECT_EQ(address.substr(list.authorityEnd), c.rest);
  }
  EXPECT_TRUE(QvnJobHelpers::ParseServerList("ftp://h:70000/x").servers.at(0).badPort);
}

TEST(JobTypeNames, NamedTypesAndTheRest) {
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(QvnJobTypeOf(1)), "Backup");
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(QvnJobTypeOf(12)), "EDL Backup");
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(QvnJobTypeOf(15)), "Metadata");
  for (int type : {0, 10, 13, 16, -1}) EXPECT_STREQ(QvnJobHelpers::JobTypeName(QvnJobTypeOf(type)), "Undefined") << type;
}

}  // namespace
