#include "nle/Interplay/AvidChecker.h"

#include "jobs/model/NLEStatus.h"

class CVrkNLEAvidCheckerImpl {
 public:
  virtual ~CVrkNLEAvidCheckerImpl() = default;
};

namespace {
[[noreturn]] void NotYet() { throw NLEStatus(NLEStatus::kWebServiceError, "not available"); }
}  // namespace

CVrkNLEAvidChecker::CVrkNLEAvidChecker(const std::string&, const std::string&, const std::string&,
                                       const CVrkNLEAvidCheckerSettings&) {}
CVrkNLEAvidChecker::~CVrkNLEAvidChecker() = default;
void CVrkNLEAvidChecker::GetSubFolders(const std::string&, std::list<std::string>*) { NotYet(); }
void CVrkNLEAvidChecker::CreateNewFolder(const std::string&) { NotYet(); }
void CVrkNLEAvidChecker::SetHeadFrameFromFile(const std::string&, const std::string&) { NotYet(); }
void CVrkNLEAvidChecker::SetHeadFrameFromBuffer(const unsigned char*, unsigned long, const std::string&) { NotYet(); }
void CVrkNLEAvidChecker::CheckInAAFFromFile(const std::string&, const std::string&, std::string*) { NotYet(); }
void CVrkNLEAvidChecker::CheckInAAFFromBuffer(const unsigned char*, unsigned long, const std::string&, std::string*) {
  NotYet();
}
void CVrkNLEAvidChecker::Search(const std::string&, const std::string&, const std::string&, std::list<std::string>*) {
  NotYet();
}
void CVrkNLEAvidChecker::AddLocators(const std::string&, const CVrkNLELocators&) { NotYet(); }
void CVrkNLEAvidChecker::DeleteLocators(const std::string&, const std::vector<std::string>&) { NotYet(); }
void CVrkNLEAvidChecker::TestURI(std::string) { NotYet(); }
