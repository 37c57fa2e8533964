#pragma once

// The graphics system's NLE client: requests rendered frames of a graphics
// page from its NLE server through the client component, whose frame events
// go to the effect's frame receiver; and the installation checker, which
// tells whether the server runs and the components are installed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/UICaller.h"

namespace mmeVideoFx::Orad::Imager {
class IRGBFrameImage;
}

namespace mmeVideoFx::Orad::NleClient {

// Results of the component's calls: negative fails, 0 is S_OK, any other
// value a success with a remark (the server's last error tells which).
using HResult = int32_t;
inline constexpr HResult kOk = 0;

// A call that failed at the component's own level (its error object).
class CComError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Rendered frames: number, R G B A pixels bottom row first, their bytes.
class INleFrameEvents {
 public:
  virtual ~INleFrameEvents() = default;
  virtual void OnFrame(int32_t frame, const uint8_t* pixels, std::size_t bytes) = 0;
};

// The NLE client component, one call per member of its interface (named by
// its position there). Frame events reach the sink during Render.
class INleComponent {
 public:
  virtual ~INleComponent() = default;
  virtual HResult SetFrameWidth(int32_t width) = 0;                    // 8
  virtual HResult SetFrameHeight(int32_t height) = 0;                  // 10
  virtual HResult ReadServerString(std::wstring& text) = 0;            // 11
  virtual HResult Render(int32_t first, int32_t count) = 0;            // 13
  virtual HResult RunServerCommand() = 0;                              // 18
  virtual HResult SetServerAddress(const std::wstring& address) = 0;   // 19
  virtual HResult SetServerPort(int16_t port) = 0;                     // 20
  virtual HResult SetRenderingAspect(int32_t code) = 0;                // 22
  virtual HResult SetCurrentPage(const std::wstring& pageId) = 0;      // 23
  virtual HResult GetLastError(std::wstring& text) = 0;                // 24
  virtual HResult SetSamplesPerSecond(double samples) = 0;             // 26
  virtual HResult SetAutoScaleTimeLine(int32_t flag) = 0;              // 28
  virtual HResult SetEffectDuration(int32_t duration) = 0;             // 30
  // The connection point of the frame events: a sink connects, and
  // disconnects itself only.
  virtual void Advise(INleFrameEvents* sink) = 0;
  virtual void Unadvise(INleFrameEvents* sink) = 0;
};

// Makes the component; empty when none can be made.
using ComponentCreator = std::function<std::shared_ptr<INleComponent>()>;
// This system's: no graphics system component exists, so always empty.
ComponentCreator SystemComponentCreator();

// True when the component of that class id is installed.
using RegistrationCheck = std::function<bool(const std::string& classId)>;
// This system's: nothing of the graphics system is installed.
RegistrationCheck SystemRegistrationCheck();

inline constexpr const char* kNleClientClassId = "{993ED469-344A-433B-A2B8-86AF6D717994}";
inline constexpr const char* kPageBrowserClassId = "{7B1FABEF-E2DA-4070-B39D-6B3E44C0D7B9}";
inline constexpr const char* kGammAccessClassId = "{A465A510-83B1-440D-8470-A71C5AF0363C}";
inline constexpr const char* kNleServerExecutable = "NLEServer.exe";

struct NleRenderingParameters {
  int32_t frameWidth = 720;
  int32_t frameHeight = 576;
  int32_t renderingAspect = 0;
  double samplesPerSecond = 50.0;
  int32_t autoScaleTimeLine = 0;
  int32_t effectDuration = 0;
};

// The aspect code of a rendering size: 6 wide, 1 NTSC, 0 PAL.
int32_t GetRenderingAspect(int32_t height, int32_t width);

class IMaestroNLEClient {
 public:
  virtual ~IMaestroNLEClient() = default;
  virtual void Initialize() = 0;
  virtual bool ReadServerString() = 0;
  virtual std::wstring GetServerString() const = 0;
  virtual void SetServerString(const std::wstring& text) = 0;
  virtual void SetPageId(const std::string& pageId) = 0;
  virtual void SetRenderingParameters(const NleRenderingParameters& parameters, bool wideAspect) = 0;
  virtual void RenderFrame(int frame) = 0;
  virtual void RenderFrames(int first, int count) = 0;
  virtual void SetFrameReceiver(Imager::IRGBFrameImage* receiver) = 0;
  virtual void RunServerCommand() = 0;
};

class IMaestroInstallationChecker {
 public:
  virtual ~IMaestroInstallationChecker() = default;
  virtual bool IsValidForUI() = 0;
  virtual std::wstring GetErrorMessageForUI() = 0;
  virtual bool IsValidForNle() = 0;
  virtual std::wstring GetErrorMessageForNle() = 0;
  virtual bool IsValidForRendering() = 0;
  virtual std::wstring GetErrorMessageForRendering() = 0;
  virtual bool IsValidForPlayout() = 0;
  virtual std::wstring GetErrorMessageForPlayout() = 0;
};

// The checker's texts.
inline constexpr const wchar_t* kHiresMissingText =
    L"Some hires files or graphics are missing or cannot be reached. Please contact your administrator.";
inline constexpr const wchar_t* kGraphicsMissingText =
    L"Some graphics are missing or cannot be reached. Please contact your administrator.";
inline constexpr const wchar_t* kServerNotRunningText = L"Maestro NLE Server not running";
inline constexpr const wchar_t* kNleClientMissingText = L"Maestro NLE Client not installed";
inline constexpr const wchar_t* kPageBrowserMissingText = L"Maestro Page Browser not installed";
inline constexpr const wchar_t* kGammAccessMissingText = L"Maestro GAMAccess not installed";

namespace Internal {

class CMaestroNLEClient : public IMaestroNLEClient, private INleFrameEvents {
 public:
  CMaestroNLEClient(const log4cxx::LoggerPtr& logger, ComponentCreator creator = SystemComponentCreator());
  ~CMaestroNLEClient() override;
  CMaestroNLEClient(const CMaestroNLEClient&) = delete;
  CMaestroNLEClient& operator=(const CMaestroNLEClient&) = delete;

  // Makes the component and connects to its events; sends the server
  // address and (when set) port. Throws VrkTbx::wexception.
  void Initialize() override;
  bool ReadServerString() override;
  std::wstring GetServerString() const override { return m_wsServerString; }
  void SetServerString(const std::wstring& text) override;
  void SetPageId(const std::string& pageId) override;
  void SetRenderingParameters(const NleRenderingParameters& parameters, bool wideAspect) override;
  void RenderFrame(int frame) override { RenderFrames(frame, 1); }
  // Sends the settings when they changed (or their last send failed), then
  // asks for the frames; they arrive at the receiver before it returns.
  void RenderFrames(int first, int count) override;
  void SetFrameReceiver(Imager::IRGBFrameImage* receiver) override { m_pReceiver = receiver; }
  void RunServerCommand() override;

  void SetServerAddress(const std::wstring& address) { m_wsServerAddress = address; }
  void SetServerPort(int port) { m_nServerPort = port; }
  const NleRenderingParameters& GetRenderingParameters() const { return m_Parameters; }

 private:
  void OnFrame(int32_t frame, const uint8_t* pixels, std::size_t bytes) override;
  void SendSettings();
  void Render(int32_t first, int32_t count);
  INleComponent& Component();

  log4cxx::LoggerPtr m_Logger;
  ComponentCreator m_Creator;
  std::wstring m_wsServerAddress = L"127.0.0.1";
  int m_nServerPort = 0;
  NleRenderingParameters m_Parameters;
  std::wstring m_wsServerString;
  std::string m_sPageId;
  bool m_bPending = true;
  std::shared_ptr<INleComponent> m_pComponent;
  Imager::IRGBFrameImage* m_pReceiver = nullptr;
};

class CMaestroInstallationChecker : public IMaestroInstallationChecker {
 public:
  CMaestroInstallationChecker(const log4cxx::LoggerPtr& logger, std::shared_ptr<IApplicationRunningChecker> server,
                              RegistrationCheck registered = SystemRegistrationCheck());

  bool IsValidForUI() override;
  std::wstring GetErrorMessageForUI() override;
  bool IsValidForNle() override;
  std::wstring GetErrorMessageForNle() override;
  bool IsValidForRendering() override { return IsValidForNle(); }
  std::wstring GetErrorMessageForRendering() override { return kHiresMissingText; }
  bool IsValidForPlayout() override { return IsGammAccessRegistered(); }
  std::wstring GetErrorMessageForPlayout() override { return kHiresMissingText; }

  // "\n\nDetails:\n" and the failed checks, ",\n" between them, then ".".
  std::wstring GetErrorDetailsForUI();
  // The checks of IsValidForNle: server, NLE client, database access.
  std::wstring GetErrorDetailsForNle();
  bool CheckRegistered(const std::string& classId) const;

 private:
  bool IsNLEServerRunning();
  bool IsNleClientRegistered();
  bool IsPageBrowserRegistered();
  bool IsGammAccessRegistered();
  bool Registered(const char* classId, const wchar_t* missing);
  static void AddDetail(std::wstring& details, const wchar_t* text);

  std::shared_ptr<IApplicationRunningChecker> m_pServer;
  log4cxx::LoggerPtr m_Logger;
  RegistrationCheck m_Registered;
};

}  // namespace Internal

// The checker for the NLE server "NLEServer.exe" and this system's components.
std::shared_ptr<IMaestroInstallationChecker> CreateInstallationChecker(const log4cxx::LoggerPtr& logger);

namespace Factory {

class CMaestroNleClientFactory {
 public:
  // A client, initialised (its failures pass to the caller).
  static std::shared_ptr<IMaestroNLEClient> Create(const log4cxx::LoggerPtr& logger,
                                                   const ComponentCreator& creator = SystemComponentCreator());
};

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::NleClient
