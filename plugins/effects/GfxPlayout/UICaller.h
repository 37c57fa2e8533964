#pragma once

// Small helpers of the playout effect's user interface: work queued from any
// thread onto the thread that owns a window, the host of the page browser
// control, and the search for a running program by its executable name.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mmeVideoFx::Orad::System::Windows {

// A window of the host, as far as these helpers need one: a message queue
// that PostMessage appends to without waiting.
class IUIWindow {
 public:
  virtual ~IUIWindow() = default;
  virtual void PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam) = 0;
};

// The process-wide number of a named window message: the same name gives the
// same number (from 0xC000 up) for the life of the process.
unsigned RegisterWindowMessage(const std::string& name);
// "MSG - TREATUICALLS", shared by every caller of the plug-in.
unsigned TreatUICallsMessage();

class CAsyncUICaller {
 public:
  CAsyncUICaller() = default;
  // Pending calls are dropped without running.
  ~CAsyncUICaller() = default;
  CAsyncUICaller(const CAsyncUICaller&) = delete;
  CAsyncUICaller& operator=(const CAsyncUICaller&) = delete;

  // Queues a copy of the call and posts the notice to the window; nothing
  // happens without a window. Any thread.
  void UICall(const std::function<void()>& call, IUIWindow* window);
  // The window's procedure passes every message here; the notice runs the
  // queue dry, others are ignored.
  void RelayEvent(unsigned message, uintptr_t wParam, intptr_t lParam);

 private:
  // Runs the calls one at a time, in order, without the lock held; a call
  // that throws leaves the ones behind it queued.
  void TreatUICalls();

  std::deque<std::function<void()>> m_Calls;
  std::mutex m_Lock;
};

}  // namespace mmeVideoFx::Orad::System::Windows

namespace mmeVideoFx::Orad::UI::View::Internal {

// The host of the graphics page browser control. Create succeeds only when
// the control is installed, which no system here has: a creator is the seam
// through which one plugs in.
class CBrowserComponentAx {
 public:
  static constexpr const char* kClassId = "{7B1FABEF-E2DA-4070-B39D-6B3E44C0D7B9}";
  // True when the control of that class id was made.
  using ControlCreator = std::function<bool(const std::string& classId)>;

  explicit CBrowserComponentAx(ControlCreator creator = {}) : m_Creator(std::move(creator)) {}
  // className is not used; the control is the page browser.
  bool Create(const char* className, const char* windowName, unsigned style, System::Windows::IUIWindow* parent,
              unsigned id);
  bool IsCreated() const { return m_bCreated; }

 private:
  ControlCreator m_Creator;
  bool m_bCreated = false;
};

}  // namespace mmeVideoFx::Orad::UI::View::Internal

namespace mmeVideoFx::Orad::NleClient {

class IApplicationRunningChecker {
 public:
  virtual ~IApplicationRunningChecker() = default;
  virtual bool IsRunning() = 0;
};

namespace Internal {

// Another process whose executable file name is exactly the name given
// (case-sensitive), found in /proc.
class CApplicationRunningChecker : public IApplicationRunningChecker {
 public:
  explicit CApplicationRunningChecker(std::string executable) : m_sExecutable(std::move(executable)) {}
  bool IsRunning() override;

 private:
  std::string m_sExecutable;
};

}  // namespace Internal
}  // namespace mmeVideoFx::Orad::NleClient
