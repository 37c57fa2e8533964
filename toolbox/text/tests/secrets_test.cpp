#include <string>

#include <gtest/gtest.h>

#include "toolbox/text/Secrets.h"

namespace {

using VrkTbx::BareServers;
using VrkTbx::MaskSecrets;

struct Case {
  const char* text;
  BareServers bare;
  const char* masked;
};

// Each form of secret the program writes, as a log line, a report value or
// a request dump holds it.
TEST(Secrets, EverySecretFormIsMasked) {
  const Case cases[] = {
      // A password holding '@', ':' or both; several servers in one list.
      {"ftp://u:p@ss@h/x", BareServers::kNone, "ftp://u:*****@h/x"},
      {"ftp://u:pa:ss@h:2121/x", BareServers::kNone, "ftp://u:*****@h:2121/x"},
      {"ftp://u:a:b@c@h1|v:q@h2|h3|w:@h4/C", BareServers::kNone, "ftp://u:*****@h1|v:*****@h2|h3|w:*****@h4/C"},
      // URL-encoded: the encoded form is what the text holds, and is masked whole.
      {"ftp://u%40x:p%40%3As@h/x", BareServers::kNone, "ftp://u%40x:*****@h/x"},
      // A user without password, and no user at all: nothing to mask.
      {"ftp://anonymous@h/x", BareServers::kNone, "ftp://anonymous@h/x"},
      {"ftp://h:21/x", BareServers::kNone, "ftp://h:21/x"},
      // The line the format handler logs for a source it cannot identify.
      {"CreateFormatHandler (FormatHandler): file not identified [ftp://u:p@w@h1|v:q@h2/a.mxf]", BareServers::kNone,
       "CreateFormatHandler (FormatHandler): file not identified [ftp://u:*****@h1|v:*****@h2/a.mxf]"},
      // Protected settings and the values named as passwords (check-in, gateway, server access).
      {"Password=qvnp1:AbC+/9xyz== kept", BareServers::kNone, "Password=***** kept"},
      {"stored qvnp1:AbC+/9xyz==;next", BareServers::kNone, "stored qvnp1:*****;next"},
      {"<CheckIn user=\"a\" password=\"s3 cr@t\"/>", BareServers::kNone, "<CheckIn user=\"a\" password=\"*****\"/>"},
      {"<Gbe login='l' password='x\"y' port=\"21\"/>", BareServers::kNone,
       "<Gbe login='l' password='*****' port=\"21\"/>"},
      {"<qs:Password>top</qs:Password> kept <b>", BareServers::kNone, "<qs:Password>*****</qs:Password> kept <b>"},
      {"interplayPassword = \"pw\"", BareServers::kNone, "interplayPassword = \"*****\""},
      {"{\"password\": \"pw\"}", BareServers::kNone, "{\"password\": \"*****\"}"},
      {"cut line password=\"abcdef", BareServers::kNone, "cut line password=\"*****"},
      {"<v password=\"\"/>", BareServers::kNone, "<v password=\"\"/>"},
      {"PASS s e c\r\nTYPE I", BareServers::kNone, "PASS *****\r\nTYPE I"},
      // Servers without a scheme: the whole text, or any word of a log line.
      {"a:p@h1|b:q@r@h2", BareServers::kWhole, "a:*****@h1|b:*****@h2"},
      {"a:p@h1|b:q@h2", BareServers::kNone, "a:p@h1|b:q@h2"},
      {"AddFtpServer: a:p@s@h1|b:q@h2 [c:r@h3]", BareServers::kWords,
       "AddFtpServer: a:*****@h1|b:*****@h2 [c:*****@h3]"},
      {"at 10:30 user@host said: x y@z", BareServers::kWords, "at 10:30 user@host said: x y@z"},
      {"/media/a:b/c.mxf", BareServers::kWords, "/media/a:b/c.mxf"},
      // Addresses inside what first read as another one's host or user.
      {"x[FTP://h:3|u:pw@h2/b", BareServers::kWhole, "x[FTP://h:3|u:*****@h2/b"},
      {"n=1,zb:p/w@h|c:q@k/x", BareServers::kWords, "n=1,zb:*****@h|c:*****@k/x"},
      {"[OvxFtp=:p/w@1.2.3.4;OvxNum=1", BareServers::kWords, "[OvxFtp=:*****@1.2.3.4;OvxNum=1"},
      {"@h0:32|b:pw@h/x", BareServers::kWords, "@h0:32|b:*****@h/x"},
      // An address whose scheme sits in the servers part of one without a
      // password (an unclosed '[' hides the ':' of a server).
      {"xy://%[ftp://a:pw@h:0|h:0/", BareServers::kNone, "xy://%[ftp://a:*****@h:0|h:0/"},
      {"ftp::p@h.co/ab://%[ftp://a:pw@h:0|h:0/", BareServers::kWords, "ftp::*****@h.co/ab://%[ftp://a:*****@h:0|h:0/"},
      {"qvnp1:AAA=qvnp1:BBB==", BareServers::kNone, "qvnp1:*****qvnp1:*****"},
      // Nothing secret: left as it is.
      {"passwords: 3, mail john@example.org", BareServers::kWords, "passwords: 3, mail john@example.org"},
  };
  for (const Case& c : cases) {
    const std::string once = MaskSecrets(c.text, c.bare);
    EXPECT_EQ(once, c.masked) << c.text;
    EXPECT_EQ(MaskSecrets(once, c.bare), once) << c.text;
  }
}

// What the masker leaves holds no password the server-list parser reads.
TEST(Secrets, TheParserFindsNoPasswordInAMaskedAddress) {
  for (const char* address : {"ftp://u:p@w:d@h1|v:q/r@h2/x", "ftp:\\\\u:p\\w@h\\x", "ftp:u:pw@h/x",
                              "FTP://u:@h|w:x@[::1]:21/x"}) {
    const std::string masked = MaskSecrets(address);
    for (const VrkTbx::ServerAddress& s : VrkTbx::ParseServerList(masked).servers) {
      if (s.hasPassword) {
        EXPECT_EQ(s.password, VrkTbx::kPasswordMask) << address << " -> " << masked;
      }
    }
  }
}

// A text built so that each mask uncovers another address (a fuzz find: its
// rounds of masking kept changing it) is masked from its first secret on, and
// masking the result again leaves it as it is.
TEST(Secrets, ATextWhoseMasksKeepUncoveringAddressesIsMaskedFromItsFirstSecretOn) {
  const std::string text(
      "OvjFt/fA:\\\\t[ppassw\226ord:@/fA:\\\\t[ppa\004sswor\012\000t/fA:\\\\t\334@\223\000Pa\000\000"
      "[ppassword:@/fA:\\\\t[prd:@/fA:\\\\t[ppassword://:;@\377\377\377\002://:;@p:"
      "d://:;@p\377\377\002://:;@p:password://:;@\377\377\377\002:/oa\000\000[ppassword:@/fA:\\"
      "\\t[prd:@/fA:\\\\t[ppassword://:;@\377\377\377\002://:;@p:d://:;@p\377\377\002://:;@"
      "p:password://:;@\377\377\377\002:/o/:;@p:d://:;@p\377\377\002://:;@p:d://:;@p:/\077:"
      "@p:/\077:;@",
      308);
  const std::string once = MaskSecrets(text);
  EXPECT_EQ(MaskSecrets(once), once);
  EXPECT_EQ(once.rfind("OvjFt/fA:", 0), 0u) << once;
  for (const VrkTbx::ServerAddress& s : VrkTbx::ParseServerList(once).servers) {
    if (s.hasPassword) {
      EXPECT_EQ(s.password, VrkTbx::kPasswordMask) << once;
    }
  }
}

// Another such text (a fuzz find): it held a '*' right before the place its
// first pass masked, so that the cut-off text read "password:******", which
// masking again changed. The result is what masking leaves as it is.
TEST(Secrets, ATextCutOffAfterItsRoundsIsWhatMaskingLeaves) {
  const std::string hex(
      "4f766a46742f66413a4c5c745b707061737377966f72643a402f66413a5c5c745b7070617373776f72643a2a2f2f3a3b"
      "40ffffff023a2f2f3a3b40703a643a2f2f3a3b4070ffff023a2f2f3a3b40703a70617373776f72643a2f2f3a3b40ffff"
      "ff023a2f6f6100005b707041617373776f72643a402f66413a5c5c745b7072643a402f66413a5c5c745b707061737377"
      "6f72643a2f2f3a3b40ffffff023a2f2f3a3b40703a643a2f2f3a3b4070ffff023a2f2f3a3b40703a70617373776f7264"
      "3a2f2f3a3b40ffffff02617373776f72643a2f2f3a3b40ffffff023a2f2f3a3b40703a643a2f2f3a3b4070ffff023a2f"
      "2f3a3b40703a70617373776f72643a2f2f3a3b40ffffff023a2f3a643a2f2f3a3b4070ffff937074000000166674703a"
      "2f2f3a3effff023a2f2f403a3b40703a7061");
  std::string text;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  const std::string once = MaskSecrets(text);
  EXPECT_EQ(MaskSecrets(once), once);
  EXPECT_EQ(once.find("******"), std::string::npos) << once;
}
}  // namespace
