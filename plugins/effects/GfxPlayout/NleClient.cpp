/*
 * Requests rendered frames of a graphics page from an NLE server through a client component, and
 * checks whether that server runs and its components are installed. The client's setters store
 * values and mark them pending; the next render request sends them in one batch and then asks for
 * the frames. Pixels come back through OnFrame while the render call is still running and go on to
 * the receiver. Initialize has to succeed before a request, since Component() raises without a
 * component. Failures reach the caller as VrkTbx::wexception, while the installation checks log
 * theirs and return false.
 */
#include "plugins/effects/GfxPlayout/NleClient.h"

#include <cstdio>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/WException.h"

namespace mmeVideoFx::Orad::NleClient {

// Initialize turns the empty pointer into "Failed to Create COM Interface", so a client made with
// this creator does not get past its initialisation.
ComponentCreator SystemComponentCreator() {
  return [] { return std::shared_ptr<INleComponent>(); };
}

RegistrationCheck SystemRegistrationCheck() {
  return [](const std::string&) { return false; };
}

// Takes the height first, and it must be that of the whole frame: 480 by 720 finds its row and
// gives 1, while a field height of 240 by 720 matches no row and gives 0.
int32_t GetRenderingAspect(int32_t height, int32_t width) {
  struct CRow {
    int32_t height, width, code;
  };
  static constexpr CRow kRows[] = {{144, 256, 6}, {240, 352, 1}, {288, 352, 0}, {480, 720, 1},
                                   {576, 720, 0}, {720, 1280, 6}, {1080, 1920, 6}};
  for (const auto& row : kRows)
    if (row.height == height && row.width == width) return row.code;
  // Sizes outside the table are judged by width alone: 576 by 704 gives 0, 1080 by 1440 gives 6.
  return width <= 720 ? 0 : 6;
}

namespace Internal {

namespace {

bool Failed(HResult hr) { return hr < 0; }

// The cast to unsigned prints a negative result as its eight hex digits: -1 becomes "HRESULT
// 0xFFFFFFFF".
std::wstring HResultText(HResult hr) {
  char text[32];
  std::snprintf(text, sizeof text, "HRESULT 0x%08X", static_cast<unsigned>(hr));
  return ToWide(text, CP_ACP);
}

[[noreturn]] void Raise(const wchar_t* text) { throw VrkTbx::wexception(text); }

// A setter of the component: its failure (result or error object) raises TEXT.
template <class Call>
void Set(Call&& call, const wchar_t* text) {
  // A positive result passes as success here, whereas CallServer raises on it. The error object's
  // own message is dropped in favour of the fixed text, which names the setting that failed.
  HResult hr;
  try {
    hr = call();
  } catch (const CComError&) {
    Raise(text);
  }
  if (Failed(hr)) Raise(text);
}

[[noreturn]] void RaiseComTimeOut(const std::wstring& message) {
  throw VrkTbx::wexception(L"Maestro NLE Client COM TimeOut : " + message);
}

// A request to the server: a failure of the call is a time-out, a success
// with a remark raises the server's last error text.
template <class Call>
void CallServer(INleComponent& component, Call&& call) {
  HResult hr;
  try {
    hr = call();
  } catch (const CComError& e) {
    RaiseComTimeOut(ToWide(e.what(), CP_ACP));
  }
  if (Failed(hr)) RaiseComTimeOut(HResultText(hr));
  // A result of 1, for instance, is neither negative nor kOk: the call went through, but the
  // server has something to report, so its last error text becomes the exception.
  if (hr != kOk) {
    std::wstring text;
    component.GetLastError(text);
    throw VrkTbx::wexception(text);
  }
}

}  // namespace

CMaestroNLEClient::CMaestroNLEClient(const log4cxx::LoggerPtr& logger, ComponentCreator creator)
    : m_Logger(logger), m_Creator(std::move(creator)) {}

// The component holds a plain pointer to this client and is shared, so it may outlive it; without
// the disconnect it could call a destroyed sink. The receiver is cleared first so that a frame
// arriving meanwhile is dropped by OnFrame.
CMaestroNLEClient::~CMaestroNLEClient() {
  m_pReceiver = nullptr;
  if (m_pComponent) m_pComponent->Unadvise(this);
}

INleComponent& CMaestroNLEClient::Component() {
  if (!m_pComponent) Raise(L"Failed to Create COM Interface");
  return *m_pComponent;
}

// The new component is made before the old one is disconnected, so a failed creation leaves an
// existing connection as it was. A port of 0 counts as not set and is not sent.
void CMaestroNLEClient::Initialize() {
  std::shared_ptr<INleComponent> component = m_Creator ? m_Creator() : nullptr;
  if (!component) Raise(L"Failed to Create COM Interface");
  if (m_pComponent) m_pComponent->Unadvise(this);
  m_pComponent = std::move(component);
  m_pComponent->Advise(this);
  Set([&] { return m_pComponent->SetServerAddress(m_wsServerAddress); }, L"Failed to Set Server Address");
  if (m_nServerPort != 0)
    Set([&] { return m_pComponent->SetServerPort(static_cast<int16_t>(m_nServerPort)); }, L"Failed to Set Server Port");
}

// A failed read is treated like an empty answer: both overwrite the stored string and return
// false.
bool CMaestroNLEClient::ReadServerString() {
  std::wstring text;
  if (Failed(Component().ReadServerString(text))) text.clear();
  m_wsServerString = text;
  return !m_wsServerString.empty();
}

void CMaestroNLEClient::SetServerString(const std::wstring& text) {
  m_wsServerString = text;
  m_bPending = true;
}

void CMaestroNLEClient::SetPageId(const std::string& pageId) {
  m_sPageId = pageId;
  m_bPending = true;
}

// The aspect in the caller's parameters is ignored and worked out here. The wide flag wins over
// the size: 720 x 576 gets 6 with it and 0 without.
void CMaestroNLEClient::SetRenderingParameters(const NleRenderingParameters& parameters, bool wideAspect) {
  m_Parameters = parameters;
  m_Parameters.renderingAspect = wideAspect ? 6 : GetRenderingAspect(m_Parameters.frameHeight, m_Parameters.frameWidth);
  m_bPending = true;
}

// The first failure ends the sending, so the component may be left with some new and some old
// values; the caller's pending flag makes the next request send the whole set again. For the page,
// an error object is reported as a time-out and a negative result with the fixed text.
void CMaestroNLEClient::SendSettings() {
  if (m_sPageId.empty()) Raise(L"Page Id empty");
  INleComponent& component = Component();
  HResult hr;
  try {
    hr = component.SetCurrentPage(ToWide(m_sPageId, CP_ACP));
  } catch (const CComError& e) {
    RaiseComTimeOut(ToWide(e.what(), CP_ACP));
  }
  if (Failed(hr)) Raise(L"Failed to Set Current Page Id");
  const NleRenderingParameters& p = m_Parameters;
  Set([&] { return component.SetFrameWidth(p.frameWidth); }, L"Failed to Set Frame Width");
  Set([&] { return component.SetFrameHeight(p.frameHeight); }, L"Failed to Set Frame Height");
  Set([&] { return component.SetRenderingAspect(p.renderingAspect); }, L"Failed to Set Rendering Aspect");
  Set([&] { return component.SetSamplesPerSecond(p.samplesPerSecond); }, L"Failed to Set Sample per Second");
  Set([&] { return component.SetAutoScaleTimeLine(p.autoScaleTimeLine); }, L"Failed to Set Auto Scale TimeLine");
  Set([&] { return component.SetEffectDuration(p.effectDuration); }, L"Failed to Set Effect Duration");
}

void CMaestroNLEClient::Render(int32_t first, int32_t count) {
  INleComponent& component = Component();
  CallServer(component, [&] { return component.Render(first, count); });
}

void CMaestroNLEClient::RenderFrames(int first, int count) {
  if (m_bPending) {
    SendSettings();  // a failure leaves the flag set: the next call sends again
    m_bPending = false;
  }
  // The last frame goes out as a request of its own: first 10, count 5 becomes Render(10, 4) and
  // then Render(14, 1). A count of 1 or less still renders the one frame at first.
  if (count > 1) {
    Render(first, count - 1);
    first += count - 1;
  }
  Render(first, 1);
}

void CMaestroNLEClient::RunServerCommand() {
  INleComponent& component = Component();
  CallServer(component, [&] { return component.RunServerCommand(); });
}

void CMaestroNLEClient::OnFrame(int32_t frame, const uint8_t* pixels, std::size_t bytes) {
  if (pixels == nullptr || m_pReceiver == nullptr) return;
  // Four bytes per pixel, so 720 x 576 expects 1658880 bytes. A negative size counts as 0 and is
  // refused below, and the product is formed in size_t to keep it out of int range limits. The
  // comparison keeps the receiver from reading past a buffer of another size.
  const std::size_t expected = static_cast<std::size_t>(m_Parameters.frameWidth > 0 ? m_Parameters.frameWidth : 0) *
                               static_cast<std::size_t>(m_Parameters.frameHeight > 0 ? m_Parameters.frameHeight : 0) *
                               4;
  if (bytes != expected || expected == 0) {
    LOG4CXX_ERROR(m_Logger, "Frame " << frame << " refused: " << bytes << " bytes for a " << m_Parameters.frameWidth
                                     << " x " << m_Parameters.frameHeight << " frame (" << expected << " expected)");
    return;
  }
  m_pReceiver->StoreRGBFrame(static_cast<unsigned>(frame), pixels, m_Parameters.frameWidth, m_Parameters.frameHeight);
}

// ---- installation checker ----------------------------------------------------

CMaestroInstallationChecker::CMaestroInstallationChecker(const log4cxx::LoggerPtr& logger,
                                                         std::shared_ptr<IApplicationRunningChecker> server,
                                                         RegistrationCheck registered)
    : m_pServer(std::move(server)), m_Logger(logger), m_Registered(std::move(registered)) {}

// An empty check function counts as not installed; calling it would throw std::bad_function_call.
bool CMaestroInstallationChecker::CheckRegistered(const std::string& classId) const {
  return m_Registered && m_Registered(classId);
}

bool CMaestroInstallationChecker::Registered(const char* classId, const wchar_t* missing) {
  const bool registered = CheckRegistered(classId);
  if (!registered) LOG4CXX_ERROR(m_Logger, WideToCodePage(missing, CP_ACP));
  return registered;
}

bool CMaestroInstallationChecker::IsNLEServerRunning() {
  const bool running = m_pServer && m_pServer->IsRunning();
  if (!running) LOG4CXX_ERROR(m_Logger, WideToCodePage(kServerNotRunningText, CP_ACP));
  return running;
}

bool CMaestroInstallationChecker::IsNleClientRegistered() {
  return Registered(kNleClientClassId, kNleClientMissingText);
}
bool CMaestroInstallationChecker::IsPageBrowserRegistered() {
  return Registered(kPageBrowserClassId, kPageBrowserMissingText);
}
bool CMaestroInstallationChecker::IsGammAccessRegistered() {
  return Registered(kGammAccessClassId, kGammAccessMissingText);
}

// The three results are taken before they are combined, because && on the calls themselves would
// stop at the first failure and leave the other missing parts out of the log.
bool CMaestroInstallationChecker::IsValidForUI() {
  const bool server = IsNLEServerRunning();
  const bool client = IsNleClientRegistered();
  const bool browser = IsPageBrowserRegistered();
  return server && client && browser;
}

bool CMaestroInstallationChecker::IsValidForNle() {
  const bool server = IsNLEServerRunning();
  const bool client = IsNleClientRegistered();
  const bool gamm = IsGammAccessRegistered();
  return server && client && gamm;
}

// The separator depends on whether details is still empty, so it must start empty. Two failures
// give "\n\nDetails:\nMaestro NLE Server not running,\nMaestro NLE Client not installed", and the
// caller adds the full stop.
void CMaestroInstallationChecker::AddDetail(std::wstring& details, const wchar_t* text) {
  details += details.empty() ? L"\n\nDetails:\n" : L",\n";
  details += text;
}

// Runs the checks afresh instead of reusing an earlier verdict, so failures are logged again and
// the answer may differ if the server has started since. With no failure the result is just ".".
std::wstring CMaestroInstallationChecker::GetErrorDetailsForUI() {
  std::wstring details;
  if (!IsNLEServerRunning()) AddDetail(details, kServerNotRunningText);
  if (!IsNleClientRegistered()) AddDetail(details, kNleClientMissingText);
  if (!IsPageBrowserRegistered()) AddDetail(details, kPageBrowserMissingText);
  return details + L".";
}

std::wstring CMaestroInstallationChecker::GetErrorDetailsForNle() {
  std::wstring details;
  if (!IsNLEServerRunning()) AddDetail(details, kServerNotRunningText);
  if (!IsNleClientRegistered()) AddDetail(details, kNleClientMissingText);
  if (!IsGammAccessRegistered()) AddDetail(details, kGammAccessMissingText);
  return details + L".";
}

std::wstring CMaestroInstallationChecker::GetErrorMessageForUI() {
  return kGraphicsMissingText + GetErrorDetailsForUI();
}

std::wstring CMaestroInstallationChecker::GetErrorMessageForNle() {
  return kHiresMissingText + GetErrorDetailsForNle();
}

}  // namespace Internal

// The registration check is left at its default, which reports nothing as installed, so the UI,
// NLE, rendering and playout verdicts are false here even when the server runs.
std::shared_ptr<IMaestroInstallationChecker> CreateInstallationChecker(const log4cxx::LoggerPtr& logger) {
  return std::make_shared<Internal::CMaestroInstallationChecker>(
      logger, std::make_shared<Internal::CApplicationRunningChecker>(kNleServerExecutable));
}

namespace Factory {

// The client connects with its default address and no port, as the setters for these are not part
// of the returned interface. If Initialize throws, the client is destroyed and its destructor
// undoes a connection already made.
std::shared_ptr<IMaestroNLEClient> CMaestroNleClientFactory::Create(const log4cxx::LoggerPtr& logger,
                                                                    const ComponentCreator& creator) {
  auto client = std::make_shared<Internal::CMaestroNLEClient>(logger, creator);
  client->Initialize();
  return client;
}

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::NleClient
