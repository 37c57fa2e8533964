#pragma once

// For tests of dialogs on the Qt host: one offscreen application per
// process, and the delivery of what was posted so far.

#include <QApplication>
#include <QCoreApplication>

namespace fxviews {

inline void EnsureOffscreenApplication() {
  if (QApplication::instance() != nullptr) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fxviews";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// Posts delivered, and what they post in turn (a few rounds).
inline void DeliverPosts() {
  for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents();
}

}  // namespace fxviews
