#pragma once

// The modal page browser of the playout effect's dialog: the graphics
// system's page browser control in a dialog of its own, as model, presenter
// and view behind the facade IMaestroPageBrowser; and the listener registry
// both dialogs of the effect use. The control is a seam: no system here has
// it installed, so without a creator ShowModal answers false.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/UICaller.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

namespace mmeVideoFx::Orad::System {

template <class Listener>
class IListenable {
 public:
  virtual ~IListenable() = default;
  virtual void AddListener(Listener* listener) = 0;
  virtual void RemoveListener(Listener* listener) = 0;
};

// The listeners (not owned) in registration order, each once.
template <class Listener, class Listenable = IListenable<Listener>>
class TListenable : public virtual Listenable {
 public:
  using Collection = std::list<Listener*>;
  void AddListener(Listener* listener) override {
    if (std::find(m_Listeners.begin(), m_Listeners.end(), listener) == m_Listeners.end())
      m_Listeners.push_back(listener);
  }
  void RemoveListener(Listener* listener) override {
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (it != m_Listeners.end()) m_Listeners.erase(it);
  }

 protected:
  const Collection& GetListenerCollection() const { return m_Listeners; }
  typename Collection::const_iterator GetListenerCollectionBegin() const { return m_Listeners.begin(); }
  typename Collection::const_iterator GetListenerCollectionEnd() const { return m_Listeners.end(); }

 private:
  Collection m_Listeners;
};

}  // namespace mmeVideoFx::Orad::System

namespace mmeVideoFx::Orad::System::Windows {

// A dialog of the window host as a window the UI caller posts to.
class CHostWindow : public IUIWindow {
 public:
  CHostWindow(fxframe::IFxWindowHost* host, HWND window) : m_pHost(host), m_hWnd(window) {}
  void PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override {
    m_pHost->Post(m_hWnd, message, wParam, lParam);
  }

 private:
  fxframe::IFxWindowHost* m_pHost;
  HWND m_hWnd;
};

}  // namespace mmeVideoFx::Orad::System::Windows

namespace mmeVideoFx::Orad::MaestroPageBrowser {

// The page browser control (dispatch ids in the comments).
class IPageBrowserControlEvents {
 public:
  virtual ~IPageBrowserControlEvents() = default;
  // Events 1 and 2: a page was saved; the first text is its unique id.
  virtual void OnItemSaved(const std::string& uniqueId, const std::string& other) = 0;
};

class IPageBrowserControl {
 public:
  virtual ~IPageBrowserControl() = default;
  virtual void CallOption(int dispatchId, bool value) = 0;  // 2 to 8
  virtual std::string GetSavedTitle() = 0;                  // 9
  virtual int32_t GetSavedDuration() = 0;                   // 12
  virtual bool OpenItem(const std::string& uniqueId) = 0;   // 13
  virtual void Advise(IPageBrowserControlEvents* sink) = 0;
};

inline constexpr const char* kPageBrowserClassId = "{7B1FABEF-E2DA-4070-B39D-6B3E44C0D7B9}";
// The control of that class id, or null when it is not installed.
using PageBrowserControlCreator = std::function<std::shared_ptr<IPageBrowserControl>(const std::string& classId)>;
// The system's: none is installed.
PageBrowserControlCreator SystemPageBrowserControlCreator();

class IMaestroPageBrowser {
 public:
  virtual ~IMaestroPageBrowser() = default;
  virtual bool SelectPage() = 0;
  virtual bool ModifyPage(const std::string& uniqueId) = 0;
  virtual std::string GetUniqueId() = 0;
  virtual long GetDuration() = 0;
  virtual std::string GetTitle() = 0;
};

class IMaestroPageBrowserModelListener {
 public:
  virtual ~IMaestroPageBrowserModelListener() = default;
  virtual void OnInitialize() = 0;
  virtual void OpenUniqueId(const std::string& uniqueId) = 0;
  virtual void Close(bool cancelled) = 0;
};

class IMaestroPageBrowserModel : public virtual System::IListenable<IMaestroPageBrowserModelListener> {
 public:
  virtual void Initialize() = 0;
  virtual void SetUniqueId(const std::string& uniqueId) = 0;
  virtual std::string GetUniqueId() = 0;
  virtual void SetDuration(long duration) = 0;
  virtual long GetDuration() = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string GetTitle() = 0;
  virtual void UniqueIdSaved() = 0;
  virtual void Cancel() = 0;
};

class IMaestroPageBrowserPresenter {
 public:
  virtual ~IMaestroPageBrowserPresenter() = default;
  virtual void Initialize() = 0;
  virtual void SetUniqueId(const std::string& uniqueId) = 0;
  virtual void SetDuration(long duration) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void UniqueIdSaved() = 0;
  virtual void Cancel() = 0;
  virtual void Error() = 0;
};

class IMaestroPageBrowserView {
 public:
  virtual ~IMaestroPageBrowserView() = default;
  virtual bool ShowModal() = 0;
  virtual void OpenItem(const std::string& uniqueId) = 0;
  virtual void CloseOnCancel() = 0;
  virtual void CloseOnOk() = 0;
  virtual void UICall(const std::function<void()>& call) = 0;
};

namespace Model::Internal {

// Passes each notice to every listener in registration order.
class CMaestroPageBrowserModelCompositeListener
    : public IMaestroPageBrowserModelListener,
      public virtual System::TListenable<IMaestroPageBrowserModelListener,
                                         System::IListenable<IMaestroPageBrowserModelListener>> {
 public:
  void OnInitialize() override {
    for (auto* l : GetListenerCollection()) l->OnInitialize();
  }
  void OpenUniqueId(const std::string& uniqueId) override {
    for (auto* l : GetListenerCollection()) l->OpenUniqueId(std::string(uniqueId));
  }
  void Close(bool cancelled) override {
    for (auto* l : GetListenerCollection()) l->Close(cancelled);
  }
};

class CMaestroPageBrowserModel : public IMaestroPageBrowserModel, public CMaestroPageBrowserModelCompositeListener {
 public:
  explicit CMaestroPageBrowserModel(log4cxx::LoggerPtr logger) : m_Logger(std::move(logger)) {}
  void Initialize() override;
  void SetUniqueId(const std::string& uniqueId) override { m_sUniqueId = uniqueId; }
  std::string GetUniqueId() override { return m_sUniqueId; }
  // Keeps 20 times the duration the browser reports.
  void SetDuration(long duration) override { m_nDuration = duration * 20; }
  long GetDuration() override { return m_nDuration; }
  void SetTitle(const std::string& title) override { m_sTitle = title; }
  std::string GetTitle() override { return m_sTitle; }
  void UniqueIdSaved() override { Close(false); }
  void Cancel() override;

 private:
  log4cxx::LoggerPtr m_Logger;
  std::string m_sUniqueId;
  std::string m_sTitle;
  long m_nDuration = 0;
};

}  // namespace Model::Internal

namespace Presenter::Internal {

class CMaestroPageBrowserPresenter : public IMaestroPageBrowserPresenter, public IMaestroPageBrowserModelListener {
 public:
  CMaestroPageBrowserPresenter(std::shared_ptr<IMaestroPageBrowserModel> model,
                               std::shared_ptr<IMaestroPageBrowserView> view, log4cxx::LoggerPtr logger)
      : m_pModel(std::move(model)), m_pView(std::move(view)), m_Logger(std::move(logger)) {}
  void Initialize() override { m_pModel->Initialize(); }
  void SetUniqueId(const std::string& uniqueId) override { m_pModel->SetUniqueId(uniqueId); }
  void SetDuration(long duration) override { m_pModel->SetDuration(duration); }
  void SetTitle(const std::string& title) override { m_pModel->SetTitle(title); }
  void UniqueIdSaved() override { m_pModel->UniqueIdSaved(); }
  void Cancel() override { m_pModel->Cancel(); }
  void Error() override {}

  void OnInitialize() override {}
  void OpenUniqueId(const std::string& uniqueId) override;
  void Close(bool cancelled) override;

 private:
  std::shared_ptr<IMaestroPageBrowserModel> m_pModel;
  std::shared_ptr<IMaestroPageBrowserView> m_pView;
  log4cxx::LoggerPtr m_Logger;
};

}  // namespace Presenter::Internal

namespace View::Internal {

enum : int { kPageBrowserDialog = 1008, kPageBrowserControl = 1003, kIdOk = 1, kIdCancel = 2 };
const fxframe::FxDialogTemplate& PageBrowserTemplate();

class CMaestroPageBrowserView : public IMaestroPageBrowserView,
                                protected fxframe::IFxWindowEvents,
                                private IPageBrowserControlEvents {
 public:
  CMaestroPageBrowserView(log4cxx::LoggerPtr logger, HWND parent, PageBrowserControlCreator creator);
  CMaestroPageBrowserView(const CMaestroPageBrowserView&) = delete;
  CMaestroPageBrowserView& operator=(const CMaestroPageBrowserView&) = delete;

  bool ShowModal() override;
  void OpenItem(const std::string& uniqueId) override;
  void CloseOnCancel() override;
  void CloseOnOk() override;
  void UICall(const std::function<void()>& call) override;
  void SetPresenter(IMaestroPageBrowserPresenter* presenter) { m_pPresenter = presenter; }

 protected:
  void OnFxEvent(HWND window, const fxframe::FxEvent& event) override;

 private:
  void OnItemSaved(const std::string& uniqueId, const std::string& other) override;
  void OnInitDialog(HWND window);

  log4cxx::LoggerPtr m_Logger;
  IMaestroPageBrowserPresenter* m_pPresenter = nullptr;
  System::Windows::CAsyncUICaller m_Caller;
  fxframe::IFxWindowHost* m_pHost;
  PageBrowserControlCreator m_Creator;
  std::shared_ptr<IPageBrowserControl> m_pControl;
  HWND m_hWnd = nullptr;  // while ShowModal runs
  std::unique_ptr<System::Windows::CHostWindow> m_pWindow;
};

}  // namespace View::Internal

namespace Internal {
class CMaestroPageBrowser : public IMaestroPageBrowser {
 public:
  CMaestroPageBrowser(std::shared_ptr<IMaestroPageBrowserModel> model, std::shared_ptr<IMaestroPageBrowserView> view,
                      std::shared_ptr<IMaestroPageBrowserPresenter> presenter, log4cxx::LoggerPtr logger)
      : m_pModel(std::move(model)),
        m_pView(std::move(view)),
        m_pPresenter(std::move(presenter)),
        m_Logger(std::move(logger)) {}
  bool SelectPage() override { return m_pView->ShowModal(); }
  bool ModifyPage(const std::string& uniqueId) override {
    m_pModel->SetUniqueId(uniqueId);
    return m_pView->ShowModal();
  }
  std::string GetUniqueId() override { return m_pModel->GetUniqueId(); }
  long GetDuration() override { return m_pModel->GetDuration(); }
  std::string GetTitle() override { return m_pModel->GetTitle(); }

 private:
  std::shared_ptr<IMaestroPageBrowserModel> m_pModel;
  std::shared_ptr<IMaestroPageBrowserView> m_pView;
  std::shared_ptr<IMaestroPageBrowserPresenter> m_pPresenter;
  log4cxx::LoggerPtr m_Logger;
};
}  // namespace Internal

namespace Factory {
class CMaestroPageBrowserFactory {
 public:
  static std::shared_ptr<IMaestroPageBrowser> CreateMaestroPageBrowser(
      std::shared_ptr<IMaestroPageBrowserModel> model, std::shared_ptr<IMaestroPageBrowserView> view,
      std::shared_ptr<IMaestroPageBrowserPresenter> presenter, const log4cxx::LoggerPtr& logger);
};
class CMaestroPageBrowserPresenterFactory {
 public:
  static std::shared_ptr<Presenter::Internal::CMaestroPageBrowserPresenter> CreatePresenter(
      std::shared_ptr<IMaestroPageBrowserModel> model, std::shared_ptr<IMaestroPageBrowserView> view,
      const log4cxx::LoggerPtr& logger);
};
}  // namespace Factory

namespace Builder {
class CMaestroPageBrowserBuilder {
 public:
  // parent: the window host the browser's dialog is made on (null: none).
  static std::shared_ptr<IMaestroPageBrowser> CreateMaestroPageBrowser(
      const log4cxx::LoggerPtr& logger, HWND parent,
      PageBrowserControlCreator creator = SystemPageBrowserControlCreator());
};
}  // namespace Builder

}  // namespace mmeVideoFx::Orad::MaestroPageBrowser
