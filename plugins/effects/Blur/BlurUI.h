/*
 * Declares the parts of the blur dialog and how they refer to each other. The presenter hands new
 * values to the model and, as the model's listener, carries the model's values to the view. The
 * component owns all three and is what the host sees. Strong references run from the component to
 * each part and from the presenter to model and view; the pointers back to the presenter are
 * plain, so the listener and presenter must be set before values can flow.
 */
#pragma once

// The blur's configuration dialog as model, presenter and view behind the
// configuration box: two sliders for the amount (in tenths) and the feather;
// the regions pass through unchanged. The view makes its window on the
// parent's window host; a null parent leaves the box windowless.

#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "plugins/effects/Blur/BlurData.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

namespace mmeVideoFx::Blur::UI {

// Upper ends of the two ranges. The amount is in tenths like the rest of the dialog, so a registry
// limit of 12 is held as 120.
struct ParamsMaxima {
  int maxBlurAmountTenths = 0;
  int maxFeather = 0;
};
ParamsMaxima ReadParamsMaxima(IDefaultParametersProvider& provider);

// The block size written for an amount in tenths: odd, 3 to 127.
int BlockSizeOfAmount(int amountTenths);
// "12.5" for 125, "0.7" for 7.
std::string AmountText(int amountTenths);

// Receives the values the model has stored, which can differ from those requested because the
// setters clamp.
class IBlurModelListener {
 public:
  virtual ~IBlurModelListener() = default;
  virtual void OnNotifyBlurAmount(int amountTenths) = 0;
  virtual void OnNotifyFeather(int feather) = 0;
};

// Amounts are whole tenths here, while the XML holds them as decimals.
class IBlurModel {
 public:
  virtual ~IBlurModel() = default;
  virtual void Initialize() = 0;
  // Throws as CBlurConfig::ReadFromXML.
  virtual void SetConfigString(const char* configXml) = 0;
  virtual std::string GetConfigString() = 0;
  virtual void SetBlurAmount(int amountTenths) = 0;
  virtual void SetFeather(int feather) = 0;
  // Repeats the current values without a change, for a listener whose display was just created.
  virtual void SendEverythingToListener() = 0;
  // The model keeps the plain pointer, so the listener has to outlive its use; null turns
  // notifications off.
  virtual void SetListener(IBlurModelListener* listener) = 0;
};

class IBlurPresenter {
 public:
  virtual ~IBlurPresenter() = default;
  virtual void SetBlurAmount(int amountTenths) = 0;
  virtual void SetFeather(int feather) = 0;
};

// The position calls take the finished text along with the number, so number formatting stays out
// of the view.
class IBlurView {
 public:
  virtual ~IBlurView() = default;
  // The window as a child of parent (null: no window).
  virtual HWND Create(HWND parent, bool show) = 0;
  virtual void SetBlurAmountPosition(int amountTenths, const std::string& text) = 0;
  virtual void SetFeatherPosition(int feather, const std::string& text) = 0;
  virtual void SetPresenter(IBlurPresenter* presenter) = 0;
  virtual HWND Window() const = 0;
  virtual void Destroy() = 0;
};

namespace Model::Internal {
class CBlurModel : public IBlurModel {
 public:
  CBlurModel(log4cxx::LoggerPtr logger, const ParamsMaxima& maxima, CBlurConfig* config);
  ~CBlurModel() override;
  // A copy would hold the same config pointer and release it a second time.
  CBlurModel(const CBlurModel&) = delete;
  CBlurModel& operator=(const CBlurModel&) = delete;

  void Initialize() override {}
  void SetConfigString(const char* configXml) override;
  std::string GetConfigString() override;
  void SetBlurAmount(int amountTenths) override;
  void SetFeather(int feather) override;
  void SendEverythingToListener() override;
  void SetListener(IBlurModelListener* listener) override { m_pListener = listener; }

 private:
  log4cxx::LoggerPtr m_Logger;
  // In tenths. This and m_nFeather are working copies: the config record gets them only in
  // GetConfigString, while the region lists stay in the record throughout.
  int m_nAmount = 0;
  int m_nFeather = 0;
  ParamsMaxima m_Maxima;
  // Not owned, and may be null, in which case changes are stored silently.
  IBlurModelListener* m_pListener = nullptr;
  // Owned: the destructor releases it through SelfDelete. Apart from that destructor, the methods
  // use it without a null check.
  CBlurConfig* m_pConfig;
};
}  // namespace Model::Internal

namespace Presenter::Internal {
// Stands on both sides: as presenter it forwards requests to the model, as listener it receives
// the values actually stored. A request thus reaches the view by way of the model's clamp.
class CBlurPresenter : public IBlurPresenter, public IBlurModelListener {
 public:
  CBlurPresenter(std::shared_ptr<IBlurModel> model, std::shared_ptr<IBlurView> view, log4cxx::LoggerPtr logger);
  void SetBlurAmount(int amountTenths) override { m_pModel->SetBlurAmount(amountTenths); }
  void SetFeather(int feather) override { m_pModel->SetFeather(feather); }
  void OnNotifyBlurAmount(int amountTenths) override;
  void OnNotifyFeather(int feather) override;

 private:
  std::shared_ptr<IBlurModel> m_pModel;
  std::shared_ptr<IBlurView> m_pView;
  log4cxx::LoggerPtr m_Logger;
};
}  // namespace Presenter::Internal

namespace View::Internal {
enum EControl : int { kAmountSlider = 7001, kFeatherSlider = 7002, kAmountText = 7004, kFeatherText = 7005 };
const fxframe::FxDialogTemplate& BlurTemplate();

// Protected inheritance keeps the window event interface out of the view's public face; outside
// callers use IBlurView.
class CBlurView : public IBlurView, protected fxframe::IFxWindowEvents {
 public:
  CBlurView(log4cxx::LoggerPtr logger, const ParamsMaxima& maxima);
  ~CBlurView() override;
  CBlurView(const CBlurView&) = delete;
  CBlurView& operator=(const CBlurView&) = delete;

  HWND Create(HWND parent, bool show) override;
  void SetBlurAmountPosition(int amountTenths, const std::string& text) override;
  void SetFeatherPosition(int feather, const std::string& text) override;
  void SetPresenter(IBlurPresenter* presenter) override { m_pPresenter = presenter; }
  HWND Window() const override { return m_hWnd; }
  void Destroy() override;

 protected:
  void OnFxEvent(HWND window, const fxframe::FxEvent& event) override;

 private:
  void SetPosition(int slider, int textId, int value, const std::string& text);
  log4cxx::LoggerPtr m_Logger;
  // Not owned; null until SetPresenter is called.
  IBlurPresenter* m_pPresenter = nullptr;
  bool m_bInitialised = false;
  ParamsMaxima m_Maxima;
  fxframe::IFxWindowHost* m_pHost = nullptr;
  HWND m_hWnd = nullptr;
};
}  // namespace View::Internal

namespace Internal {
// Made with new and ended with SelfDelete, which also takes down the window.
class CBlurComponent : public IMMEVideoFxConfigBox {
 public:
  CBlurComponent(std::shared_ptr<IBlurModel> model, std::shared_ptr<IBlurView> view,
                 std::shared_ptr<IBlurPresenter> presenter, log4cxx::LoggerPtr logger);
  virtual ~CBlurComponent() = default;

  void SelfDelete() override;
  HWND InitConfigBox(HWND parent) override;
  // Only the window goes; the model stays, so GetConfigString still returns the edited values
  // afterwards.
  void EndConfigBox() override { m_pView->Destroy(); }
  HWND GetWindowHandle() override { return m_pView->Window(); }
  // An exception from unusable text passes through to the caller.
  void SetConfigString(const char* configXml) override { m_pModel->SetConfigString(configXml); }
  std::string GetConfigString() override { return m_pModel->GetConfigString(); }

 private:
  // The three parts are held together here because the model and view know the presenter only by
  // plain pointer.
  std::shared_ptr<IBlurModel> m_pModel;
  std::shared_ptr<IBlurPresenter> m_pPresenter;
  std::shared_ptr<IBlurView> m_pView;
  log4cxx::LoggerPtr m_Logger;
};
}  // namespace Internal

class CBlurBuilder {
 public:
  // The box with its model, presenter and view wired; throws what their
  // creation throws.
  static IMMEVideoFxConfigBox* CreateBlurUI(const log4cxx::LoggerPtr& logger);
};

}  // namespace mmeVideoFx::Blur::UI
