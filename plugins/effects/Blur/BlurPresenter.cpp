/*
 * Turns the model's notifications into slider positions and matching text for the view.
 */
#include <string>

#include "plugins/effects/Blur/BlurUI.h"

namespace mmeVideoFx::Blur::UI {

// Integer division and remainder give exact digits, with no floating-point rounding: 125 splits
// into 12 and 5. The amount is expected to be 0 or more.
std::string AmountText(int amountTenths) {
  return std::to_string(amountTenths / 10) + "." + std::to_string(amountTenths % 10);
}

namespace Presenter::Internal {

CBlurPresenter::CBlurPresenter(std::shared_ptr<IBlurModel> model, std::shared_ptr<IBlurView> view,
                               log4cxx::LoggerPtr logger)
    : m_pModel(std::move(model)), m_pView(std::move(view)), m_Logger(std::move(logger)) {}

void CBlurPresenter::OnNotifyBlurAmount(int amountTenths) {
  m_pView->SetBlurAmountPosition(amountTenths, AmountText(amountTenths));
}

void CBlurPresenter::OnNotifyFeather(int feather) { m_pView->SetFeatherPosition(feather, std::to_string(feather)); }

}  // namespace Presenter::Internal
}  // namespace mmeVideoFx::Blur::UI
