// Format strings and folder entry names from job requests and folders: the
// macro expansion, the path formatter, the name match and the extension split
// hold their invariants whatever the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <regex>
#include <string>

#include "ftp/jobio/FileNameProber.h"
#include "ftp/jobio/GenericStringFormater.h"
#include "ftp/jobio/JobRecords.h"
#include "ftp/jobio/PathFormater.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace {

using namespace qvn::jobio;

// Field n of s, the fields being separated by 0x01 bytes; empty past the last.
std::string Field(const std::string& s, int n) {
  size_t b = 0;
  for (int i = 0; i < n; ++i) {
    // For "a", 0x01, "bc" and n = 1, the separator is found at 1 and b moves to 2, the start of
    // "bc".
    b = s.find('\x01', b);
    if (b == std::string::npos) return {};
    ++b;
  }
  // After a trailing separator b equals the size of s; find then gives npos and substr an empty
  // string, without throwing.
  const size_t e = s.find('\x01', b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

// Discards what is reported and stays ok, so no input can change the outcome through the job's
// status.
class Status : public IStatusHolder {
 public:
  void SetCode(int) override {}
  void AppendMessage(const std::string&) override {}
  bool IsOk() const override { return true; }
  bool IsError() const override { return false; }
  void AppendLastWin32Error(int) override {}
};

class ClipInfo : public IClipInformation {
 public:
  // Clip name and keyword are cut from the same input field, to 24 and 12 characters; shorter text
  // is taken whole.
  explicit ClipInfo(const std::string& name) {
    VrkMXFClipInfo clip;
    clip.SetClipName(name.substr(0, 24).c_str());
    clip.SetKeyword(0, name.substr(0, 12).c_str());
    info.AddClipInfo(clip);
    info.m_nVideoSystem = 3;
  }
  const VrkMXFInfo& GetInfo() const override { return info; }
  std::string GetLongClipName() const override { return {}; }
  qvn::media::OvxVideoCodec GetVideoCodec() const override { return qvn::media::OvxVideoCodec::kProRes; }
  std::string GetVideoCodecName() const override { return "Apple ProRes 422 (HQ)"; }
  void SetTargetName(const std::string&) override {}
  VrkMXFInfo info;
};

// Everything but the source text is constant, the creation time included, so an input that aborts
// does so again on a later run.
class Job : public IQvnJob {
 public:
  std::string GetJobId() const override { return "F"; }
  QvnJobType GetJobType() const override { return QvnJobType::kGrabField; }
  bool IsTrain() const override { return true; }
  int64_t GetCreationTime() const override { return 1412512215; }
  QvnJobTimecode GetGrabImageTimecode() const override { return {}; }
  QvnJobTimecode GetShortIn() const override { return {}; }
  int32_t GetVideoSystem() const override { return 3; }
  int32_t GetTcType() const override { return 1; }
  std::string GetSrcOvxIP() const override { return src; }
  CJobPath GetSrcPath() const override { return {src, src}; }
  const IClipInformation* GetSourceClipInfo() const override { return nullptr; }
  IStatusHolder& GetStatus() override { return status; }
  std::vector<IQvnDestination*> GetDestinations() const override { return {}; }
  std::string GetSourceEdlXml() const override { return {}; }
  std::string GetEdlExtension() const override { return "edl"; }
  std::string src;
  Status status;
};

// The set's length is passed so that its closing NUL is not part of it; a NUL byte in s is
// therefore no hit.
bool HasAny(const std::string& s, const char* set, size_t n) {
  for (char c : s)
    if (std::memchr(set, c, n) != nullptr) return true;
  return false;
}

}  // namespace

// The input is split at 0x01 bytes into format, entry name, base name, source path, clip name and
// extension, in that order. Missing fields are empty, so an input of any length is usable.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string format = Field(in, 0);
  const std::string entry = Field(in, 1);
  const std::string base = Field(in, 2);
  Job job;
  job.src = Field(in, 3);
  ClipInfo clip(Field(in, 4));
  // The mode depends on the total length: 9 bytes give mode 3, 13 bytes mode 1. One more byte in
  // any field therefore selects another mode.
  const int mode = static_cast<int>(size % 6);

  const std::string text = CGenericStringFormater::FormatString(&clip, mode, &job, format);
  // Mode 3 must expand to nothing, whatever the format holds.
  if (mode == 3 && !text.empty()) std::abort();

  for (int context : {2, 4}) {
    CPathFormater f(context, mode % 3);
    const std::string name = f.Format_Filename(&job, &clip, format);
    // A file name must not hold separators or a colon either, as they would turn it into a path.
    if (HasAny(name, "#*?\"<>|\r\n\t\\/:", 13)) std::abort();
  }
  CPathFormater folders(2, mode % 3);
  const std::string folder = folders.Format_Path(&job, format);
  if (!folder.empty()) {
    // An empty folder is accepted; any other needs three characters or more and a closing
    // separator. The set below leaves out slash, backslash and colon because a path may contain
    // them.
    if (folder.size() < 3 || (folder.back() != '/' && folder.back() != '\\')) std::abort();
    if (HasAny(folder, "#*?\"<>|\r\n\t", 10)) std::abort();
  }
  // Formatting must leave the context given to the constructor as it was.
  if (folders.GetContext() != 2) std::abort();

  // The base's expression compiled once for both matches: compiling it costs
  // more than the rest of an input.
  std::regex expression;
  bool compiled = true;
  try {
    expression = FileNameProber::MatchExpression(base);
  } catch (const std::exception&) {  // as the prober catches it
    compiled = false;
  }
  if (compiled) {
    uint32_t n = 0;
    // The result is ignored on purpose: any answer is valid for an arbitrary entry, as long as the
    // call returns.
    FileNameProber::MatchFileName(n, expression, entry);
    uint32_t k = 0;
    // A base under 512 characters must match itself with number 0. Longer ones are exempt here,
    // and below they may also fail to compile.
    if (base.size() < 512 && (!FileNameProber::MatchFileName(k, expression, base) || k != 0)) std::abort();
  } else if (base.size() < 512) {
    std::abort();
  }

  std::string ext = Field(in, 5);
  const std::string stem = SplitPathAndExtension(entry, ext);
  // The extension goes in filled from the input; whatever the split makes of it, stem and
  // extension joined must give the entry back unchanged.
  if (stem + ext != entry) std::abort();
  const std::string cut = FileNameProber::TruncateFileName(ext, entry);
  const size_t slash = cut.find_last_of("/\\");
  // The limit applies to the part behind the last separator: "ab/cde" has it at index 2, so 6 - 3
  // = 3 characters count.
  if (cut.size() - (slash == std::string::npos ? 0 : slash + 1) > FileNameProber::kMaxFileNameLength) std::abort();
  return 0;
}
