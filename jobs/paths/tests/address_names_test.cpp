#include <string>

#include <gtest/gtest.h>

#include "jobs/paths/QvnJobHelpers.h"

namespace {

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
  };
  for (const MaskCase& c : cases)
    EXPECT_EQ(QvnJobHelpers::MaskAddressPasswords(c.address, c.withoutScheme), c.masked) << c.address;
}

TEST(JobTypeNames, NamedTypesAndTheRest) {
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(1), "Backup");
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(12), "EDL Backup");
  EXPECT_STREQ(QvnJobHelpers::JobTypeName(15), "Metadata");
  for (int type : {0, 10, 13, 16, -1}) EXPECT_STREQ(QvnJobHelpers::JobTypeName(type), "Undefined") << type;
}

}  // namespace
