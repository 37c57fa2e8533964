#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs `open`, which shows a modal dialog of type T and waits in its loop,
// and hands that dialog to `drive` once it is up; `drive` ends it. False
// when no such dialog came up (one that would not end is closed after a few
// seconds).
template <class T>
bool DriveModal(const std::function<void()>& open, const std::function<void(T&)>& drive) {
  QObject context;  // pending polls end with it
  bool driven = false;
  std::function<void(int)> poll = [&](int left) {
    if (auto* dialog = dynamic_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
      driven = true;
      drive(*dialog);
      if (dialog->isVisible()) QTimer::singleShot(5000, dialog, [dialog] { dialog->close(); });
      return;
    }
    if (left > 0) QTimer::singleShot(10, &context, [&poll, left] { poll(left - 1); });
  };
  QTimer::singleShot(0, &context, [&poll] { poll(300); });
  open();
  return driven;
}
