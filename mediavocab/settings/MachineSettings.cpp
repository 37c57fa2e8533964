#include "mediavocab/settings/MachineSettings.h"

#include <filesystem>
#include <mutex>
#include <utility>

#include <sys/stat.h>

#include "platform/registry/registry.h"

namespace qvn::settings {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCommonKey = kMachineCommonKey;
constexpr const char* kFrameworkKey = "SOFTWARE\\Vrk Systems\\VrkEdit Framework";
constexpr const char* kSuiteCommonKey = "SOFTWARE\\Vrk Systems\\Velmacut Suite\\Common";
constexpr size_t kPathChars = 260;

std::optional<platform::RegistryKey> MachineKey(const char* path) {
  const platform::Registry registry;
  auto key = registry.OpenKey(platform::RegHive::LocalMachine, path);
  if (!key) return std::nullopt;
  return std::move(key).value();
}

uint32_t CommonDword(const char* name, uint32_t fallback) {
  const auto key = MachineKey(kCommonKey);
  return key ? key->ReadDword(name, fallback) : fallback;
}

std::optional<uint32_t> FrameworkData(const char* name) {
  const auto key = MachineKey(kFrameworkKey);
  if (!key) return std::nullopt;
  auto v = key->GetDataAsDword(name);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<uint32_t> FrameworkDword(const char* name) {
  const auto key = MachineKey(kFrameworkKey);
  if (!key) return std::nullopt;
  auto v = key->GetDword(name);
  if (!v) return std::nullopt;
  return *v;
}

// What tells one version of the hive file from another; a missing file is a
// version of its own.
struct HiveFileStamp {
  bool bExists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const HiveFileStamp&) const = default;
};

HiveFileStamp StampOf(const fs::path& file) {
  HiveFileStamp stamp;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return stamp;
  stamp.bExists = true;
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.size = st.st_size;
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return stamp;
}

struct FileIoValues {
  uint32_t readerNoBuffering = 0;
  uint32_t writerMode = 0;
  uint32_t writerNoBuffering = 0;
};

// The values of the last hive read, with the version they came from.
// Never destroyed: readers and writers are made on workers until the end.
struct SettingsCache {
  std::mutex mutex;
  fs::path file;
  HiveFileStamp stamp;
  bool bFilled = false;
  FileIoValues values;
};

SettingsCache& TheSettingsCache() {
  static auto* cache = new SettingsCache;
  return *cache;
}

FileIoValues ReadFileIoValues(const platform::Registry& reg) {
  FileIoValues v;
  if (auto key = reg.OpenKey(platform::RegHive::LocalMachine, kCommonKey)) {
    v.readerNoBuffering = key->ReadDword("FileReader NoBuffering", 0);
    v.writerMode = key->ReadDword("FileWriter Mode", 0);
    v.writerNoBuffering = key->ReadDword("FileWriter NoBuffering", 0);
  }
  return v;
}

FileIoValues CurrentFileIoValues() {
  try {
    const platform::Registry reg;
    const fs::path file = reg.HiveFile(platform::RegHive::LocalMachine);
    // Taken before the read: a change during the read shows as a new version
    // next time.
    const HiveFileStamp stamp = StampOf(file);
    SettingsCache& cache = TheSettingsCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.bFilled || cache.file != file || !(cache.stamp == stamp)) {
      cache.values = ReadFileIoValues(reg);
      cache.file = file;
      cache.stamp = stamp;
      cache.bFilled = true;
    }
    return cache.values;
  } catch (const std::exception&) {
    // No registry (no data root): the defaults hold.
  }
  return FileIoValues();
}

}  // namespace

std::string OvxGatewayAddress() {
  const auto key = MachineKey(kCommonKey);
  std::string value = key ? key->ReadString("Ovx Gateway IP", "") : std::string();
  return value.empty() ? std::string(kDefaultOvxGatewayAddress) : value;
}

int OvxFtpPort() {
  const uint32_t port = CommonDword("Ovx Ftp Port", 21);
  return port >= 1 && port <= 65535 ? static_cast<int>(port) : 21;
}

std::optional<bool> DvFastDecoding() {
  const auto key = MachineKey(kCommonKey);
  if (!key) return std::nullopt;
  return key->ReadDword("DVEnableFastDecoding", 0) != 0;
}

uint32_t DvHdThreads() { return CommonDword("DVHDThreads", 0); }

std::string MxfSamplesPath() {
  const auto key = MachineKey(kCommonKey);
  if (!key) return {};
  auto value = key->GetString("MXF Samples Path");
  return value.ok() && value->size() <= kPathChars ? *value : std::string();
}

bool CheckQtRefWrite() {
  const auto key = MachineKey(kCommonKey);
  if (!key) return true;
  const auto value = key->GetDataAsDword("CheckQTRefWrite");
  return !value || *value != 0;
}

bool UsePrimaryTimecode() { return CommonDword("Use PrimaryTC", 0) != 0; }

uint32_t AsyncMaxBackBytes() { return CommonDword("Async Max Back Bytes", kDefaultAsyncMaxBackBytes); }

uint32_t AsyncMaxBufferBytes() { return CommonDword("Async Max Buffer Bytes", kDefaultAsyncMaxBufferBytes); }

int32_t AsyncThreadPriority() { return static_cast<int32_t>(CommonDword("Async Thread Priority", 0)); }

std::optional<uint32_t> AsyncBufferFullWaitMs() {
  const auto key = MachineKey(kCommonKey);
  if (!key) return std::nullopt;
  auto v = key->GetDword("Async Buffer Full Wait Timeout");
  if (!v) return std::nullopt;
  return *v;
}

GlobalSerialNumberEntry ReadGlobalSerialNumber(const platform::Registry& registry) {
  GlobalSerialNumberEntry entry{registry.OpenKey(platform::RegHive::LocalMachine, kCommonKey)};
  if (entry.key) entry.value = entry.key->GetDword(kGlobalSerialNumberName);
  return entry;
}

std::optional<uint32_t> GlobalSerialNumber() {
  const auto entry = ReadGlobalSerialNumber(platform::Registry());
  if (!entry.value) return std::nullopt;
  return *entry.value;
}

std::optional<bool> UseTbxReader() {
  const auto v = FrameworkData("UseTbxReader");
  if (!v) return std::nullopt;
  return *v != 0;
}

std::optional<uint32_t> TbxReaderMinRead() { return FrameworkData("TbxReader MinRd"); }
std::optional<uint32_t> TbxReaderMaxRead() { return FrameworkData("TbxReader MaxRd"); }
std::optional<uint32_t> TbxWriterMinWrite() { return FrameworkDword("TbxWriter MinWr"); }
std::optional<uint32_t> TbxWriterMaxWrite() { return FrameworkDword("TbxWriter MaxWr"); }

bool UseMogAudioProxy() {
  const auto key = MachineKey(kSuiteCommonKey);
  if (!key) return true;
  const auto value = key->GetDword("Use MOG Audio Proxy");
  return !value || *value == 1;
}

namespace {

uint32_t ProgramDword(const std::string& programName, const char* name, uint32_t fallback) {
  const auto key = MachineKey(("SOFTWARE\\Vrk Systems\\" + programName).c_str());
  return key ? key->ReadDword(name, fallback) : fallback;
}

}  // namespace

uint32_t SourceCacheSizeMB(const std::string& programName) { return ProgramDword(programName, "SrcCacheSizeInMB", 128); }

uint32_t SourcePreloadBlocks(const std::string& programName) {
  return ProgramDword(programName, "SrcPreloadNbBlocks", 4);
}

uint32_t FileReaderNoBuffering() { return CurrentFileIoValues().readerNoBuffering; }
uint32_t FileWriterMode() { return CurrentFileIoValues().writerMode; }
uint32_t FileWriterNoBuffering() { return CurrentFileIoValues().writerNoBuffering; }

std::vector<TrimlockParameter> TrimlockParameters(int32_t openMode, bool* enableLogs) {
  const auto key = MachineKey(kCommonKey);
  auto read = [&](const char* name, uint32_t id, bool isBool, int64_t def) {
    TrimlockParameter p{name, id, isBool, def, true};
    if (key) {
      auto v = key->GetDword(name);
      if (v.ok()) {
        p.value = isBool ? (*v != 0 ? 1 : 0) : int64_t(*v);
        p.isDefault = false;
      }
    }
    return p;
  };
  std::vector<TrimlockParameter> out;
  const TrimlockParameter logs = read("TrimlockEnableLogs", 0, true, 0);
  if (enableLogs) *enableLogs = logs.value != 0;
  if (logs.value != 0) {
    out.push_back(read("TrimlockLogLevel", 0x9018, false, 1));
    out.push_back(read("TrimlockLogMaximumLineCount", 0x9019, false, 5000));
    out.push_back(read("TrimlockLogMaximumFileCount", 0x9020, false, 10));
  }
  out.push_back(read("TrimlockSeekFooter", 0x8030, true, 1));
  out.push_back(read("TrimlockMinimumReadSize", 0x9010, false, 0x40000));
  out.push_back(read("TrimlockReadAlign", 0x9011, false, 0x40000));
  out.push_back(read("TrimlockReadAlignPosition", 0x9012, true, 0));
  out.push_back(read("TrimlockTrackAdaptiveLoading", 0x4010, true, 1));
  out.push_back(read("TrimlockIgnoreRipIfTailZeroes", 0x9013, true, 1));
  out.push_back(read("TrimlockIONative", 0x9014, true, 0));
  out.push_back(read("TrimlockIOFlags", 0x9015, false, 128));
  out.push_back(read("TrimlockSingleThreaded", 0x9016, true, openMode == 2 ? 0 : 1));
  out.push_back(read("TrimlockAvoidIndexLoadingForPlayout", 0x9017, true, 0));
  return out;
}

uint32_t TrimlockBuffersSize() { return CommonDword("TrimlockBuffersSize", 0x40000); }

}  // namespace qvn::settings
