#pragma once

// The configuration box every effect plug-in exports: the box keeps its own
// configuration as the model of the dialog's controls. TFxConfigBox makes no
// window (InitConfigBox gives null); TFxWindowedBox makes its dialog on the
// window host behind a non-null parent (FxWindowHost.h) and stays windowless
// for a null one. A change of a parameter posts the plug-in's notice (1280
// for video effects, 1281 for transitions and audio effects) to the host's
// callback when one is set, else to the parent window.

#include <functional>
#include <string>

#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxframe/FxWindowHost.h"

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
    if (m_Post)
      m_Post(m_hParent, Message);
    else if (m_pHost != nullptr)
      m_pHost->Post(m_hParent, Message);
  }

  Config m_Config;
  HWND m_hParent = nullptr;
  IFxWindowHost* m_pHost = nullptr;  // set by windowed boxes
  PostFn m_Post;
};

// A box with a dialog on the parent's window host. The derived box gives the
// template, answers the dialog's events and fills the controls once made.
template <class Interface, class Config, unsigned Message>
class TFxWindowedBox : public TFxConfigBox<Interface, Config, Message>, protected IFxWindowEvents {
 public:
  HWND InitConfigBox(HWND parent) override {
    EndConfigBox();
    this->m_hParent = parent;
    this->m_pHost = HostOf(parent);
    if (this->m_pHost == nullptr) return nullptr;
    m_hWnd = this->m_pHost->CreateChild(DialogTemplate(), this);
    if (m_hWnd != nullptr) OnWindowCreated();
    return m_hWnd;
  }
  void EndConfigBox() override {
    if (m_hWnd != nullptr && this->m_pHost != nullptr) this->m_pHost->Destroy(m_hWnd);
    m_hWnd = nullptr;
  }
  HWND GetWindowHandle() override { return m_hWnd; }

 protected:
  virtual const FxDialogTemplate& DialogTemplate() const = 0;
  virtual void OnWindowCreated() {}

  bool HasWindow() const { return m_hWnd != nullptr && this->m_pHost->IsWindow(m_hWnd); }
  IFxWindowHost& Host() const { return *this->m_pHost; }
  HWND Window() const { return m_hWnd; }

 private:
  HWND m_hWnd = nullptr;
};

}  // namespace fxframe
