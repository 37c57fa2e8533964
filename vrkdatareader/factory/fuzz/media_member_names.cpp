// The files a clip names inside itself (HLS segment URIs, the streams of a
// multi-stream description, a P2 clip's essence, a QuickTime movie's data
// references) as the move, delete and copy operations act on them. The first
// byte picks the kind of clip, the rest is its file, placed in a folder that
// holds links out to a folder of victims. Every change the operations ask of
// the file system is checked, links followed, and none is made: one that
// would touch the victims' folder is a finding.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/fuzz_scratch.h"
#include "vrkdatareader/factory/MediaFileOps.h"
#include "zok/core/muxerutils/M3u8PlayList.h"

namespace {

namespace fs = std::filesystem;
using VrkDataReader::IMediaFileSystem;

struct Layout {
  fs::path root, outside, clip, card, dest;
};

void Touch(const fs::path& p) {
  if (FILE* f = std::fopen(p.c_str(), "wb")) std::fclose(f);
}

const Layout& Scratch() {
  static const Layout layout = [] {
    Layout l;
    l.root = qvn::testsupport::FuzzScratchFolder("fuzz-media-names");
    l.outside = l.root / "outside";
    l.clip = l.root / "clip";
    l.card = l.root / "card";
    l.dest = l.root / "dest";
    for (const fs::path& d : {l.outside, l.outside / "deep", l.clip, l.clip / "eye_3D0", l.card / "CONTENTS" / "CLIP",
                              l.card / "CONTENTS" / "AUDIO", l.dest})
      fs::create_directories(d);
    for (const char* name : {"a", "a.ts", "a.mov", "a.mxf", "a.wav", "0001AB.MXF", "0001AB.mxf", "0001AB00.mxf",
                             "0001AB.mp4", "deep/a.ts"})
      Touch(l.outside / name);
    for (const char* name : {"a.ts", "a.mov", "eye_3D0/a.ts"}) Touch(l.clip / name);
    // The scratch folder is a share of a data root of its own: the media
    // operations look up and list only below a root.
    const fs::path data = l.root / "data";
    fs::create_directories(data);
    if (FILE* f = std::fopen((data / "unc-shares.conf").c_str(), "w")) {
      std::fprintf(f, "\\\\fuzz\\media = %s\n", l.root.c_str());
      std::fclose(f);
    }
    ::setenv("QUORVANE_ROOT", data.c_str(), 1);
    std::error_code ec;
    fs::create_directory_symlink("../outside", l.clip / "out", ec);
    fs::create_directory_symlink("../outside/deep", l.clip / "deep", ec);
    fs::create_directory_symlink("../outside", l.clip / "eye_3D1", ec);
    fs::create_symlink("../outside/a.ts", l.clip / "alias.ts", ec);
    fs::create_directory_symlink("../../outside", l.card / "CONTENTS" / "VIDEO", ec);
    fs::create_symlink("../../../outside/0001AB00.mxf", l.card / "CONTENTS" / "AUDIO" / "0001AB01.mxf", ec);
    return l;
  }();
  return layout;
}

bool Below(const fs::path& p, const fs::path& folder) {
  const fs::path rel = p.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

// The real file system for looking; every change is checked and reported done.
class GuardedFileSystem : public IMediaFileSystem {
 public:
  int Stat(const std::string& p, Kind* k) override { return m_real->Stat(p, k); }
  int List(const std::string& f, std::vector<std::string>* n) override { return m_real->List(f, n); }
  int RealPath(const std::string& p, std::string* r) override { return m_real->RealPath(p, r); }
  void Sleep(std::chrono::milliseconds) override {}
  int Rename(const std::string& from, const std::string& to) override { return Change(from, to); }
  int Move(const std::string& from, const std::string& to) override { return Change(from, to); }
  int Copy(const std::string& from, const std::string& to, bool) override { return Change(from, to); }
  int RemoveFile(const std::string& p) override { return Change(p); }
  int RemoveFolder(const std::string& p) override { return Change(p); }
  int MakeFolder(const std::string& p) override { return Change(p); }

 private:
  // Where the entry P names really is: its folder with links followed.
  fs::path Entry(const std::string& p) {
    const fs::path path(p);
    std::string folder;
    if (m_real->RealPath(path.parent_path().string(), &folder) != 0) return path;
    return fs::path(folder) / path.filename();
  }
  int Change(const std::string& a, const std::string& b = std::string()) {
    for (const std::string& p : {a, b}) {
      if (p.empty()) continue;
      const fs::path entry = Entry(p);
      if (Below(entry, Scratch().outside) || !Below(entry, Scratch().root)) {
        std::fprintf(stderr, "a change outside the clip's folder: %s (%s)\n", p.c_str(), entry.c_str());
        std::abort();
      }
    }
    return 0;
  }
  std::shared_ptr<IMediaFileSystem> m_real = VrkDataReader::SystemMediaFileSystem();
};

class Segment final : public VrkDataReader::IPlaylistElement {
 public:
  explicit Segment(zok::M3u8PlayListElementPtr e) : m_e(std::move(e)) {}
  double GetDuration() const override { return m_e->GetDuration(); }
  std::string GetUri() const override { return m_e->GetUri(); }

 private:
  zok::M3u8PlayListElementPtr m_e;
};

std::list<std::shared_ptr<VrkDataReader::IPlaylistElement>> ReadPlaylist(const std::string& path) {
  std::list<std::shared_ptr<VrkDataReader::IPlaylistElement>> out;
  for (auto& e : zok::GetM3u8ElementsFromPlayListFile(path))
    if (e) out.push_back(std::make_shared<Segment>(std::move(e)));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Layout& l = Scratch();
  fs::path file;
  switch (data[0] % 4) {
    case 0: file = l.clip / "show.m3u8"; break;
    case 1: file = l.clip / "clip.xml"; break;
    case 2: file = l.card / "CONTENTS" / "CLIP" / "0001AB.XML"; break;
    default: file = l.clip / "ref.mov"; break;
  }
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  }
  VrkDataReader::MediaFileOptions options;
  options.fs = std::make_shared<GuardedFileSystem>();
  options.playlistReader = ReadPlaylist;
  const std::string dest = l.dest.string() + "/";
  for (int op : {0, 1, 2, 3}) VrkDataReader::ProcessMediaFile(op, file.c_str(), dest.c_str(), options);
  std::error_code ec;
  fs::remove(file, ec);
  return 0;
}
