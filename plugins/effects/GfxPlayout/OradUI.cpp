/*
 * Carries out the dialog's work: user actions pass from the view through the presenter to the
 * model, which updates the configuration and the frame cache and answers with listener events. The
 * presenter queues errors, configuration changes and selection changes on the view with UICall,
 * but hands preview frames over at once. A newly loaded page thus comes back as a queued
 * OnConfigurationChange, in which the view requests the frame under the slider. The window must
 * exist by then, because UICall drops calls without one. BuildOradUI wires the objects together.
 */
#include "plugins/effects/GfxPlayout/OradUI.h"

#include <cstdio>
#include <filesystem>
#include <regex>
#include <system_error>

#include "platform/paths/paths.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/WException.h"
#include "platform/paths/below_root.h"

namespace mmeVideoFx::Orad::UI {

namespace Model::Internal {

// The model raises its events by calling these overrides on itself. Listeners run one after
// another inside the call, so an exception from one leaves the later ones uncalled.
void COradUIModelCompositeListener::OnInitialize() {
  for (auto* l : GetListenerCollection()) l->OnInitialize();
}
void COradUIModelCompositeListener::OnError(const std::wstring& message) {
  for (auto* l : GetListenerCollection()) l->OnError(std::wstring(message));
}
void COradUIModelCompositeListener::OnUpdateFrame(const uint8_t* frame, int width, int height) {
  for (auto* l : GetListenerCollection()) l->OnUpdateFrame(frame, width, height);
}
void COradUIModelCompositeListener::OnConfigurationChange(const std::string& uniqueId, long duration) {
  for (auto* l : GetListenerCollection()) l->OnConfigurationChange(std::string(uniqueId), duration);
}
void COradUIModelCompositeListener::OnSelectionChange() {
  for (auto* l : GetListenerCollection()) l->OnSelectionChange();
}

COradUIModel::COradUIModel(log4cxx::LoggerPtr logger, std::shared_ptr<Mme::Internal::CGfxPlayoutConfig> config,
                           std::shared_ptr<Imager::IOradFrameCache> frameCache,
                           std::shared_ptr<NleClient::IMaestroInstallationChecker> checker)
    : m_Logger(std::move(logger)),
      m_pConfig(std::move(config)),
      m_pChecker(std::move(checker)),
      m_pFrameCache(std::move(frameCache)) {}

// Throws before OnInitialize, so listeners hear nothing of an invalid installation; the view's
// Create catches the exception and shows its text.
void COradUIModel::Initialize() {
  if (!m_pChecker->IsValidForUI()) throw VrkTbx::wexception(m_pChecker->GetErrorMessageForUI());
  OnInitialize();
}

void COradUIModel::SetConfigString(const char* configXml) {
  m_pConfig->ReadFromXML(configXml);
  ConfigureCache();
}

std::string COradUIModel::GetConfigString() { return m_pConfig->SaveToXML(); }

// Loads the cache when the configured page id is new. An empty id leaves the cache and m_sLoadedId
// as they are, and without a cache no event is raised.
void COradUIModel::ConfigureCache() {
  if (!m_pFrameCache) return;
  const std::string pageId = m_pConfig->GetPageId();
  if (!pageId.empty() && pageId != m_sLoadedId) {
    // Set before the load: a page whose load throws is reported through OnError and not tried
    // again under the same id until BrowsePages clears m_sLoadedId or another page takes its
    // place.
    m_sLoadedId = pageId;
    try {
      const double duration = m_pConfig->GetDuration();
      // A duration of 10000 gives 10000 / 25 = 400; the cast drops a fraction, so 10010 gives 400
      // too.
      m_pFrameCache->Configure(pageId, static_cast<unsigned>(duration / 25), 25);
      OnConfigurationChange(pageId, static_cast<long>(duration));
      LOG4CXX_INFO(m_Logger, "Load Frame Cache for unique ID " << pageId);
    } catch (const std::exception& e) {
      const std::wstring message = L"Failed to load Frame Cache for unique ID " + ::ToWide(pageId, CP_ACP) +
                                   L" Exception raised : " + VrkTbx::GetExceptionWideText(e);
      OnError(message);
      LOG4CXX_ERROR(m_Logger, ::WideToCodePage(message, CP_ACP));
    }
  } else if (pageId == m_sLoadedId) {
    LOG4CXX_INFO(m_Logger, "Frame Cache for unique ID " << pageId << " Already Loaded");
  } else {
    LOG4CXX_INFO(m_Logger, "No Load Frame Cache for empty unique ID " << pageId);
  }
}

// Opens the browser on the current page, or for a free choice when there is none. A missing
// browser and a cancelled one both throw, so they leave through the catch below before the
// configuration is touched.
void COradUIModel::BrowsePages() {
  try {
    const std::string pageId = m_pConfig->GetPageId();
    LOG4CXX_INFO(m_Logger, "BrowsePages " << pageId);
    if (!m_pBrowser) throw VrkTbx::wexception(L"User did not Select a Page");
    const bool chosen = pageId.empty() ? m_pBrowser->SelectPage() : m_pBrowser->ModifyPage(pageId);
    if (!chosen) throw VrkTbx::wexception(L"User did not Select a Page");
    m_pConfig->SetPageId(m_pBrowser->GetUniqueId());
    m_pConfig->SetDuration(static_cast<double>(m_pBrowser->GetDuration()));
    ClearOradKeyFrameCache();
    // Forces a reload even if the page was edited and kept its id. The new id and duration must
    // already be stored, because ConfigureCache reads them from the configuration.
    m_sLoadedId.clear();
    ConfigureCache();
    OnSelectionChange();
  } catch (const std::exception&) {
    // Nothing chosen: nothing changes.
  }
}

// Only the key-frame files of the parameters' reference id: regular files
// "<ref id>_<W>x<H>.km" directly in the cache folder, the ref id a GUID.
void COradUIModel::ClearOradKeyFrameCache() {
  const std::string& path = m_pConfig->GetCachePath();
  const std::string& refId = m_pConfig->GetCacheRefId();
  if (path.empty()) {
    LOG4CXX_WARN(m_Logger, "cache path is empty");
    return;
  }
  if (refId.empty()) {
    LOG4CXX_WARN(m_Logger, "refId is empty");
    return;
  }
  // The id serves as a file name prefix below, so free text could match files that belong to
  // something else.
  if (!Mme::IsGuidText(refId)) {
    LOG4CXX_WARN(m_Logger, "refId " << refId << " is no GUID: no key frame deleted");
    return;
  }
  std::filesystem::path folder;
  try {
    folder = qvn::platform::MapWindowsPath(path);
  } catch (const qvn::platform::PathError& e) {
    LOG4CXX_WARN(m_Logger, "cache path " << path << " cannot be used: " << e.what());
    return;
  }
  // Tested against what follows the id: "_1920x1080.km" passes, "_1920x1080.km.bak" does not,
  // because regex_match needs the whole text to fit.
  static const std::regex kSize("_[0-9]+x[0-9]+\\.km");
  std::error_code ec;
  // With the error code, a folder that is missing or cannot be opened gives an empty loop instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= refId.size() || name.compare(0, refId.size(), refId) != 0) continue;
    if (!std::regex_match(name.substr(refId.size()), kSize)) continue;
    std::error_code kind;
    // symlink_status does not follow links, so a link with a matching name is skipped, as is an
    // entry whose status cannot be read.
    if (!std::filesystem::is_regular_file(entry.symlink_status(kind))) continue;
    std::error_code removed;
    if (qvn::platform::RemoveBelowRoot(entry.path(), removed) && !removed)
      LOG4CXX_INFO(m_Logger, "File " << name << " deleted");
    else
      LOG4CXX_WARN(m_Logger, "Failed to delete " << name << " (Err.: " << removed.value() << ")");
  }
}

// Sends the frame to the listeners before it returns. A failing request is only logged, and the
// preview keeps its picture.
void COradUIModel::GetFrame(int sliderPosition) {
  if (!m_pFrameCache) return;
  try {
    // 2500 is the slider's 100 steps times the 25 used in ConfigureCache: with a duration of
    // 10000, position 50 gives 10000 * 50 / 2500 = 200.
    const auto index = static_cast<unsigned>(m_pConfig->GetDuration() * sliderPosition / 2500.0);
    const uint8_t* frame = m_pFrameCache->GetFrame(index);
    OnUpdateFrame(frame, 256, 150);
  } catch (const std::exception& e) {
    LOG4CXX_WARN(m_Logger, e.what());
  }
}

}  // namespace Model::Internal

namespace Presenter::Internal {

// The queued calls live in the view: it outlives them.
void COradUIPresenter::OnError(const std::wstring& message) {
  // The lambda copies the message, because it may run after this method has returned and the
  // reference is no longer valid.
  IOradUIView* view = m_pView.get();
  view->UICall([view, message] { view->ShowError(message); });
}

void COradUIPresenter::OnConfigurationChange(const std::string& uniqueId, long duration) {
  IOradUIView* view = m_pView.get();
  view->UICall([view, uniqueId, duration] { view->OnConfigurationChange(uniqueId, duration); });
}

void COradUIPresenter::OnSelectionChange() {
  IOradUIView* view = m_pView.get();
  view->UICall([view] { view->NotifySelectionChange(); });
}

}  // namespace Presenter::Internal

namespace View::Internal {

const fxframe::FxDialogTemplate& OradUITemplate() {
  using fxframe::FxControlKind;
  // Built on the first call and kept, so the returned reference stays valid. The message text lies
  // inside the picture's area and starts hidden, so an error appears over the preview.
  static const fxframe::FxDialogTemplate dialog{
      177, 121, "MS Shell Dlg", 8, "",
      {
          {kBrowseButton, FxControlKind::PushButton, "Orad Nle Server", 1, 98, 26, 20, 0, "Orad Nle Server"},
          {kSlider, FxControlKind::Trackbar, "", 35, 100, 118, 15, fxframe::kFxTicksBoth, ""},
          {kFrameDisplay, FxControlKind::Picture, "", 1, 2, 171, 92, 0, ""},
          {kMessageText, FxControlKind::Static, "", 1, 12, 171, 73, fxframe::kFxHidden, ""},
      }};
  return dialog;
}

COradUIView::COradUIView(log4cxx::LoggerPtr logger) : m_Logger(std::move(logger)) {
  m_FrameDisplay = COradFrameDisplay([this](const uint8_t* pixels, const BitmapInfoHeader& header, int, int) {
    if (!HasWindow()) return;
    // A negative height in a bitmap header means rows stored from the top down. Width 256 and
    // height -150 give 150 rows of 256 * 4 = 1024 bytes and false for the last value; a positive
    // height gives true.
    const int rows = header.height < 0 ? -header.height : header.height;
    m_pHost->SetPicture(m_hWnd, kFrameDisplay, {pixels, header.width, rows, header.width * 4, header.height > 0});
  });
}

COradUIView::~COradUIView() {
  // HasWindow asks the host, so a window already destroyed along with its parent is not destroyed
  // again.
  if (HasWindow()) m_pHost->Destroy(m_hWnd);
}

// Returns null when the parent has no host or the host cannot make the child. The message text is
// hidden before the presenter starts, so that an error raised there stays visible.
HWND COradUIView::Create(HWND parent, bool show) {
  m_pHost = fxframe::HostOf(parent);
  m_hWnd = m_pHost != nullptr ? m_pHost->CreateChild(OradUITemplate(), this) : nullptr;
  if (m_hWnd == nullptr) {
    LOG4CXX_ERROR(m_Logger, "Failed to create OradUIView");
    return nullptr;
  }
  // UICall hands this object to m_Caller, so it must exist before the presenter can cause queued
  // calls.
  m_pWindow = std::make_unique<System::Windows::CHostWindow>(m_pHost, m_hWnd);
  m_pHost->Show(m_hWnd, fxframe::kFxNoId, false);
  m_pHost->SetTooltip(m_hWnd, kSlider, "No Selection");
  m_pHost->Show(m_hWnd, kMessageText, false);
  m_FrameDisplay.Initialize();
  m_pHost->SetRange(m_hWnd, kSlider, 0, m_nSliderMax);
  // Half of the range 0 to 100: the first preview comes from the middle of the page.
  m_pHost->SetPos(m_hWnd, kSlider, 50);
  // The installation's text stays in the window: no exception leaves it.
  try {
    if (m_pPresenter != nullptr) m_pPresenter->Initialize();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, "OradUIView: " << e.what());
    ShowError(VrkTbx::GetExceptionWideText(e));
  }
  m_pHost->Show(m_hWnd, fxframe::kFxNoId, show);
  LOG4CXX_INFO(m_Logger, "Create OradUIView succeeded");
  return m_hWnd;
}

void COradUIView::OnFxEvent(HWND window, const fxframe::FxEvent& event) {
  using fxframe::FxEventKind;
  switch (event.kind) {
    case FxEventKind::Command:
      if (event.id != kBrowseButton) break;
      m_pHost->Show(window, kMessageText, false);
      if (m_pPresenter != nullptr) m_pPresenter->BrowseMaestroNleServer();
      break;
    case FxEventKind::HScroll:
      if (m_pPresenter != nullptr) m_pPresenter->GetFrame(m_pHost->GetPos(window, kSlider));
      break;
    case FxEventKind::Ok:
      m_pHost->Post(m_pHost->Handle(), kVideoFxChangedMessage);
      break;
    case FxEventKind::Show:
      LOG4CXX_INFO(m_Logger, "On ShowWindow :Show");
      break;
    case FxEventKind::Message:
      // m_Caller also takes the calls given to UICall, so the window's messages are passed on to
      // it here.
      m_Caller.RelayEvent(event.message, event.wParam, event.lParam);
      break;
    default:  // Escape: nothing
      break;
  }
}

void COradUIView::UICall(const std::function<void()>& call) {
  // A call made before Create or after the window has gone is dropped, not kept for later.
  if (!HasWindow()) {
    LOG4CXX_ERROR(m_Logger, "NO Safe HWND");
    return;
  }
  m_Caller.UICall(call, m_pWindow.get());
}

void COradUIView::ShowError(const std::wstring& message) {
  if (!HasWindow()) return;
  m_pHost->SetText(m_hWnd, kMessageText, ::WideToCodePage(message, CP_ACP));
  m_pHost->Show(m_hWnd, kMessageText, true);
}

void COradUIView::UpdateFrame(const uint8_t* frame, int width, int height) {
  if (!HasWindow()) return;
  m_FrameDisplay.SetPicture(frame, width, height);
  m_FrameDisplay.DrawItem(width, height);
  m_bRepaintPending = false;  // the host repaints what changed
}

void COradUIView::OnConfigurationChange(const std::string& uniqueId, long duration) {
  char text[1024];
  // snprintf cuts a long id to fit the 1024 bytes and still terminates the text.
  std::snprintf(text, sizeof text, "Unique Id: %s duration: %d", uniqueId.c_str(), static_cast<int>(duration));
  LOG4CXX_INFO(m_Logger, "On Configuration Change: " << text);
  if (!HasWindow()) return;
  if (text[0] != '\0') m_pHost->SetTooltip(m_hWnd, kSlider, text);
  m_bRepaintPending = true;
  // Closes the loop: the presenter asks the model, and the frame comes back through UpdateFrame
  // within this call.
  if (m_pPresenter != nullptr) m_pPresenter->GetFrame(m_pHost->GetPos(m_hWnd, kSlider));
}

void COradUIView::NotifySelectionChange() {
  // Goes to the host's own handle, not to this dialog, under a message registered by name.
  if (m_pHost != nullptr) m_pHost->Post(m_pHost->Handle(), m_pHost->RegisterMessage("ORAD_SELECTION_UPDATE"));
}

}  // namespace View::Internal

namespace Internal {

COradUI::COradUI(std::shared_ptr<IOradUIModel> model, std::shared_ptr<View::Internal::COradUIView> view,
                 std::shared_ptr<IOradUIPresenter> presenter, log4cxx::LoggerPtr logger,
                 MaestroPageBrowser::PageBrowserControlCreator browserControl)
    : m_pModel(std::move(model)),
      m_pView(std::move(view)),
      m_pPresenter(std::move(presenter)),
      m_Logger(std::move(logger)),
      m_BrowserControl(std::move(browserControl)) {}

// The box frees itself, so it must have been made with new, as in BuildOradUI, and must not be
// touched after this call.
void COradUI::SelfDelete() {
  EndConfigBox();
  delete this;
}

HWND COradUI::InitConfigBox(HWND parent) {
  // The browser needs the parent window, so it is made here; before that, BrowsePages ends without
  // a change. The control creator is copied, not moved, so it is still there for another call.
  m_pModel->SetPageBrowser(
      MaestroPageBrowser::Builder::CMaestroPageBrowserBuilder::CreateMaestroPageBrowser(m_Logger, parent, m_BrowserControl));
  return m_pView->Create(parent, false);
}

}  // namespace Internal

namespace Builder {

// An empty path, a path that cannot be mapped and one that is no directory count as not connected.
// The result depends on the data path alone; the drive is just named in the log.
bool COradUIBuilder::IsOradDataDriveAlreadyMapped(const std::string& drive, const std::string& dataPath,
                                                  const log4cxx::LoggerPtr& logger) {
  std::error_code ec;
  bool reachable = false;
  if (!dataPath.empty()) {
    try {
      reachable = std::filesystem::is_directory(qvn::platform::MapWindowsPath(dataPath), ec);
    } catch (const qvn::platform::PathError&) {
      reachable = false;
    }
  }
  if (reachable)
    LOG4CXX_INFO(logger, "Drive \"" << drive << "\" already connected to \"" << dataPath << "\".");
  else
    LOG4CXX_INFO(logger, "Drive \"" << drive << "\" not connected.");
  return reachable;
}

void COradUIBuilder::MapNetworkConnection(const std::string& drive, Configuration::IConfig& settings,
                                          const log4cxx::LoggerPtr& logger) {
  IsOradDataDriveAlreadyMapped(drive, settings.GetOradDataPath(), logger);
}

}  // namespace Builder

IMMEVideoFxConfigBox* BuildOradUI(const std::string& drive, Builder::COradUISeams seams) {
  const log4cxx::LoggerPtr logger = EffectLogger();
  if (seams.settings) {
    auto settings = seams.settings();
    if (settings) Builder::COradUIBuilder::MapNetworkConnection(drive, *settings, logger);
  }
  auto view = std::make_shared<View::Internal::COradUIView>(logger);
  auto config = std::make_shared<Mme::Internal::CGfxPlayoutConfig>();
  auto checker = seams.checker(logger);
  std::shared_ptr<Imager::IOradFrameCache> cache;
  // Without a valid installation the model gets a null cache and skips its cache work, while its
  // Initialize supplies the reason to show.
  if (checker->IsValidForUI()) cache = seams.frameCache(logger);
  auto model = std::make_shared<Model::Internal::COradUIModel>(logger, config, cache, checker);
  auto presenter = std::make_shared<Presenter::Internal::COradUIPresenter>(model, view, logger);
  // Model and view receive plain pointers to the presenter, which itself shares ownership of both;
  // shared pointers back would form a cycle. The box returned below keeps the presenter alive.
  model->AddListener(presenter.get());
  view->SetPresenter(presenter.get());
  return new Internal::COradUI(model, view, presenter, logger, std::move(seams.browserControl));
}

}  // namespace mmeVideoFx::Orad::UI
