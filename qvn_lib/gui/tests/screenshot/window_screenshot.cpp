// Shows the window on the X server of xvfb-run (xcb platform) and saves
// what the screen shows of it as a PNG. Exit status 0 only for a non-blank
// capture of the whole window.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

#include "Capture.h"
#include "qvn_lib/gui/QuorvaneDlg.h"
#include "qvn_lib/settings/Settings.h"
#include "testsupport/testsupport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s out.png\n", argv[0]);
    return 2;
  }
  QApplication gui(argc, argv);
  if (!OnXcb()) return 1;
  qvn::testsupport::ScopedRoot root;
  qvn::Settings::Initialize(true);
  qvn::CQuorvaneApp app(qvn::AppWiring{}, root.Root().string());
  CQuorvaneDlg dlg(app, false, false);
  dlg.Initialize();
  dlg.setGeometry(50, 50, 900, 400);
  // A plain job, an ended one and an expanded EDL backup with a child.
  auto job = [](int32_t id, int32_t type, const char* source, int32_t parent) {
    qvn::JobInfo info;
    info.id = id;
    info.type = QvnJobTypeOf(type);
    info.parentId = parent;
    info.sourcePath = source;
    info.destinations.push_back({"D:\\out\\", "D:\\out\\", false, 0, {}});
    return info;
  };
  qvn::CJobList& jobs = dlg.Jobs();
  jobs.OnNewJob(job(101, 3, "D:\\in\\a.mxf", -1));
  qvn::JobInfo ended = job(102, 1, "ftp://ovx/Seq/000102A.CLP", -1);
  jobs.OnNewJob(ended);
  ended.status = {7, "Clip not found", "", "", ""};
  jobs.OnJobFinished(ended);
  jobs.OnJobEnded(102);
  jobs.OnNewJob(job(110, 12, "ftp://ovx/edl/list.edl", -1));
  jobs.OnNewJob(job(111, 1, "ftp://ovx/Seq/000111A.CLP", 110));
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  jobs.List().OnNMDblclk(jobs.List().FindItem(110));
  return SaveCapture(dlg, argv[1], 750) ? 0 : 1;
}
