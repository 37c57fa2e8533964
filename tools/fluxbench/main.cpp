// fluxbench /PATH="media" /OUTPUTPATH="output.xml"
// Describes one media file into an XML file (root "infos"). Exit status 0
// when the output was written; 1 bad arguments, 2 output not written, 3 media
// file not found, 5 no media the tool can describe.

#include <log4cxx/logger.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/log/SecretMasking.h"
#include "toolbox/log/WriteGuard.h"
#include "toolbox/text/Secrets.h"
#include "tools/fluxbench/describer/MediaDescription.h"

namespace {

// The value of "/NAME=value" (quotes around it taken off), or false.
bool ArgumentValue(const char* arg, const char* name, std::string& value) {
  const size_t n = std::strlen(name);
  if (strncasecmp(arg, name, n) != 0) return false;
  value = arg + n;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return true;
}

// Replaced whole: a reader never sees half a file. The caller reads it once
// when the tool ends, so it is not flushed to the disk.
bool WriteWhole(const std::string& path, const std::string& text) {
  TbxReplaceOptions options;
  options.sync = false;
  return !TbxReplaceFile(path, text, options);
}

// A path or argument as standard error shows it: masked as the log layer masks.
std::string Shown(const std::string& text) { return VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWords); }

}  // namespace

int main(int argc, char** argv) {
  VrkTbx::Log::MaskSecretsInLogs();
  VrkTbx::Log::GuardLogWrites();
  // The readers' own logs stay out of the tool's console.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getOff());
  // The source plug-ins are the main program's, beside this program: the
  // video sources are looked for in the tool's own list; the audio sources
  // the media readers open still search the process's folders.
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const std::vector<std::filesystem::path> pluginFolders =
      qvn::platform::plugin::ProgramPluginFolders(ec ? std::filesystem::path() : self.parent_path());
  if (!ec) qvn::platform::plugin::SetProgramFolder(self.parent_path());
  std::string media;
  std::string output;
  bool haveMedia = false;
  bool haveOutput = false;
  for (int i = 1; i < argc; ++i) {
    if (ArgumentValue(argv[i], "/PATH=", media)) haveMedia = true;
    else if (ArgumentValue(argv[i], "/OUTPUTPATH=", output)) haveOutput = true;
    else {
      std::fprintf(stderr, "fluxbench: unknown argument %s\n", Shown(argv[i]).c_str());
      return qvn::fluxbench::kBadArguments;
    }
  }
  if (!haveMedia || !haveOutput || media.empty() || output.empty()) {
    std::fprintf(stderr, "usage: fluxbench /PATH=\"media\" /OUTPUTPATH=\"output.xml\"\n");
    return qvn::fluxbench::kBadArguments;
  }
  qvn::fluxbench::MediaDescription description;
  const int result = qvn::fluxbench::Describe(media, description, pluginFolders);
  if (result != qvn::fluxbench::kDescribed) {
    std::fprintf(stderr, "fluxbench: %s: %s\n", Shown(media).c_str(),
                 result == qvn::fluxbench::kMediaNotFound ? "no such file" : "no media the tool can describe");
    return result;
  }
  if (!WriteWhole(output, qvn::fluxbench::DescriptionXml(description))) {
    std::fprintf(stderr, "fluxbench: cannot write %s\n", Shown(output).c_str());
    return qvn::fluxbench::kOutputNotWritten;
  }
  return 0;
}
