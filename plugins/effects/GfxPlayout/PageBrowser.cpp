/*
 * Runs the page browser as a modal dialog around an external control and reports whether a page
 * was saved. The control tells the view of a saved item, the presenter takes its id, and closing
 * comes back from the presenter as a call queued on the view. The view then reads title and
 * duration from the control and ends the dialog, which lets ShowModal return. Control and window
 * exist only while ShowModal runs.
 */
#include "plugins/effects/GfxPlayout/PageBrowser.h"

namespace mmeVideoFx::Orad::MaestroPageBrowser {

// This creator yields no control, so ShowModal logs that it is not installed and returns false
// without opening a dialog.
PageBrowserControlCreator SystemPageBrowserControlCreator() {
  return [](const std::string&) { return std::shared_ptr<IPageBrowserControl>(); };
}

namespace Model::Internal {

// A page id set beforehand is opened for editing; with an empty one the browser starts without an
// item. Listeners are told first.
void CMaestroPageBrowserModel::Initialize() {
  OnInitialize();
  if (!m_sUniqueId.empty()) OpenUniqueId(m_sUniqueId);
}

// The id is cleared before closing, so a cancelled dialog leaves no page id behind.
void CMaestroPageBrowserModel::Cancel() {
  m_sUniqueId.clear();
  Close(true);
}

}  // namespace Model::Internal

namespace Presenter::Internal {

void CMaestroPageBrowserPresenter::OpenUniqueId(const std::string& uniqueId) {
  // The calls are queued in the view itself: it outlives them.
  IMaestroPageBrowserView* view = m_pView.get();
  // The id is captured by value, because the queued call can run after the caller's string is
  // gone.
  if (view != nullptr) view->UICall([view, uniqueId] { view->OpenItem(uniqueId); });
}

void CMaestroPageBrowserPresenter::Close(bool cancelled) {
  IMaestroPageBrowserView* view = m_pView.get();
  if (view == nullptr) return;
  if (cancelled)
    view->UICall([view] { view->CloseOnCancel(); });
  else
    view->UICall([view] { view->CloseOnOk(); });
}

}  // namespace Presenter::Internal

namespace View::Internal {

const fxframe::FxDialogTemplate& PageBrowserTemplate() {
  static const fxframe::FxDialogTemplate dialog{
      939, 433, "MS Shell Dlg", 8, "Maestro Page Browser",
      {{kPageBrowserControl, fxframe::FxControlKind::Static, "", 0, 0, 939, 407, 0, ""}}};
  return dialog;
}

CMaestroPageBrowserView::CMaestroPageBrowserView(log4cxx::LoggerPtr logger, HWND parent,
                                                 PageBrowserControlCreator creator)
    : m_Logger(std::move(logger)), m_pHost(fxframe::HostOf(parent)), m_Creator(std::move(creator)) {}

// Blocks until the dialog ends and is true only for kIdOk. The control is made before the dialog,
// because OnInitDialog uses it without a test.
bool CMaestroPageBrowserView::ShowModal() {
  if (m_pHost == nullptr || !m_Creator) return false;
  m_pControl = m_Creator(kPageBrowserClassId);
  if (!m_pControl) {
    LOG4CXX_ERROR(m_Logger, "Maestro Page Browser: the page browser control is not installed");
    return false;
  }
  m_pControl->Advise(this);
  const int result = m_pHost->RunModal(PageBrowserTemplate(), this);
  // Unhooks the view before the control is released. Resetting m_hWnd as well lets a later
  // ShowModal initialise its new window.
  m_pControl->Advise(nullptr);
  m_pControl.reset();
  m_pWindow.reset();
  m_hWnd = nullptr;
  return result == kIdOk;
}

void CMaestroPageBrowserView::OnInitDialog(HWND window) {
  m_hWnd = window;
  // Needed before the presenter starts: opening a page goes through UICall, which drops calls
  // while m_pWindow is null.
  m_pWindow = std::make_unique<System::Windows::CHostWindow>(m_pHost, window);
  for (int id : {6, 2, 7, 3, 8, 5, 4}) m_pControl->CallOption(id, true);
  if (m_pPresenter != nullptr) m_pPresenter->Initialize();
}

void CMaestroPageBrowserView::OnFxEvent(HWND window, const fxframe::FxEvent& event) {
  using fxframe::FxEventKind;
  switch (event.kind) {
    case FxEventKind::Show:
      // Show may come more than once; the handle, still null the first time, keeps the set-up to a
      // single run.
      if (m_hWnd == nullptr) OnInitDialog(window);
      break;
    case FxEventKind::Close:
      // Does not end the dialog here. The presenter is told, and the end comes through
      // CloseOnCancel.
      if (m_pPresenter != nullptr) m_pPresenter->Cancel();
      break;
    case FxEventKind::Message:
      m_Caller.RelayEvent(event.message, event.wParam, event.lParam);
      break;
    default:  // Escape is swallowed; Enter belongs to the control
      break;
  }
}

void CMaestroPageBrowserView::UICall(const std::function<void()>& call) {
  if (m_pWindow == nullptr || !m_pHost->IsWindow(m_hWnd)) {
    LOG4CXX_ERROR(m_Logger, "Maestro Page Browser: no window for a UI call");
    return;
  }
  m_Caller.UICall(call, m_pWindow.get());
}

// If the control is missing or refuses the item, the id is cleared, so a page that could not be
// opened does not remain as the chosen one.
void CMaestroPageBrowserView::OpenItem(const std::string& uniqueId) {
  LOG4CXX_INFO(m_Logger, "Maestro Page Browser: Open Item: " << uniqueId);
  if (m_pControl && m_pControl->OpenItem(uniqueId)) return;
  LOG4CXX_ERROR(m_Logger, "Failed to Open Item: " << uniqueId);
  if (m_pPresenter != nullptr) m_pPresenter->SetUniqueId(std::string());
}

void CMaestroPageBrowserView::OnItemSaved(const std::string& uniqueId, const std::string& /*other*/) {
  if (m_pPresenter == nullptr) return;
  // The id must be stored before UniqueIdSaved reports that there is one.
  m_pPresenter->SetUniqueId(uniqueId);
  m_pPresenter->UniqueIdSaved();
}

// Title and duration are read before EndModal, because ShowModal releases the control once the
// modal loop returns.
void CMaestroPageBrowserView::CloseOnOk() {
  if (!m_pControl || m_hWnd == nullptr) return;
  const std::string title = m_pControl->GetSavedTitle();
  const long duration = m_pControl->GetSavedDuration();
  LOG4CXX_INFO(m_Logger, "Maestro Page Browser: User Saved Item:" << title << " duration: " << duration);
  if (m_pPresenter != nullptr) {
    m_pPresenter->SetDuration(duration);
    m_pPresenter->SetTitle(title);
  }
  m_pHost->EndModal(m_hWnd, kIdOk);
}

void CMaestroPageBrowserView::CloseOnCancel() {
  if (m_hWnd == nullptr) return;
  LOG4CXX_INFO(m_Logger, "User canceled Maestro Page Browser");
  m_pHost->EndModal(m_hWnd, kIdCancel);
}

}  // namespace View::Internal

namespace Factory {

std::shared_ptr<IMaestroPageBrowser> CMaestroPageBrowserFactory::CreateMaestroPageBrowser(
    std::shared_ptr<IMaestroPageBrowserModel> model, std::shared_ptr<IMaestroPageBrowserView> view,
    std::shared_ptr<IMaestroPageBrowserPresenter> presenter, const log4cxx::LoggerPtr& logger) {
  return std::make_shared<Internal::CMaestroPageBrowser>(std::move(model), std::move(view), std::move(presenter),
                                                         logger);
}

// Returns the concrete class, not the interface, because the builder registers the same object as
// the model's listener and as the view's presenter.
std::shared_ptr<Presenter::Internal::CMaestroPageBrowserPresenter> CMaestroPageBrowserPresenterFactory::CreatePresenter(
    std::shared_ptr<IMaestroPageBrowserModel> model, std::shared_ptr<IMaestroPageBrowserView> view,
    const log4cxx::LoggerPtr& logger) {
  return std::make_shared<Presenter::Internal::CMaestroPageBrowserPresenter>(std::move(model), std::move(view),
                                                                             logger);
}

}  // namespace Factory

namespace Builder {

// Builds the three parts and links them. Model and view get plain pointers to the presenter, so
// its shared pointer is passed on to the finished browser.
std::shared_ptr<IMaestroPageBrowser> CMaestroPageBrowserBuilder::CreateMaestroPageBrowser(
    const log4cxx::LoggerPtr& logger, HWND parent, PageBrowserControlCreator creator) {
  auto model = std::make_shared<Model::Internal::CMaestroPageBrowserModel>(logger);
  auto view = std::make_shared<View::Internal::CMaestroPageBrowserView>(logger, parent, std::move(creator));
  auto presenter = Factory::CMaestroPageBrowserPresenterFactory::CreatePresenter(model, view, logger);
  model->AddListener(presenter.get());
  view->SetPresenter(presenter.get());
  return Factory::CMaestroPageBrowserFactory::CreateMaestroPageBrowser(model, view, presenter, logger);
}

}  // namespace Builder
}  // namespace mmeVideoFx::Orad::MaestroPageBrowser
