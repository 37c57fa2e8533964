#include "toolbox/crypto/Protector.h"
#include "mediavocab/settings/InstallDefaults.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Isolated.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qvn::protect::IsProtected;
using qvn::protect::Protect;
using qvn::protect::ProtectedText;
using qvn::protect::Unprotect;

fs::path KeyFile(const qvn::testsupport::ScopedRoot& root) {
  return root.Root() / "protect" / (std::to_string(::geteuid()) + ".key");
}

TEST(ProtectorTest, RoundTripWithAPrivateKeyFile) {
  qvn::testsupport::ScopedRoot root;
  for (std::string plain : {std::string("Kp4%"), std::string("a&b<c\"d'"), std::string(1000, 'x'), std::string("nul\0inside", 10)}) {
    auto stored = Protect(plain);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(IsProtected(*stored));
    EXPECT_EQ(stored->find(plain), std::string::npos);
    EXPECT_EQ(Unprotect(*stored, "test"), plain);
    EXPECT_NE(*Protect(plain), *stored);  // a fresh nonce every time
  }
  EXPECT_EQ(Protect(""), "");
  struct stat st {};
  ASSERT_EQ(::stat(KeyFile(root).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(KeyFile(root).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ProtectorTest, PlainTextIsItsOwnValue) {
  qvn::testsupport::ScopedRoot root;
  EXPECT_EQ(Unprotect("plain password", "test"), "plain password");
  EXPECT_EQ(Unprotect("", "test"), "");
  EXPECT_FALSE(fs::exists(KeyFile(root)));  // reading plain text needs no key
}

TEST(ProtectorTest, DamagedOrForeignValuesDoNotOpen) {
  qvn::testsupport::ScopedRoot root;
  const std::string stored = *Protect("secret");
  std::string flipped = stored;
  flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
  for (const std::string& bad : {std::string("qvnp1:"), std::string("qvnp1:!!!!"), std::string("qvnp1:AAAA"),
                                 flipped, stored.substr(0, stored.size() - 4)}) {
    EXPECT_FALSE(Unprotect(bad, "test")) << bad;
  }
  {
    qvn::testsupport::ScopedRoot other;  // another user's key
    EXPECT_FALSE(Unprotect(stored, "test"));
  }
  EXPECT_EQ(Unprotect(stored, "test"), "secret");
}

TEST(ProtectorTest, AKeyThatIsALinkOrOpenToOthersIsRefused) {
  qvn::testsupport::ScopedRoot root;
  fs::create_directories(KeyFile(root).parent_path());
  qvn::testsupport::TempDir elsewhere;
  auto target = elsewhere.WriteFile("k", std::string(32, 'k'));
  ::chmod(target.c_str(), 0600);
  fs::create_symlink(target, KeyFile(root));
  EXPECT_FALSE(Protect("x"));
  EXPECT_TRUE(fs::is_symlink(KeyFile(root)));  // left alone, not replaced

  fs::remove(KeyFile(root));
  fs::copy_file(target, KeyFile(root));
  ::chmod(KeyFile(root).c_str(), 0644);
  RunIsolated([] { EXPECT_FALSE(Protect("x")); });

  if (::geteuid() == 0) {
    ::chmod(KeyFile(root).c_str(), 0600);
    ASSERT_EQ(::chown(KeyFile(root).c_str(), 65534, 65534), 0);
    RunIsolated([] { EXPECT_FALSE(Protect("x")); });
  }
}

TEST(ProtectorTest, AnUnopenedValueIsKeptUntilReplaced) {
  qvn::testsupport::ScopedRoot root;
  ProtectedText t;
  t.Load("qvnp1:AAAAbroken", "Restore Srv");
  EXPECT_TRUE(t.Unopened());
  EXPECT_EQ(t.Text(), "");
  EXPECT_EQ(t.StoredForm(), "qvnp1:AAAAbroken");
  t.SetText("");  // unchanged
  EXPECT_EQ(t.StoredForm(), "qvnp1:AAAAbroken");
  t.SetText("new");
  EXPECT_FALSE(t.Unopened());
  EXPECT_EQ(Unprotect(t.StoredForm(), "x"), "new");

  ProtectedText plain;
  plain.Load("ftp://vrk:pw@host/Seq/", "Restore Srv");
  EXPECT_EQ(plain.Text(), "ftp://vrk:pw@host/Seq/");
  EXPECT_TRUE(IsProtected(plain.StoredForm()));  // protected at the next store
}

TEST(InstallationDefaultsTest, ShippedDefaultsAndInstallationValues) {
  qvn::testsupport::ScopedRoot root;
  auto d = qvn::ReadInstallationDefaults();
  EXPECT_EQ(d.RestoreServerAddress(), "ftp://vrk:Kp4%@127.0.0.1/Seq/");
  EXPECT_EQ(d.DatabaseConnection(), "vrk:wombatrix@VelmacutDB");

  auto key = qvn::platform::Registry()
                 .CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane")
                 .value();
  key.SetString("Default Restore Server", "10.0.0.5");
  key.SetString("Default Video Server Password", *Protect("s3cret"));
  key.SetString("Default Database Password", "plainpw");
  d = qvn::ReadInstallationDefaults();
  EXPECT_EQ(d.RestoreServerAddress(), "ftp://vrk:s3cret@10.0.0.5/Seq/");
  EXPECT_EQ(d.databasePassword, "plainpw");
}

}  // namespace
