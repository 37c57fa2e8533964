#pragma once

// The windowless configuration box every effect plug-in exports: the box
// keeps its own configuration as the model of the dialog's controls.
// InitConfigBox makes no window (null), so the box never exchanges data with
// controls; a change of a parameter through the model posts the plug-in's
// notice (1280 for video effects, 1281 for transitions and audio effects) to
// the host's callback with the parent given to InitConfigBox.

#include <functional>
#include <string>

#include "plugins/effects/fxframe/FxContract.h"

namespace fxframe {

// Receives (parent, message, 0, 0) as the window's PostMessage would.
using PostFn = std::function<void(HWND parent, unsigned message)>;

template <class Interface, class Config, unsigned Message>
class TFxConfigBox : public Interface {
 public:
  void SelfDelete() override {
    EndConfigBox();
    delete this;
  }
  HWND InitConfigBox(HWND parent) override {
    m_hParent = parent;
    return nullptr;
  }
  void EndConfigBox() override {}
  HWND GetWindowHandle() override { return nullptr; }
  std::string GetConfigString() override { return m_Config.SaveToXML(); }

  void SetPost(PostFn post) { m_Post = std::move(post); }
  Config& GetConfig() { return m_Config; }

  virtual ~TFxConfigBox() = default;

 protected:
  // A parameter changed through the controls' model.
  void PostChanged() {
    if (m_Post) m_Post(m_hParent, Message);
  }

  Config m_Config;
  HWND m_hParent = nullptr;
  PostFn m_Post;
};

}  // namespace fxframe
