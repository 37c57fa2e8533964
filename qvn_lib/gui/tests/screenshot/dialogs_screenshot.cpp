// Shows the drag-and-drop settings dialog (test mode), the NLE configuration
// dialog with a profile being edited in its target list, and the node serial
// number dialog on the X server of xvfb-run, driven by keys, and saves each
// as a PNG. Exit status 0 only for three non-blank captures and the states
// the keys must leave.
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <string>

#include "Capture.h"
#include "qvn_lib/gui/NLEConfigDlg.h"
#include "qvn_lib/gui/QuorvaneSettings.h"
#include "qvn_lib/gui/StatusDialogs.h"
#include "testsupport/testsupport.h"

namespace {

bool Capture(QWidget& w, const std::string& file, int minWidth) {
  w.show();
  return SaveCapture(w, file, minWidth);
}

bool Check(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "unexpected state: %s\n", what);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s settings.png nle.png serial.png\n", argv[0]);
    return 2;
  }
  QApplication gui(argc, argv);
  if (!OnXcb()) return 1;
  // Typed letters count as one search however slowly the machine runs.
  QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
  qvn::testsupport::ScopedRoot root;
  DropJobSettings record;
  record.restoreSrv.SetText("ftp://vrk@10.0.0.9/Seq/");
  record.restoreDest = "000012B";
  record.targetPath = "D:\\Backups\\";
  CQuorvaneSettings settings(record, true, {});
  if (!Capture(settings, argv[1], 600)) return 1;

  // The Avid entry's targets: a search for "dvc", one step right and F2
  // leave the DVCPRO profile open for editing.
  std::vector<NLEEntry> entries = {NLEEntry::MakeDefault("Avid"), NLEEntry::MakeDefault("FinalCutPro")};
  entries[0].isActive = true;
  entries[0].SelectiveTranscodeTargets = {{2, "", "HD MJPEG Vrk"}, {20, "/srv/profiles/dv.xml", "DV"},
                                          {21, "/srv/profiles/dvcpro-low.xml", "DVCPRO"}, {31, "", "XDCAM HD"}};
  NLEConfigCommands commands;
  commands.tools = true;
  CNLEConfigDlg nle(entries, commands);
  nle.resize(700, 900);
  nle.show();
  if (!QTest::qWaitForWindowExposed(&nle, 30000)) return 1;
  CQuickListView* targets = nle.Targets();
  targets->setFocus();
  QTest::keyClicks(targets, "dvc");
  QTest::keyClick(targets, Qt::Key_Right);
  QTest::keyClick(targets, Qt::Key_F2);
  if (!Check(targets->FocusedRow() == 2, "the search found DVCPRO") ||
      !Check(targets->Editor() != nullptr && targets->Editor()->text() == "/srv/profiles/dvcpro-low.xml",
             "the profile cell is edited from its full path"))
    return 1;
  if (!Capture(nle, argv[2], 400)) return 1;
  QTest::keyClick(targets->Editor(), Qt::Key_Escape);
  if (!Check(entries[0].SelectiveTranscodeTargets[2].target == "/srv/profiles/dvcpro-low.xml", "Escape cancels"))
    return 1;

  // The serial number typed, captured, then confirmed rounded down.
  std::string asked;
  CSerialNumberDlg serial(nullptr, [&](const std::string&, const std::string& text) {
    asked = text;
    return true;
  });
  serial.show();
  if (!QTest::qWaitForWindowExposed(&serial, 30000)) return 1;
  serial.Edit()->setFocus();
  QTest::keyClick(serial.Edit(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(serial.Edit(), "12345");
  if (!Capture(serial, argv[3], 200)) return 1;
  QTest::keyClick(serial.Edit(), Qt::Key_Return);
  if (!Check(serial.result() == QDialog::Accepted && serial.Number() == 12340, "12345 is kept as 12340") ||
      !Check(asked.find("12340") != std::string::npos, "the rounding question offers 12340"))
    return 1;
  return 0;
}
