/*
 * Supplies three Interplay operations as callables that report failure as text. Each one builds
 * its own checker from the login it is given, so no connection state is shared between calls, and
 * runs it inside Run, which turns a thrown NLEStatus into a message.
 */
#include "qvn_lib/app/InterplayTools.h"

#include <list>

#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/AvidChecker.h"

namespace quorvane_app {

namespace {

// Gives, for a code of 12 with the extra text "no access", "Status [12] - no access".
std::string Failure(const NLEStatus& status) {
  return "Status [" + std::to_string(status.GetStatusCode()) + "] - " + status.GetExtraInfo();
}

// Runs one call; the failure text of an NLEStatus, else "".
template <typename Call>
std::string Run(Call&& call) {
  // Only NLEStatus is turned into text; any other exception passes through to the caller of the
  // tool.
  try {
    call();
  } catch (const NLEStatus& status) {
    return Failure(status);
  }
  return {};
}

}  // namespace

qvn::nledlg::InterplayTools MakeInterplayTools() {
  qvn::nledlg::InterplayTools tools;
  tools.getSubFolders = [](const qvn::nledlg::InterplayLogin& login, const std::string& uri,
                           std::vector<std::string>& folders) {
    std::list<std::string> received;
    const std::string failure = Run([&] {
      CVrkNLEAvidChecker checker(login.host, login.user, login.password);
      checker.GetSubFolders(uri, &received);
    });
    // Runs after a failure too, so the caller's old entries are always replaced, by whatever
    // arrived before the error.
    folders.assign(received.begin(), received.end());
    return failure;
  };
  tools.createFolder = [](const qvn::nledlg::InterplayLogin& login, const std::string& uri) {
    return Run([&] {
      CVrkNLEAvidChecker checker(login.host, login.user, login.password);
      checker.CreateNewFolder(uri);
    });
  };
  tools.checkInAaf = [](const qvn::nledlg::InterplayLogin& login, const std::string& aafPath,
                        const std::string& uri) {
    return Run([&] {
      CVrkNLEAvidChecker checker(login.host, login.user, login.password);
      std::string asset;
      checker.CheckInAAFFromFile(aafPath, uri, &asset);
    });
  };
  return tools;
}

}  // namespace quorvane_app
