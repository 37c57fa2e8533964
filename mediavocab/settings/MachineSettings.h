#pragma once

// The machine-wide settings the libraries read, HKLM "SOFTWARE\Vrk Systems\..."
// values, one reader each. A reader looks at the registry as it is when
// called: a module calls it at the moment it takes the value (when a reader
// is made, in a parser's constructor, ...) and keeps no copy of its own.
// A reader returns the value's default when the key or value is missing;
// one that returns an optional gives nothing then, and the module keeps what
// it had.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace qvn::settings {

// --- "SOFTWARE\Vrk Systems\Common" ---

// "Ovx Gateway IP": the server gateway's address, "host" or "host:port"
// (a leading '!' asks to wait); the stored text as it is, "127.0.0.1" when
// missing or empty.
inline constexpr const char* kDefaultOvxGatewayAddress = "127.0.0.1";
std::string OvxGatewayAddress();

// "Ovx Ftp Port": the FTP port of the video servers; 21 when missing or
// outside 1..65535.
int OvxFtpPort();

// "DVEnableFastDecoding": whether the DV decoder decodes in its fast mode;
// nothing when the key is missing.
std::optional<bool> DvFastDecoding();

// "DVHDThreads": the DV encoder's worker threads; 0 (none: encode inline).
uint32_t DvHdThreads();

// "MXF Samples Path": the folder of the MXF templates; empty when missing,
// not a text, or longer than 260 characters.
std::string MxfSamplesPath();

// "CheckQTRefWrite": whether a QuickTime reference movie is checked while
// it is written; true unless the value is there and 0.
bool CheckQtRefWrite();

// "Use PrimaryTC": whether a Tarro clip takes its session's primary
// timecode; false.
bool UsePrimaryTimecode();

// The asynchronous file writer's "Async Max Back Bytes", "Async Max Buffer
// Bytes", "Async Thread Priority" (a Windows priority, -15..15) and "Async
// Buffer Full Wait Timeout" (ms; nothing when not set).
inline constexpr uint32_t kDefaultAsyncMaxBackBytes = 0x1000000;
inline constexpr uint32_t kDefaultAsyncMaxBufferBytes = 0x10000000;
inline constexpr uint32_t kDefaultAsyncBufferFullWaitMs = 5000;
uint32_t AsyncMaxBackBytes();
uint32_t AsyncMaxBufferBytes();
int32_t AsyncThreadPriority();
std::optional<uint32_t> AsyncBufferFullWaitMs();

// "Global Serial Number": this machine's serial number, a multiple of 10
// (its node number times 10); nothing when missing or not a number.
inline constexpr const char* kMachineCommonKey = "SOFTWARE\\Vrk Systems\\Common";
inline constexpr const char* kGlobalSerialNumberName = "Global Serial Number";
std::optional<uint32_t> GlobalSerialNumber();
// The same with what failed, for a caller that reports it: the key as opened
// in REGISTRY, then the value (read only when the key opened).
struct GlobalSerialNumberEntry {
  platform::RegResult<platform::RegistryKey> key;
  platform::RegResult<uint32_t> value{platform::RegStatus::NotFound, ""};
};
GlobalSerialNumberEntry ReadGlobalSerialNumber(const platform::Registry& registry);

// "FileReader NoBuffering", "FileWriter Mode", "FileWriter NoBuffering": the
// toolbox file reader's unbuffered flag, the file writer's mode and its
// unbuffered flag; 0 when missing (or without a data root). Every transfer
// makes a reader or writer: the hive is read again only when its file has
// changed (one stat otherwise).
uint32_t FileReaderNoBuffering();
uint32_t FileWriterMode();
uint32_t FileWriterNoBuffering();

// "TrimlockBuffersSize": the MXF toolkit's buffer size (bytes); 0x40000.
uint32_t TrimlockBuffersSize();

// One of the MXF toolkit's file parameters: its value, or its default when
// the value is missing (ISDEFAULT).
struct TrimlockParameter {
  std::string name;
  uint32_t id = 0;
  bool isBool = false;
  int64_t value = 0;
  bool isDefault = true;
};
// The toolkit's file parameters ("TrimlockSeekFooter", "TrimlockMinimumReadSize",
// ...) in the order they are set, led by the three log parameters when
// "TrimlockEnableLogs" is set (then *ENABLELOGS is true). OPENMODE 2 defaults
// "TrimlockSingleThreaded" to false.
std::vector<TrimlockParameter> TrimlockParameters(int32_t openMode, bool* enableLogs);

// --- "SOFTWARE\Vrk Systems\VrkEdit Framework" ---

// "UseTbxReader", "TbxReader MinRd", "TbxReader MaxRd": whether local files
// are read through the toolbox reader, and its smallest and largest read
// (bytes); any data of up to 4 bytes counts as a number.
std::optional<bool> UseTbxReader();
std::optional<uint32_t> TbxReaderMinRead();
std::optional<uint32_t> TbxReaderMaxRead();

// "TbxWriter MinWr", "TbxWriter MaxWr": the file writer's smallest and
// largest write (bytes); numbers only.
std::optional<uint32_t> TbxWriterMinWrite();
std::optional<uint32_t> TbxWriterMaxWrite();

// --- "SOFTWARE\Vrk Systems\Velmacut Suite\Common" ---

// "Use MOG Audio Proxy": whether the MOG source plays a clip's audio proxy;
// true unless the value is there, a number, and not 1.
bool UseMogAudioProxy();

// --- "SOFTWARE\Vrk Systems\<program>", the running program's own key ---

// "SrcCacheSizeInMB", "SrcPreloadNbBlocks": the server FTP reader's block
// cache (MB) and the blocks it reads ahead; 128 and 4.
uint32_t SourceCacheSizeMB(const std::string& programName);
uint32_t SourcePreloadBlocks(const std::string& programName);

}  // namespace qvn::settings
