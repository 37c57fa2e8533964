/*
 * Wires the blur's model, view and presenter into one configuration box, which passes its calls on
 * to the model and the view.
 */
#include "plugins/effects/Blur/BlurUI.h"

namespace mmeVideoFx::Blur::UI {

namespace Internal {

CBlurComponent::CBlurComponent(std::shared_ptr<IBlurModel> model, std::shared_ptr<IBlurView> view,
                               std::shared_ptr<IBlurPresenter> presenter, log4cxx::LoggerPtr logger)
    : m_pModel(std::move(model)),
      m_pPresenter(std::move(presenter)),
      m_pView(std::move(view)),
      m_Logger(std::move(logger)) {}

void CBlurComponent::SelfDelete() {
  // The window goes while the view still exists. After the delete no member may be touched, so
  // this has to be the last call on a box made with new.
  EndConfigBox();
  delete this;
}

HWND CBlurComponent::InitConfigBox(HWND parent) {
  HWND window = m_pView->Create(parent, true);
  // The new window gets its slider values from this push, so it has to follow Create.
  if (window != nullptr) m_pModel->SendEverythingToListener();
  return window;
}

}  // namespace Internal

IMMEVideoFxConfigBox* CBlurBuilder::CreateBlurUI(const log4cxx::LoggerPtr& logger) {
  CDefaultParametersProvider provider;
  const ParamsMaxima maxima = ReadParamsMaxima(provider);
  auto view = std::make_shared<View::Internal::CBlurView>(logger, maxima);
  // The unique_ptr frees the config if building the model throws.
  auto config = std::make_unique<CBlurConfig>();
  auto model = std::make_shared<Model::Internal::CBlurModel>(logger, maxima, config.get());
  config.release();  // the model's now
  auto presenter = std::make_shared<Presenter::Internal::CBlurPresenter>(model, view, logger);
  // Plain pointers lead back to the presenter, which itself shares the model and view; shared ones
  // here would form a cycle.
  model->SetListener(presenter.get());
  view->SetPresenter(presenter.get());
  return new Internal::CBlurComponent(model, view, presenter, logger);
}

}  // namespace mmeVideoFx::Blur::UI
