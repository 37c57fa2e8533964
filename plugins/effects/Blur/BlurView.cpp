/*
 * Shows two sliders with read-only value texts as a child dialog and links them to a presenter.
 * Create asks the parent's host for the window and sets the slider ranges. From then on slider
 * movement goes out to the presenter through OnFxEvent, and values with their formatted text come
 * in through the two position setters. m_bInitialised guards those setters, so calls before Create
 * or after Destroy do nothing.
 */
#include "plugins/effects/Blur/BlurUI.h"

namespace mmeVideoFx::Blur::UI::View::Internal {

using fxframe::FxControlKind;

const fxframe::FxDialogTemplate& BlurTemplate() {
  static const fxframe::FxDialogTemplate dialog{
      187, 41, "MS Shell Dlg", 8, "",
      {
          {kAmountSlider, FxControlKind::Trackbar, "", 58, 3, 100, 15, 0, "Blur amount"},
          {kFeatherSlider, FxControlKind::Trackbar, "", 58, 20, 100, 15, 0, "Feather width"},
          {fxframe::kFxNoId, FxControlKind::Static, "Blur Amount : ", 10, 5, 46, 8, 0, ""},
          {fxframe::kFxNoId, FxControlKind::Static, "Feather : ", 10, 23, 33, 8, 0, ""},
          {kAmountText, FxControlKind::Edit, "", 156, 2, 25, 14, fxframe::kFxReadOnly | fxframe::kFxAlignRight, ""},
          {kFeatherText, FxControlKind::Edit, "", 156, 20, 25, 14, fxframe::kFxReadOnly | fxframe::kFxAlignRight, ""},
      }};
  return dialog;
}

CBlurView::CBlurView(log4cxx::LoggerPtr logger, const ParamsMaxima& maxima)
    : m_Logger(std::move(logger)), m_Maxima(maxima) {}

CBlurView::~CBlurView() { Destroy(); }

HWND CBlurView::Create(HWND parent, bool show) {
  // Must come before m_pHost is replaced: an earlier window has to be destroyed by the host that
  // made it.
  Destroy();
  m_pHost = fxframe::HostOf(parent);
  if (m_pHost == nullptr) return nullptr;  // windowless
  m_hWnd = m_pHost->CreateChild(BlurTemplate(), this);
  if (m_hWnd == nullptr) {
    LOG4CXX_ERROR(m_Logger, "Failed to create BlurView");
    return nullptr;
  }
  m_pHost->Show(m_hWnd, fxframe::kFxNoId, show);
  // The amount slider counts in tenths because its positions are whole numbers: 75 stands for an
  // amount of 7.5.
  m_pHost->SetRange(m_hWnd, kAmountSlider, 0, m_Maxima.maxBlurAmountTenths);
  m_pHost->SetRange(m_hWnd, kFeatherSlider, 0, m_Maxima.maxFeather);
  m_bInitialised = true;
  LOG4CXX_INFO(m_Logger, "Create BlurView succeeded");
  return m_hWnd;
}

void CBlurView::Destroy() {
  if (m_hWnd != nullptr && m_pHost != nullptr) m_pHost->Destroy(m_hWnd);
  m_hWnd = nullptr;
  m_bInitialised = false;
}

void CBlurView::SetPosition(int slider, int textId, int value, const std::string& text) {
  if (!m_bInitialised || !m_pHost->IsWindow(m_hWnd)) return;
  // The slider is moved only when its position differs, so a value that came from the slider
  // itself does not set it a second time. The text is written either way.
  if (m_pHost->GetPos(m_hWnd, slider) != value) m_pHost->SetPos(m_hWnd, slider, value);
  m_pHost->SetText(m_hWnd, textId, text);
}

void CBlurView::SetBlurAmountPosition(int amountTenths, const std::string& text) {
  SetPosition(kAmountSlider, kAmountText, amountTenths, text);
}

void CBlurView::SetFeatherPosition(int feather, const std::string& text) {
  SetPosition(kFeatherSlider, kFeatherText, feather, text);
}

void CBlurView::OnFxEvent(HWND window, const fxframe::FxEvent& event) {
  if (event.kind != fxframe::FxEventKind::HScroll || m_pPresenter == nullptr) return;
  // Ok only transfers the controls' data, which the sliders already did;
  // Escape leaves the child dialog as it is.
  if (event.id == kAmountSlider) m_pPresenter->SetBlurAmount(m_pHost->GetPos(window, kAmountSlider));
  if (event.id == kFeatherSlider) m_pPresenter->SetFeather(m_pHost->GetPos(window, kFeatherSlider));
}

}  // namespace mmeVideoFx::Blur::UI::View::Internal
