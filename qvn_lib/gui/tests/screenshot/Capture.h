#pragma once

// What the screenshot programs share: the xcb check and a saved, non-blank
// capture of a shown widget.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string>

inline bool OnXcb() {
  if (QGuiApplication::platformName() == "xcb") return true;
  std::fprintf(stderr, "platform is %s, not xcb\n", qPrintable(QGuiApplication::platformName()));
  return false;
}

// Grabs what the screen shows of the widget into FILE (PNG); false when the
// capture is missing, narrower than MIN_WIDTH or of one colour.
inline bool SaveCapture(QWidget& w, const std::string& file, int minWidth) {
  for (int i = 0; i < 100; ++i) QApplication::processEvents();
  const QPixmap shot = w.screen()->grabWindow(w.winId());
  if (shot.isNull() || shot.width() < minWidth || !shot.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr, "no capture of %s\n", file.c_str());
    return false;
  }
  const QImage img(QString::fromStdString(file));
  bool varied = false;
  for (int y = 0; y < img.height() && !varied; y += 7)
    for (int x = 0; x < img.width() && !varied; x += 7) varied = img.pixel(x, y) != img.pixel(0, 0);
  if (!varied) {
    std::fprintf(stderr, "blank capture of %s\n", file.c_str());
    return false;
  }
  std::printf("saved %s (%dx%d)\n", file.c_str(), img.width(), img.height());
  return true;
}
