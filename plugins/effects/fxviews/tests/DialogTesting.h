#pragma once

// Dialogs of the build's plug-ins on the Qt host, offscreen: one box per
// test in a parent window, the host's received messages, and the queued
// posts delivered on demand.

#include <memory>
#include <string>
#include <vector>

#include <QWidget>
#include <gtest/gtest.h>

#include "plugins/effects/fxviews/QtTesting.h"
#include "plugins/effects/fxviews/QtWindowHost.h"
#include "plugins/effects/testing/FxTesting.h"

namespace fxviewstest {

using fxviews::DeliverPosts;

class CDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fxviews::EnsureOffscreenApplication(); }

  void SetUp() override {
    m_pWindow = std::make_unique<QWidget>();
    m_pHost = std::make_unique<fxviews::CQtWindowHost>(m_pWindow.get());
    m_pWindow->show();
    m_nSeen = 0;
  }
  void TearDown() override {
    if (m_pBox != nullptr) m_pBox->SelfDelete();
    m_pBox = nullptr;
    m_pHost.reset();
    m_pWindow.reset();
    m_pPlugin.reset();
  }

  // The plug-in's box on the host; its window.
  HWND Open(const std::string& plugin, const char* xml = nullptr, bool xmlFirst = false) {
    m_pPlugin = std::make_unique<fxtesting::CPlugin>(plugin);
    if (!m_pPlugin->IsOpen()) return nullptr;
    auto create = m_pPlugin->Entry<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox");
    if (create == nullptr) return nullptr;
    m_pBox = create(nullptr);
    if (m_pBox == nullptr) return nullptr;
    if (xml != nullptr && xmlFirst) m_pBox->SetConfigString(xml);
    m_hWnd = m_pBox->InitConfigBox(m_pHost->Handle());
    if (xml != nullptr && !xmlFirst) m_pBox->SetConfigString(xml);
    DeliverPosts();
    return m_hWnd;
  }

  template <class T>
  T* Control(int id) const {
    return dynamic_cast<T*>(m_pHost->Control(m_hWnd, id));
  }
  fxviews::CQtWindowHost& Host() { return *m_pHost; }
  // The messages the host's window received since the last call.
  std::vector<unsigned> TakeReceived() {
    DeliverPosts();
    std::vector<unsigned> now(m_pHost->Received().begin() + static_cast<long>(m_nSeen), m_pHost->Received().end());
    m_nSeen = m_pHost->Received().size();
    return now;
  }

  std::unique_ptr<QWidget> m_pWindow;
  std::unique_ptr<fxviews::CQtWindowHost> m_pHost;
  std::unique_ptr<fxtesting::CPlugin> m_pPlugin;
  IMMEVideoFxConfigBox* m_pBox = nullptr;
  HWND m_hWnd = nullptr;
  size_t m_nSeen = 0;
};

}  // namespace fxviewstest
