// Values an administrator stores for the program through its tools: a
// server login's password in the protected form qvnprotect prints, merged
// into the registry with qvnreg, is the one the program logs in with.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 10;

// What qvnprotect prints for PASSWORD, with the data root of the process
// environment (the program's, or another one's).
std::string ProtectedByTheTool(const std::string& password) {
  const auto run = qvn::testsupport::RunCommand({QVN_QVNPROTECT}, password + "\n");
  EXPECT_TRUE(run.Ok()) << run.err;
  return run.out.empty() ? std::string() : run.out.substr(0, run.out.size() - 1);
}

// The default login of the video servers, merged as a site would merge it.
void StoreDefaultServerLogin(const Program& program, const std::string& user, const std::string& stored) {
  const fs::path reg = program.Scratch().File("login.reg");
  qvn::testsupport::WriteFile(reg,
                              "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Quorvane]\r\n"
                              "\"Default Video Server User\"=\"" + user + "\"\r\n"
                              "\"Default Video Server Password\"=\"" + stored + "\"\r\n");
  const auto run = qvn::testsupport::RunCommand({QVN_QVNREG, "import", reg.string()});
  ASSERT_TRUE(run.Ok()) << run.out << run.err;
}

TEST_F(E2eCase, AServerPasswordStoredInItsProtectedFormLogsTheProgramIn) {
  const std::string password = "Pr0t-e2e:Srv";
  OvxServer clips(program.Scratch().Path() / "clips", {"--user", "site", "--password", password});
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ServerRef noLogin = clips.Ref();  // the request names no login: the registry's is used
  noLogin.login.clear();
  noLogin.password.clear();

  // A value made with another user's key does not open here: no login.
  std::string foreign;
  {
    qvn::testsupport::ScopedRoot other;
    foreign = ProtectedByTheTool(password);
  }
  ASSERT_TRUE(foreign.rfind("qvnp1:", 0) == 0) << foreign;
  StoreDefaultServerLogin(program, "site", foreign);
  const auto refused = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(noLogin, "111A")}));
  EXPECT_EQ(refused.status, "Failed") << refused.line;

  const std::string stored = ProtectedByTheTool(password);
  ASSERT_TRUE(stored.rfind("qvnp1:", 0) == 0) << stored;
  StoreDefaultServerLogin(program, "site", stored);
  const auto written = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(noLogin, "111A")}));
  EXPECT_TRUE(written.Done()) << Report();
  // The clip is on the server: read back with the login named in full.
  ServerRef login = clips.Ref();
  login.login = "site";
  login.password = password;
  const auto back = Run(TransferEnvelope(NextId(), Source::Clip(login, "111A"),
                                         {Dest::File("C:\\e2e\\back\\", "MXF_OP1a_XDCAM", "back")}));
  EXPECT_TRUE(back.Done()) << Report();
  EXPECT_EQ(FilesIn("C:\\e2e\\back\\").size(), 1u);

  // The clear password is in no hive of the data root.
  for (const auto& e : fs::recursive_directory_iterator(program.Root() / "registry")) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(qvn::testsupport::ReadFile(e.path()).find(password), std::string::npos) << e.path();
  }
}

}  // namespace
