#pragma once

#include <QApplication>

#include <cstdlib>

// The one application object of the GUI test binary, on the offscreen
// platform unless told otherwise.
inline QApplication& GuiTestApp() {
  static int argc = 1;
  static char name[] = "qvn_gui_tests";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}
