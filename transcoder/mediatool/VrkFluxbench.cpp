/*
 * Gets a media file's description either by running the fluxbench program and reading the XML it
 * writes, or by calling a plug-in library. Both ways sit behind one interface: Open takes the
 * path, GetInfo does the query, and 0 means success. The process client only remembers the path in
 * Open and gives each GetInfo a folder, process and deadline of its own. The library client holds
 * an instance together with the shared loader it came from, so the library stays loaded while the
 * client lives. The tool folder override is shared by the whole process and guarded by a mutex.
 */
#include "transcoder/mediatool/VrkFluxbench.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "mediavocab/paths/ServerList.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlwrapper.h"

// Handed to the tool as it is, so the tool runs with this program's environment.
extern char** environ;

namespace {

const log4cxx::LoggerPtr& Log() { return VrkTbx::Log::MainLog(); }

// A function-local static is built on the first call, so it is ready even for callers that run
// during static initialisation.
std::mutex& ToolFolderLock() {
  static std::mutex m;
  return m;
}
// Empty means no override. The reference leads to shared state, so ToolFolderLock must be held
// while it is used.
std::filesystem::path& ToolFolderOverride() {
  static std::filesystem::path p;
  return p;
}

// Pads to eight uppercase digits: 11 gives 0000000B.
std::string Hex8(unsigned value) {
  std::ostringstream s;
  s << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << value;
  return s.str();
}

// A random (version 4) UUID in its text form; throws when no randomness is
// available.
std::string NewUuid() {
  std::random_device device;
  std::uint8_t b[16];
  for (auto& x : b) x = static_cast<std::uint8_t>(device());
  // The high half of byte 6 carries the version: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 carry the variant, binary 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::ostringstream s;
  s << std::hex << std::setfill('0');
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) s << '-';
    // The width lasts for one output only, so it is set again for each byte; without the cast the
    // byte would print as a character.
    s << std::setw(2) << static_cast<int>(b[i]);
  }
  return s.str();
}

// Ties the destroy calls to scope, so every return from GetInfo after the spawn setup releases
// both objects.
struct SpawnResources {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnResources() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnResources() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// A negative pid addresses the whole process group, which works because the tool is spawned as
// leader of a group numbered by its own pid. The wait then reaps the tool so that no zombie stays,
// starting again when a signal interrupts it.
void KillGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// An empty folder takes the override away again.
void VrkFluxbenchIPCClient::SetToolFolder(const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> guard(ToolFolderLock());
  ToolFolderOverride() = folder;
}

std::filesystem::path VrkFluxbenchIPCClient::ToolFolder() {
  {
    std::lock_guard<std::mutex> guard(ToolFolderLock());
    // The returned path is copied before the guard lets go, so a SetToolFolder on another thread
    // can't change it midway.
    if (!ToolFolderOverride().empty()) return ToolFolderOverride();
  }
  std::error_code ec;
  // Linux's link to the running executable, so the result doesn't depend on the current directory.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

int VrkFluxbenchIPCClient::Open(const char* path) {
  // Nothing is checked or started here; a null path is kept as an empty one.
  m_path = path ? path : "";
  return 0;
}

// Runs one tool process from start to end: folder, spawn, wait, group kill, reap, read, clean up.
// The result is kTimedOut at the deadline, the tool's own exit code when that is not 0,
// kToolFailed when the tool can't be run or its output can't be read, and else 0. The record is
// first handed on after exit code 0. Having no random name for the output is the one failure
// thrown instead of returned.
int VrkFluxbenchIPCClient::GetInfo(VrkFluxbenchInfo* info) {
  if (!info) return kToolFailed;
  // A private folder per query: nobody else can plant or read the output.
  std::error_code ec;
  std::string temp = std::filesystem::temp_directory_path(ec).string();
  if (ec) temp = "/tmp";
  std::string pattern = temp + "/qvn-fluxbench-XXXXXX";
  // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
  // real folder name.
  if (!::mkdtemp(pattern.data())) {
    LOG4CXX_ERROR(Log(), "VrkFluxbenchIPCClient::GetInfo - no private folder below " << temp);
    return kToolFailed;
  }
  const std::filesystem::path folder = pattern;
  std::string uuid;
  try {
    uuid = NewUuid();
  } catch (const std::exception&) {
    LOG4CXX_ERROR(Log(), "Can't create a valid GUID.");
    // The error_code form doesn't throw when the removal fails, so the error thrown next is the
    // one the caller gets.
    std::filesystem::remove(folder, ec);
    throw std::runtime_error("Can't create a valid GUID.");
  }
  const std::string output = (folder / ("VRK_KVRST_" + uuid + ".xml")).string();
  const std::string tool = (ToolFolder() / "fluxbench").string();
  // Each entry reaches the tool as one argument with no shell between, so blanks and quotes in the
  // path need no escaping. The quotes in the log line are for reading only.
  std::vector<std::string> args = {tool, "/PATH=" + m_path, "/OUTPUTPATH=" + output};
  LOG4CXX_INFO(Log(), "Trying to call Fluxbench: CmdLine=["
                          << tool << " \"" << args[1] << "\" \"" << args[2] << "\""
                          << "]");

  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn is
  // done. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  SpawnResources spawn;
  // With an empty standard input the tool can neither wait for input nor take the program's own.
  posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
  // Group 0 makes the tool leader of a new group whose id is its pid. The kills of -pid rely on
  // this to reach its children without touching this program.
  posix_spawnattr_setpgroup(&spawn.attr, 0);
  sigset_t none;
  sigemptyset(&none);
  // A spawned process inherits the caller's signal mask; an empty one keeps signals blocked in
  // this thread from being blocked in the tool.
  posix_spawnattr_setsigmask(&spawn.attr, &none);
  // Without these flags the group and the mask set above would be ignored.
  posix_spawnattr_setflags(&spawn.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, tool.c_str(), &spawn.actions, &spawn.attr, argv.data(), environ);
  // posix_spawn returns the error number itself, so rc is logged and not errno.
  if (rc != 0) {
    LOG4CXX_ERROR(Log(), "Create Fluxbench process FAILED [0x" << Hex8(static_cast<unsigned>(rc)) << "] !!");
    std::filesystem::remove(folder, ec);
    return kToolFailed;
  }

  // The steady clock keeps the limit right when the system time is changed. A negative time-out
  // counts as 0.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(m_timeoutMs, 0));
  int status = 0;
  for (;;) {
    // Seen ended but not reaped: its group id stays reserved for the kill below.
    siginfo_t seen{};
    // WNOHANG returns 0 with si_pid still 0 while the tool runs, hence the zeroed structure and
    // the pid test. WNOWAIT leaves the exit status for waitpid.
    const int w = ::waitid(P_PID, static_cast<id_t>(pid), &seen, WEXITED | WNOHANG | WNOWAIT);
    if (w == 0 && seen.si_pid == pid) break;
    if (w < 0 && errno != EINTR) {
      KillGroup(pid);
      LOG4CXX_ERROR(Log(), "FAILED to get Fluxbench return code [0x" << Hex8(static_cast<unsigned>(errno)) << "] !!");
      return kToolFailed;
    }
    // Tested after the look at the process, so a tool that has already ended is not counted as
    // timed out when this thread wakes late.
    if (std::chrono::steady_clock::now() >= deadline) {
      KillGroup(pid);
      LOG4CXX_ERROR(Log(), "VrkFluxbenchIPCClient::GetInfo - Fluxbench timed out after " << m_timeoutMs << " ms");
      std::filesystem::remove(folder, ec);  // only when empty
      return kTimedOut;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Whatever the tool left running in its group goes with it.
  ::kill(-pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed tool's output, if it began one, stays for inspection; an empty
  // private folder goes (remove takes only an empty one).
  if (!WIFEXITED(status)) {
    LOG4CXX_ERROR(Log(), "FAILED to get Fluxbench return code [0x" << Hex8(static_cast<unsigned>(status)) << "] !!");
    std::filesystem::remove(folder, ec);
    return kToolFailed;
  }
  const int code = WEXITSTATUS(status);
  if (code != 0) {
    std::filesystem::remove(folder, ec);
    return code;
  }
  const int result = ReadResultingInformations(output, *info);
  // The output has to go before the folder, since remove takes only an empty one. It is deleted
  // also when its XML could not be read, and a failed delete is logged without changing the
  // result.
  if (!std::filesystem::remove(output, ec) || ec)
    LOG4CXX_INFO(Log(), "Failed to delete Fluxbench Info file [" << output << "]");
  std::filesystem::remove(folder, ec);
  return result;
}

int VrkFluxbenchIPCClient::ReadResultingInformations(const std::string& path, VrkFluxbenchInfo& info) {
  LOG4CXX_INFO(Log(), "trying to analyse Fluxbench output file =[" << path << "]");
  MSXMLWrapper2::CXml doc;
  // A file that doesn't load ends here, before the record is touched.
  if (!doc.Load(path)) {
    LOG4CXX_ERROR(Log(), "FAILED to Open Fluxbench xml output !! [" << path << "]");
    return kToolFailed;
  }
  return ReadResultingXml(doc, info);
}

void VrkFluxbenchLibrary::Reload() {
  std::shared_ptr<VrkFluxbenchDllLoader> fresh;
  try {
    // Loaded before the lock is taken, so callers of Loader aren't held up meanwhile, and a
    // failure returns with m_loader untouched.
    fresh = std::make_shared<VrkFluxbenchDllLoader>(m_folders);
  } catch (const std::exception&) {
    LOG4CXX_WARN(Log(), "Failed to load fluxbench dll");
    return;
  }
  std::shared_ptr<VrkFluxbenchDllLoader> previous;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    previous = std::exchange(m_loader, std::move(fresh));
  }
  // Released outside the lock; clients still holding it keep it loaded.
  previous.reset();
}

std::shared_ptr<VrkFluxbenchDllLoader> VrkFluxbenchLibrary::Loader() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Loading under the lock makes simultaneous first callers share one loader. When the constructor
  // throws, m_loader stays null and the next call tries again.
  if (!m_loader) m_loader = std::make_shared<VrkFluxbenchDllLoader>(m_folders);
  return m_loader;
}

std::unique_ptr<VrkFluxbench> VrkFluxbenchLibrary::MakeClient() { return std::make_unique<VrkFluxbenchDll>(Loader()); }

VrkFluxbenchDllLoader::VrkFluxbenchDllLoader(const std::vector<std::filesystem::path>& folders) {
  // Every entry point is optional: a client call whose entry is absent fails alone.
  qvn::platform::plugin::ModuleRequest request{
      "fluxbench_lib.dll",
      "media tool",
      {},
      {"GetInstance", "DeleteInstance", "Open", "GetAssociatedMediaFiles", "GetTCEFromFileAndVideoFormat",
       "GetFileAndVideoFormatFromTCE", "CreateMetadataCompanionFileNextToMediaFile", "MoveMediaFiles",
       "DeleteMediaFiles", "GenerateVrkXml", "GetInfo", "GetTCOut", "DestroyString", "DestroyArray"},
      {}};
  qvn::platform::plugin::LoadError error;
  module = qvn::platform::plugin::LoadedModule::Open(request, folders, error);
  if (!module) {
    LOG4CXX_DEBUG(Log(), error.text);
    throw std::runtime_error("Failed to load VrkFluxbench dll");
  }
  library = module->Handle();
  auto find = [this](const char* name) { return module->Entry(name); };
  GetInstance = reinterpret_cast<FluxbenchGetInstanceFn>(find("GetInstance"));
  DeleteInstance = reinterpret_cast<FluxbenchDeleteInstanceFn>(find("DeleteInstance"));
  Open = reinterpret_cast<FluxbenchOpenFn>(find("Open"));
  // Entries without a function type here are kept as plain addresses and would need a cast before
  // a call.
  GetAssociatedMediaFiles = find("GetAssociatedMediaFiles");
  GetTCEFromFileAndVideoFormat = find("GetTCEFromFileAndVideoFormat");
  GetFileAndVideoFormatFromTCE = find("GetFileAndVideoFormatFromTCE");
  CreateMetadataCompanionFileNextToMediaFile = find("CreateMetadataCompanionFileNextToMediaFile");
  MoveMediaFiles = find("MoveMediaFiles");
  DeleteMediaFiles = find("DeleteMediaFiles");
  GenerateVrkXml = find("GenerateVrkXml");
  GetInfo = reinterpret_cast<FluxbenchGetInfoFn>(find("GetInfo"));
  GetTCOut = reinterpret_cast<FluxbenchGetTCOutFn>(find("GetTCOut"));
  DestroyString = reinterpret_cast<FluxbenchDestroyStringFn>(find("DestroyString"));
  DestroyArray = find("DestroyArray");
}

VrkFluxbenchDllLoader::~VrkFluxbenchDllLoader() = default;

VrkFluxbenchDll::VrkFluxbenchDll() : VrkFluxbenchDll(std::make_shared<VrkFluxbenchDllLoader>()) {}

// When a constructor throws, the destructor doesn't run, so the destructor can count on a loader
// and a non-null instance.
VrkFluxbenchDll::VrkFluxbenchDll(std::shared_ptr<VrkFluxbenchDllLoader> loader) : m_loader(std::move(loader)) {
  if (!m_loader) throw std::runtime_error("Failed to load VrkFluxbench dll");
  if (!m_loader->GetInstance) throw std::runtime_error("VrkFluxbench dll has no GetInstance");
  m_instance = m_loader->GetInstance();
  if (!m_instance) throw std::runtime_error("VrkFluxbench dll made no instance");
}

// The instance goes back to the library that made it.
VrkFluxbenchDll::~VrkFluxbenchDll() {
  // m_loader is released only after this body, so the library's code is still loaded during the
  // call.
  if (m_loader->DeleteInstance) m_loader->DeleteInstance(m_instance);
}

int VrkFluxbenchDll::Open(const char* path) {
  try {
    const VrkFluxbenchDllLoader& loader = *m_loader;
    // An absent entry point gives kLibraryFailed, and a null path is passed on as an empty string.
    return loader.Open ? loader.Open(m_instance, path ? path : "") : kLibraryFailed;
  } catch (const std::exception&) {
    return kLibraryFailed;
  }
}

int VrkFluxbenchDll::GetTCOut(int argument) {
  try {
    const VrkFluxbenchDllLoader& loader = *m_loader;
    return loader.GetTCOut ? loader.GetTCOut(m_instance, argument) : kLibraryFailed;
  } catch (const std::exception&) {
    return kLibraryFailed;
  }
}

int VrkFluxbenchDll::GetInfo(VrkFluxbenchInfo* info) {
  if (!info) return kLibraryFailed;
  try {
    const VrkFluxbenchDllLoader& loader = *m_loader;
    if (!loader.GetInfo) return kLibraryFailed;
    // A field the library leaves alone reaches the caller as 0, or as the 99, 200 or 1000 set
    // below, replacing what the caller's record held.
    FluxbenchLibInfo record{};
    record.fileFormat = 99;
    record.videoCodecCode = 200;
    for (auto& a : record.audio) a.codecCode = 1000;
    const int rc = loader.GetInfo(m_instance, &record);
    // Every string the library handed out is freed, also after a failure.
    auto take = [&loader](char*& s) {
      // The text is copied before the library frees its string. Null reads as empty, and clearing
      // the pointer keeps a second take from freeing it again.
      std::string text = s ? s : "";
      if (s && loader.DestroyString) loader.DestroyString(s);
      s = nullptr;
      return text;
    };
    std::string codec = take(record.videoCodecName);
    std::string metadata = take(record.metadata);
    std::array<std::string, 16> names;
    for (std::size_t i = 0; i < 16; ++i) names[i] = take(record.audio[i].codecName);
    // Tested only once all strings are taken; on failure the caller's record is left as it was.
    if (rc != 0) return rc;
    info->fileFormat = record.fileFormat;
    info->tcIn = record.tcIn;
    info->tcDuration = record.tcDuration;
    info->frameRate = record.frameRate;
    info->systemCode = record.systemCode;
    info->aspectRatio = record.aspectRatio;
    info->height = record.height;
    info->width = record.width;
    info->videoResolution = record.videoResolution;
    info->scanMode = record.scanMode;
    info->videoCodecCode = record.videoCodecCode;
    info->videoCodecName = codec;
    info->libraryValue = record.value;
    // Taken over as reported. It doesn't bound the loop below, which copies all sixteen entries.
    info->audioCount = record.audioCount;
    info->type = record.type;
    info->fileTypeId = record.fileTypeId;
    info->dataTypeId = record.dataTypeId;
    info->metadata = metadata;
    for (std::size_t i = 0; i < 16; ++i) {
      info->audio[i].sampleRate = record.audio[i].sampleRate;
      info->audio[i].libraryValue = record.audio[i].value;
      info->audio[i].audioStream = record.audio[i].audioStream;
      info->audio[i].codecCode = record.audio[i].codecCode;
      info->audio[i].codecName = names[i];
    }
    return 0;
  } catch (const std::exception&) {
    return kLibraryFailed;
  }
}

// Kind 0 loads the library at once and so can throw here; kind 1 starts nothing before GetInfo.
// The time-out matters to kind 1 only.
std::unique_ptr<VrkFluxbench> MakeVrkFluxbench(int kind, int timeoutMs) {
  if (kind == 0) return std::make_unique<VrkFluxbenchDll>();
  if (kind == 1) return std::make_unique<VrkFluxbenchIPCClient>(timeoutMs);
  return nullptr;
}
