#include "plugins/effects/GfxPlayout/UICaller.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace mmeVideoFx::Orad::System::Windows {

unsigned RegisterWindowMessage(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, unsigned> numbers;
  const std::lock_guard<std::mutex> guard(lock);
  const auto found = numbers.find(name);
  if (found != numbers.end()) return found->second;
  const unsigned number = 0xC000u + static_cast<unsigned>(numbers.size());
  numbers.emplace(name, number);
  return number;
}

unsigned TreatUICallsMessage() {
  static const unsigned number = RegisterWindowMessage("MSG - TREATUICALLS");
  return number;
}

void CAsyncUICaller::UICall(const std::function<void()>& call, IUIWindow* window) {
  if (window == nullptr) return;
  {
    const std::lock_guard<std::mutex> guard(m_Lock);
    m_Calls.push_back(call);
  }
  window->PostMessage(TreatUICallsMessage(), 0, 0);
}

void CAsyncUICaller::RelayEvent(unsigned message, uintptr_t /*wParam*/, intptr_t /*lParam*/) {
  if (message == TreatUICallsMessage()) TreatUICalls();
}

void CAsyncUICaller::TreatUICalls() {
  for (;;) {
    std::function<void()> call;
    {
      const std::lock_guard<std::mutex> guard(m_Lock);
      if (m_Calls.empty()) return;
      call = std::move(m_Calls.front());
      m_Calls.pop_front();
    }
    call();  // an empty call throws std::bad_function_call
  }
}

}  // namespace mmeVideoFx::Orad::System::Windows

namespace mmeVideoFx::Orad::UI::View::Internal {

bool CBrowserComponentAx::Create(const char* /*className*/, const char* /*windowName*/, unsigned /*style*/,
                                 System::Windows::IUIWindow* parent, unsigned /*id*/) {
  m_bCreated = parent != nullptr && m_Creator && m_Creator(kClassId);
  return m_bCreated;
}

}  // namespace mmeVideoFx::Orad::UI::View::Internal

namespace mmeVideoFx::Orad::NleClient::Internal {

namespace {

// The executable file name of a process: its program file, else its command
// name (which the kernel cuts at 15 bytes).
std::string ExecutableName(const std::filesystem::path& process, std::size_t wanted) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink(process / "exe", ec);
  if (!ec) {
    std::string name = exe.filename().string();
    const std::string deleted = " (deleted)";
    if (name.size() > deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0)
      name.resize(name.size() - deleted.size());
    return name;
  }
  std::ifstream comm(process / "comm");
  std::string name;
  std::getline(comm, name);
  return wanted <= 15 ? name : std::string();
}

}  // namespace

bool CApplicationRunningChecker::IsRunning() {
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    if (ExecutableName(it->path(), m_sExecutable.size()) == m_sExecutable) return true;
  }
  return false;
}

}  // namespace mmeVideoFx::Orad::NleClient::Internal
