// Shows the drag-and-drop settings dialog (test mode) and the NLE
// configuration dialog with its lists on the X server of xvfb-run and saves
// each as a PNG. Exit status 0 only for two non-blank captures.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <string>

#include "Capture.h"
#include "qvn_lib/gui/NLEConfigDlg.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "testsupport/testsupport.h"

namespace {

bool Capture(QWidget& w, const std::string& file, int minWidth) {
  w.show();
  return SaveCapture(w, file, minWidth);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s settings.png nle.png\n", argv[0]);
    return 2;
  }
  QApplication gui(argc, argv);
  if (!OnXcb()) return 1;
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
