#pragma once

// A scripted page browser control for tests: pages that cannot be opened,
// a save with id, title and duration, and a step run once the dialog has
// opened and its queued calls have run.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QMetaObject>

#include "plugins/effects/GfxPlayout/PageBrowser.h"

namespace gfxtest {

// fn after what is queued now.
inline void Later(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

class CFakeBrowserControl : public mmeVideoFx::Orad::MaestroPageBrowser::IPageBrowserControl {
 public:
  std::vector<int> options;  // the option calls, negative for false
  std::vector<std::string> opened;
  std::set<std::string> unopenable;
  std::string title;
  int32_t duration = 0;
  // Run after the dialog opened and the calls it queued on opening ran.
  std::function<void()> onOpened;

  void CallOption(int id, bool value) override {
    options.push_back(value ? id : -id);
    if (id == 4 && onOpened) {
      auto step = onOpened;
      Later([step] { Later(step); });
    }
  }
  std::string GetSavedTitle() override { return title; }
  int32_t GetSavedDuration() override { return duration; }
  bool OpenItem(const std::string& uniqueId) override {
    opened.push_back(uniqueId);
    return unopenable.count(uniqueId) == 0;
  }
  void Advise(mmeVideoFx::Orad::MaestroPageBrowser::IPageBrowserControlEvents* sink) override { m_pSink = sink; }

  // The user saves a page.
  void Save(const std::string& uniqueId, const std::string& savedTitle, int32_t savedDuration) {
    title = savedTitle;
    duration = savedDuration;
    if (m_pSink != nullptr) m_pSink->OnItemSaved(uniqueId, "\\\\server\\pages");
  }

 private:
  mmeVideoFx::Orad::MaestroPageBrowser::IPageBrowserControlEvents* m_pSink = nullptr;
};

inline mmeVideoFx::Orad::MaestroPageBrowser::PageBrowserControlCreator CreatorOf(
    const std::shared_ptr<CFakeBrowserControl>& fake) {
  return [fake](const std::string& classId) {
    return classId == mmeVideoFx::Orad::MaestroPageBrowser::kPageBrowserClassId
               ? std::static_pointer_cast<mmeVideoFx::Orad::MaestroPageBrowser::IPageBrowserControl>(fake)
               : nullptr;
  };
}

}  // namespace gfxtest
