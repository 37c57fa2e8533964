// Shows the drag-and-drop settings dialog (test mode) and the NLE
// configuration dialog with its lists on the X server of xvfb-run and saves
// each as a PNG. Exit status 0 only for two non-blank captures.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

#include "qvn_lib/gui/NLEConfigDlg.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "testsupport/testsupport.h"

namespace {

bool Capture(QWidget& w, const std::string& file, int minWidth) {
  w.show();
  for (int i = 0; i < 100; ++i) QApplication::processEvents();
  const QPixmap shot = w.screen()->grabWindow(w.winId());
  if (shot.isNull() || shot.width() < minWidth || !shot.save(QString::fromStdString(file), "PNG")) {
    std::fprintf(stderr, "no capture of %s\n", file.c_str());
    return false;
  }
  const QImage img(QString::fromStdString(file));
  const QRgb first = img.pixel(0, 0);
  for (int y = 0; y < img.height(); y += 5)
    for (int x = 0; x < img.width(); x += 5)
      if (img.pixel(x, y) != first) return true;
  std::fprintf(stderr, "blank capture of %s\n", file.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s settings.png nle.png\n", argv[0]);
    return 2;
  }
  QApplication gui(argc, argv);
  if (QGuiApplication::platformName() != "xcb") {
    std::fprintf(stderr, "platform is %s, not xcb\n", qPrintable(QGuiApplication::platformName()));
    return 1;
  }
  qvn::testsupport::ScopedRoot root;
  DropJobSettings record;
  record.restoreSrv.SetText("ftp://vrk@10.0.0.9/Seq/");
  record.restoreDest = "000012B";
  record.targetPath = "D:\\Backups\\";
  CQuorvaneSettings settings(record, true, {});
  if (!Capture(settings, argv[1], 600)) return 1;

  std::vector<NLEEntry> entries = {NLEEntry::MakeDefault("FinalCutPro"), NLEEntry::MakeDefault("Avid")};
  entries[0].isActive = true;
  NLEConfigCommands commands;
  commands.tools = true;
  CNLEConfigDlg nle(entries, commands);
  nle.resize(700, 900);
  return Capture(nle, argv[2], 400) ? 0 : 1;
}
