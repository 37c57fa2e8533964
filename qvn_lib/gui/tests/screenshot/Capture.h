#pragma once

// What the screenshot programs share: the xcb check and a saved, non-blank
// capture of a shown widget.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdio>
#include <string>

inline bool OnXcb() {
  if (QGuiApplication::platformName() == "xcb") return true;
  std::fprintf(stderr, "platform is %s, not xcb\n", qPrintable(QGuiApplication::platformName()));
  return false;
}

inline bool Varied(const QImage& img) {
  for (int y = 0; y < img.height(); y += 7)
    for (int x = 0; x < img.width(); x += 7)
      if (img.pixel(x, y) != img.pixel(0, 0)) return true;
  return false;
}

// Grabs what the screen shows of the widget into FILE (PNG); false when the
// capture is missing, narrower than MIN_WIDTH or of one colour. The X server
// maps and paints the window in its own time: grabbed again until the window
// shows more than one colour, for 30 s at most.
inline bool SaveCapture(QWidget& w, const std::string& file, int minWidth) {
  if (!QTest::qWaitForWindowExposed(&w, 30000)) {
    std::fprintf(stderr, "window of %s never shown\n", file.c_str());
    return false;
  }
  QElapsedTimer waited;
  waited.start();
  QPixmap shot;
  for (;;) {
    QApplication::processEvents();
    shot = w.screen()->grabWindow(w.winId());
    if (!shot.isNull() && shot.width() >= minWidth && Varied(shot.toImage())) break;
    if (waited.elapsed() > 30000) break;
    QTest::qWait(20);
  }
  if (shot.isNull() || shot.width() < minWidth || !shot.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr, "no capture of %s\n", file.c_str());
    return false;
  }
  const QImage img(QString::fromStdString(file));
  if (!Varied(img)) {
    std::fprintf(stderr, "blank capture of %s\n", file.c_str());
    return false;
  }
  std::printf("saved %s (%dx%d)\n", file.c_str(), img.width(), img.height());
  return true;
}
