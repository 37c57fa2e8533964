// fxconfig PLUGIN [--xml TEXT] [--screenshot FILE] [--plugins FOLDER]
//
// Loads an effect plug-in by bare name, makes its configuration box in a
// window, gives it the parameter XML, and prints the box's parameter XML on
// stdout when the window closes (or, with --screenshot, once the window is
// shown and saved as a PNG). Notices of the box go to stderr.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "platform/plugin/LoadedModule.h"
#include "platform/plugin/Plugin.h"
#include "plugins/effects/fxframe/FxContract.h"
#include "plugins/effects/fxviews/QtWindowHost.h"

namespace plugin = qvn::platform::plugin;

namespace {

int Usage() {
  std::fprintf(stderr, "usage: fxconfig PLUGIN [--xml TEXT] [--screenshot FILE.png] [--plugins FOLDER]\n");
  return 2;
}

// Opens the module, runs its box, closes it; the exit code.
int Run(QApplication& app, const plugin::LoadedModule& module, const std::string& name, const char* xml,
        const std::string& screenshot) {
  auto create = module.EntryAs<CreateVideoFxConfigBoxFn>("CreateVideoFxConfigBox");
  if (create == nullptr) {
    std::fprintf(stderr, "fxconfig: %s has no configuration box\n", name.c_str());
    return 1;
  }
  IMMEVideoFxConfigBox* box = create(nullptr);
  if (box == nullptr) {
    std::fprintf(stderr, "fxconfig: %s made no configuration box\n", name.c_str());
    return 1;
  }
  QWidget window;
  window.setWindowTitle(QString::fromStdString(name));
  fxviews::CQtWindowHost host(&window);
  host.SetListener([](unsigned message, std::uintptr_t, std::intptr_t) {
    std::fprintf(stderr, "fxconfig: message %u\n", message);
  });
  int code = 0;
  HWND dialog = box->InitConfigBox(host.Handle());
  try {
    if (xml != nullptr) box->SetConfigString(xml);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fxconfig: the parameters were refused: %s\n", e.what());
    code = 1;
  }
  if (code == 0 && dialog != nullptr) {
    host.Show(dialog, fxframe::kFxNoId, true);  // a box may make its window hidden
    if (QWidget* widget = host.Dialog(dialog)) window.resize(widget->size());
    window.show();
    if (!screenshot.empty()) {
      QTimer::singleShot(0, &window, [&] {
        if (!window.grab().save(QString::fromStdString(screenshot), "PNG")) {
          std::fprintf(stderr, "fxconfig: cannot write %s\n", screenshot.c_str());
          code = 1;
        }
        window.close();
      });
    }
    app.exec();
  } else if (dialog == nullptr) {
    std::fprintf(stderr, "fxconfig: %s's box has no window\n", name.c_str());
  }
  if (code == 0) std::printf("%s\n", box->GetConfigString().c_str());
  box->SelfDelete();
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string name;
  const char* xml = nullptr;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--xml" && hasValue) {
      xml = argv[++i];
    } else if (arg == "--screenshot" && hasValue) {
      screenshot = argv[++i];
    } else if (arg == "--plugins" && hasValue) {
      plugin::SetPluginFolder(argv[++i]);
    } else if (name.empty() && arg.rfind("--", 0) != 0) {
      name = arg;
    } else {
      return Usage();
    }
  }
  if (name.empty()) return Usage();
  if (!plugin::IsBareName(name)) {
    std::fprintf(stderr, "fxconfig: %s is not a bare plug-in name\n", name.c_str());
    return 2;
  }
  // The effects are the main program's, beside this program, then those of
  // the data root (or of --plugins).
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::vector<std::filesystem::path> folders =
      plugin::ProgramPluginFolders(ec ? std::filesystem::path() : self.parent_path());
  plugin::LoadError error;
  auto module =
      plugin::LoadedModule::Open({name, "effect configuration", {}, {"CreateVideoFxConfigBox"}, {}}, folders, error);
  if (module == nullptr) {
    std::fprintf(stderr, "fxconfig: cannot load %s: %s\n", name.c_str(), error.text.c_str());
    return 1;
  }
  return Run(app, *module, name, xml, screenshot);
}
