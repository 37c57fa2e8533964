/*
 * Declares the layers of the dialog and who owns whom. Requests travel down by direct calls, from
 * view to presenter to model, and results travel up as listener events that the presenter turns
 * into view calls. The presenter shares ownership of model and view, which know it by plain
 * pointers, and COradUI holds all three for as long as the box lives. COradUISeams lets a caller
 * replace the outside dependencies before BuildOradUI uses them.
 */
#pragma once

// The playout effect's configuration dialog as model, presenter and view
// behind the configuration box COradUI: a preview of the chosen page from
// the NLE server with a slider through its duration, and a button that opens
// the page browser. The view makes its window on the parent's window host.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/GfxPlayout/Imager.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/PageBrowser.h"
#include "plugins/effects/GfxPlayout/UICaller.h"
#include "plugins/effects/GfxPlayout/core/ConfigFile.h"
#include "plugins/effects/GfxPlayout/core/GfxPlayoutConfig.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

namespace mmeVideoFx::Orad::UI {

// Events the model raises from inside its own methods, so they arrive on the thread that called
// the model. The frame of OnUpdateFrame is a bare pointer that carries no size beyond width and
// height and passes no ownership.
class IOradUIModelListener {
 public:
  virtual ~IOradUIModelListener() = default;
  virtual void OnInitialize() = 0;
  virtual void OnError(const std::wstring& message) = 0;
  virtual void OnUpdateFrame(const uint8_t* frame, int width, int height) = 0;
  virtual void OnConfigurationChange(const std::string& uniqueId, long duration) = 0;
  virtual void OnSelectionChange() = 0;
};

// The listener base is virtual so that an implementation can share it with the class that supplies
// the listener list.
class IOradUIModel : public virtual System::IListenable<IOradUIModelListener> {
 public:
  virtual void SetPageBrowser(std::shared_ptr<MaestroPageBrowser::IMaestroPageBrowser> browser) = 0;
  // Throws VrkTbx::wexception with the checker's text when the installation
  // is not valid for the dialog.
  virtual void Initialize() = 0;
  // Call it after the window has been made if the preview is to follow: the change is reported
  // through the view's UICall, which drops calls without a window.
  virtual void SetConfigString(const char* configXml) = 0;
  virtual std::string GetConfigString() = 0;
  virtual void BrowsePages() = 0;
  // Expects the slider's range, 0 to 100, which stands for the whole duration.
  virtual void GetFrame(int sliderPosition) = 0;
};

class IOradUIPresenter {
 public:
  virtual ~IOradUIPresenter() = default;
  virtual void Initialize() = 0;
  virtual void BrowseMaestroNleServer() = 0;
  virtual void GetFrame(int sliderPosition) = 0;
};

class IOradUIView {
 public:
  virtual ~IOradUIView() = default;
  virtual HWND Create(HWND parent, bool show) = 0;
  virtual void ShowError(const std::wstring& message) = 0;
  virtual void UpdateFrame(const uint8_t* frame, int width, int height) = 0;
  // Takes work to be run later through the window, so a call must own what it uses and not refer
  // to the caller's locals.
  virtual void UICall(const std::function<void()>& call) = 0;
  virtual void OnConfigurationChange(const std::string& uniqueId, long duration) = 0;
  virtual void NotifySelectionChange() = 0;
};

namespace Model::Internal {

// Implements the listener interface by passing each event on to the registered listeners. A class
// deriving from it can raise an event by simply calling the method of that name.
class COradUIModelCompositeListener
    : public IOradUIModelListener,
      public virtual System::TListenable<IOradUIModelListener, System::IListenable<IOradUIModelListener>> {
 public:
  void OnInitialize() override;
  void OnError(const std::wstring& message) override;
  void OnUpdateFrame(const uint8_t* frame, int width, int height) override;
  void OnConfigurationChange(const std::string& uniqueId, long duration) override;
  void OnSelectionChange() override;
};

// Listens and is listened to: it inherits the forwarding overrides, and its own calls to OnError
// or OnUpdateFrame reach the presenter through them.
class COradUIModel : public IOradUIModel, public COradUIModelCompositeListener {
 public:
  COradUIModel(log4cxx::LoggerPtr logger, std::shared_ptr<Mme::Internal::CGfxPlayoutConfig> config,
               std::shared_ptr<Imager::IOradFrameCache> frameCache,
               std::shared_ptr<NleClient::IMaestroInstallationChecker> checker);

  void SetPageBrowser(std::shared_ptr<MaestroPageBrowser::IMaestroPageBrowser> browser) override {
    m_pBrowser = std::move(browser);
  }
  void Initialize() override;
  void SetConfigString(const char* configXml) override;
  std::string GetConfigString() override;
  void BrowsePages() override;
  void GetFrame(int sliderPosition) override;

 private:
  // Relies on m_pConfig being up to date, so it runs after the configuration has been read or
  // changed.
  void ConfigureCache();
  void ClearOradKeyFrameCache();

  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<Mme::Internal::CGfxPlayoutConfig> m_pConfig;
  // Null until InitConfigBox sets it; BrowsePages treats that like a user who chose nothing.
  std::shared_ptr<MaestroPageBrowser::IMaestroPageBrowser> m_pBrowser;
  std::shared_ptr<NleClient::IMaestroInstallationChecker> m_pChecker;
  // Null when the installation is not valid for the dialog; ConfigureCache and GetFrame test it
  // first.
  std::shared_ptr<Imager::IOradFrameCache> m_pFrameCache;
  // The page last given to the cache, which spares a reload when the same configuration is set
  // again. Empty means that the next non-empty page id is loaded.
  std::string m_sLoadedId;
};

}  // namespace Model::Internal

namespace Presenter::Internal {

// Requests are passed straight to the model. Of the events, those that carry text or a notice are
// queued on the view, and OnInitialize needs no reaction.
class COradUIPresenter : public IOradUIPresenter, public IOradUIModelListener {
 public:
  COradUIPresenter(std::shared_ptr<IOradUIModel> model, std::shared_ptr<IOradUIView> view, log4cxx::LoggerPtr logger)
      : m_pModel(std::move(model)), m_pView(std::move(view)), m_Logger(std::move(logger)) {}
  void Initialize() override { m_pModel->Initialize(); }
  void BrowseMaestroNleServer() override { m_pModel->BrowsePages(); }
  void GetFrame(int sliderPosition) override { m_pModel->GetFrame(sliderPosition); }

  void OnInitialize() override {}
  void OnError(const std::wstring& message) override;
  // Called directly and not queued, so the bare frame pointer does not have to outlive the event.
  void OnUpdateFrame(const uint8_t* frame, int width, int height) override { m_pView->UpdateFrame(frame, width, height); }
  void OnConfigurationChange(const std::string& uniqueId, long duration) override;
  void OnSelectionChange() override;

 private:
  std::shared_ptr<IOradUIModel> m_pModel;
  std::shared_ptr<IOradUIView> m_pView;
  log4cxx::LoggerPtr m_Logger;
};

}  // namespace Presenter::Internal

namespace View::Internal {

// These ids tie the entries of the dialog template to the events and host calls of the view, so
// both sides must use the same values.
enum : int { kBrowseButton = 21000, kSlider = 21001, kFrameDisplay = 21002, kMessageText = 1005 };
const fxframe::FxDialogTemplate& OradUITemplate();

// Holds the dialog's window and is its event receiver. It can exist without a window, before
// Create or after the parent has destroyed it, so methods that touch the controls check HasWindow
// first.
class COradUIView : public IOradUIView, protected fxframe::IFxWindowEvents {
 public:
  explicit COradUIView(log4cxx::LoggerPtr logger);
  ~COradUIView() override;
  // Not copyable: the frame display's callback and the window host hold the address of this
  // object.
  COradUIView(const COradUIView&) = delete;
  COradUIView& operator=(const COradUIView&) = delete;

  // The window is made hidden unless show; a failing initialisation of the
  // model (an installation not valid for the dialog) shows its text.
  HWND Create(HWND parent, bool show) override;
  void ShowError(const std::wstring& message) override;
  void UpdateFrame(const uint8_t* frame, int width, int height) override;
  void UICall(const std::function<void()>& call) override;
  void OnConfigurationChange(const std::string& uniqueId, long duration) override;
  void NotifySelectionChange() override;

  // To be set before Create, which otherwise skips the model's initialisation. The pointer is not
  // owned.
  void SetPresenter(IOradUIPresenter* presenter) { m_pPresenter = presenter; }
  HWND Window() const { return m_hWnd; }

 protected:
  void OnFxEvent(HWND window, const fxframe::FxEvent& event) override;

 private:
  // Asks the host as well, because m_hWnd keeps its value after the window is destroyed. m_pHost
  // is not null whenever m_hWnd is set, since Create obtains the window from it.
  bool HasWindow() const { return m_hWnd != nullptr && m_pHost->IsWindow(m_hWnd); }

  log4cxx::LoggerPtr m_Logger;
  IOradUIPresenter* m_pPresenter = nullptr;
  System::Windows::CAsyncUICaller m_Caller;
  // The model's GetFrame divides by 2500, which assumes this 100; changing one requires changing
  // the other.
  int m_nSliderMax = 100;
  COradFrameDisplay m_FrameDisplay;
  bool m_bRepaintPending = false;
  fxframe::IFxWindowHost* m_pHost = nullptr;
  HWND m_hWnd = nullptr;
  std::unique_ptr<System::Windows::CHostWindow> m_pWindow;
};

}  // namespace View::Internal

namespace Internal {

// The box handed to the effect's host. It keeps the three parts alive together and forwards
// configuration text to the model and window matters to the view.
class COradUI : public IMMEVideoFxConfigBox {
 public:
  COradUI(std::shared_ptr<IOradUIModel> model, std::shared_ptr<View::Internal::COradUIView> view,
          std::shared_ptr<IOradUIPresenter> presenter, log4cxx::LoggerPtr logger,
          MaestroPageBrowser::PageBrowserControlCreator browserControl);
  virtual ~COradUI() = default;

  void SelfDelete() override;
  HWND InitConfigBox(HWND parent) override;
  // Leaves the window in place; it goes when the view is destroyed.
  void EndConfigBox() override {}
  HWND GetWindowHandle() override { return m_pView->Window(); }
  void SetConfigString(const char* configXml) override { m_pModel->SetConfigString(configXml); }
  std::string GetConfigString() override { return m_pModel->GetConfigString(); }

 private:
  std::shared_ptr<IOradUIModel> m_pModel;
  std::shared_ptr<View::Internal::COradUIView> m_pView;
  std::shared_ptr<IOradUIPresenter> m_pPresenter;
  log4cxx::LoggerPtr m_Logger;
  MaestroPageBrowser::PageBrowserControlCreator m_BrowserControl;
};

}  // namespace Internal

namespace Builder {

// What the dialog reaches outside the process; the system's by default.
struct COradUISeams {
  // Must be set and must return an object, as BuildOradUI uses the result without a test.
  std::function<std::shared_ptr<NleClient::IMaestroInstallationChecker>(const log4cxx::LoggerPtr&)> checker =
      NleClient::CreateInstallationChecker;
  std::function<std::shared_ptr<Imager::IOradFrameCache>(const log4cxx::LoggerPtr&)> frameCache =
      [](const log4cxx::LoggerPtr& logger) { return Imager::Factory::COradFrameCacheFactory::CreatePreviewUI(logger, 1); };
  MaestroPageBrowser::PageBrowserControlCreator browserControl =
      MaestroPageBrowser::SystemPageBrowserControlCreator();
  // May be left empty or return null; the check of the data path is then skipped.
  std::function<std::shared_ptr<Configuration::IConfig>()> settings = [] {
    return std::make_shared<Configuration::Internal::CConfigFile>();
  };
};

class COradUIBuilder {
 public:
  // Connects nothing: logs whether the graphics data path of the settings
  // is reachable, as the drive's connection would be.
  static void MapNetworkConnection(const std::string& drive, Configuration::IConfig& settings,
                                   const log4cxx::LoggerPtr& logger);
  static bool IsOradDataDriveAlreadyMapped(const std::string& drive, const std::string& dataPath,
                                           const log4cxx::LoggerPtr& logger);
};

}  // namespace Builder

// The box of CreateVideoFxConfigBox; throws what building throws.
IMMEVideoFxConfigBox* BuildOradUI(const std::string& drive, Builder::COradUISeams seams = {});

}  // namespace mmeVideoFx::Orad::UI
