/*
 * Turns Linux kernel text files into numbered counters named after Windows performance counters.
 * AddCounter maps a type number to a source and a kind of arithmetic, checks that the source
 * exists and takes a baseline; Collect then updates the counters from one shared Sample, and
 * GetValue formats the last results. A figure that cannot be read becomes not-a-number instead of
 * an error. Counters and their previous readings live in State, which has no lock, so adding
 * counters must not overlap a Collect on another thread.
 */
#include "toolbox/perf/PerfCounterCollector.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace VRK::PerfCounterCollector {
namespace {

// Stands for "no figure"; it is unequal even to itself, so tests for it go through std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where each counter type's figure comes from on Linux.
enum class Source {
  ProcElapsed,    // /proc/uptime minus the start time in /proc/<p>/stat
  ProcHandles,    // entries of /proc/<p>/fd: open descriptors stand for handles
  ProcFaults,     // minflt + majflt of /proc/<p>/stat: Windows counts soft and hard faults
  ProcPrivate,    // RssAnon + VmSwap of /proc/<p>/status: private memory in use
  ProcPrivPeak,   // the highest ProcPrivate this collector has seen (Linux keeps no peak)
  ProcCpu,        // utime + stime of /proc/<p>/stat
  ProcUser,       // utime
  ProcKernel,     // stime
  ProcRead,       // rchar of /proc/<p>/io: bytes of every read call, as the I/O transfer counts
  ProcWrite,      // wchar of /proc/<p>/io
  ProcThreads,    // Threads of /proc/<p>/status
  ProcVirtual,    // VmSize
  ProcVirtPeak,   // VmPeak
  ProcRss,        // VmRSS: the working set
  ProcRssPeak,    // VmHWM
  MemAvailable,   // MemAvailable of /proc/meminfo
  MemCommitted,   // Committed_AS of /proc/meminfo
  CpuTotal,       // the "cpu" line of /proc/stat: busy share of all jiffies
  CpuN,           // the "cpuN" line
  DiskRead,       // sectors read of every /sys/block device backed by hardware (so that
  DiskWrite,      //   partitions, device-mapper and md are not counted twice), x 512
  NetRx,          // /sys/class/net/<if>/statistics/rx_bytes
  NetTx,          // tx_bytes
};

enum class Kind {
  Gauge,        // the figure itself
  Rate,         // change per second between two samples
  ProcPercent,  // processor seconds per second x 100, divided by the processor count
  SysPercent,   // busy jiffies / all jiffies x 100
};

struct Mapping {
  Source source;
  Kind kind;
  int instance;  // processor or NIC number
};

// Processor and network types become a base plus an instance: type 23 is processor 2 and type 47
// is the sent bytes of interface 2. The other types get instance 0, which nothing reads for them.
Mapping MapType(int n) {
  if (n >= 21 && n <= 36) return {Source::CpuN, Kind::SysPercent, n - 21};
  if (n >= 39 && n <= 44) return {Source::NetRx, Kind::Rate, n - 39};
  if (n >= 45 && n <= 50) return {Source::NetTx, Kind::Rate, n - 45};
  // Never destroyed, as the table below: collector threads may outlive main().
  static const auto& kFixed = *new std::map<int, std::pair<Source, Kind>>{
      {0, {Source::ProcElapsed, Kind::Gauge}},   {1, {Source::ProcHandles, Kind::Gauge}},
      {2, {Source::ProcFaults, Kind::Rate}},     {3, {Source::ProcPrivate, Kind::Gauge}},
      {4, {Source::ProcPrivPeak, Kind::Gauge}},  {5, {Source::ProcCpu, Kind::ProcPercent}},
      {6, {Source::ProcUser, Kind::ProcPercent}}, {7, {Source::ProcKernel, Kind::ProcPercent}},
      {8, {Source::ProcRead, Kind::Gauge}},      {9, {Source::ProcRead, Kind::Rate}},
      {10, {Source::ProcThreads, Kind::Gauge}},  {11, {Source::ProcVirtual, Kind::Gauge}},
      {12, {Source::ProcVirtPeak, Kind::Gauge}}, {13, {Source::ProcPrivate, Kind::Gauge}},
      {14, {Source::ProcRss, Kind::Gauge}},      {15, {Source::ProcRssPeak, Kind::Gauge}},
      {16, {Source::ProcWrite, Kind::Gauge}},    {17, {Source::ProcWrite, Kind::Rate}},
      {18, {Source::MemAvailable, Kind::Gauge}}, {19, {Source::MemCommitted, Kind::Gauge}},
      {20, {Source::CpuTotal, Kind::SysPercent}}, {37, {Source::DiskRead, Kind::Rate}},
      {38, {Source::DiskWrite, Kind::Rate}},
  };
  // AddCounter calls this only after FindCounterType has accepted the number, so what arrives here
  // is 0 to 20, 37 or 38, and each of these has an entry.
  auto it = kFixed.find(n);
  return {it->second.first, it->second.second, 0};
}

// Each row ends with the width and precision GetValue formats with: 8 and 0 print 13 as 00000013,
// 5 and 1 print 7.5 as 007.5.
std::vector<SCounterType> BuildTable() {
  std::vector<SCounterType> t = {
      {0, L"Process Elapsed Time", L"ProcElapsTime", L"\\Process(PROCESS)\\Elapsed Time", L"seconds", 8, 0},
      {1, L"Process Handle Count", L"ProcHandleCount", L"\\Process(PROCESS)\\Handle Count", L"handles", 5, 0},
      {2, L"Process Page Faults/sec", L"ProcPageFaultsPerSec", L"\\Process(PROCESS)\\Page Faults/sec",
       L"page faults/sec", 5, 0},
      {3, L"Process Page File Bytes", L"ProcPageFileBytes", L"\\Process(PROCESS)\\Page File Bytes", L"bytes", 10, 0},
      {4, L"Process Page File Bytes Peak", L"ProcPageFileBytesPeak", L"\\Process(PROCESS)\\Page File Bytes Peak",
       L"bytes", 10, 0},
      {5, L"Process % Processor Time", L"ProcPercentCpuTime", L"\\Process(PROCESS)\\% Processor Time", L"%", 2, 0},
      {6, L"Process % User Time", L"ProcPercentUserTime", L"\\Process(PROCESS)\\% User Time", L"%", 2, 0},
      {7, L"Process % Kernel Time", L"ProcPercentKernelTime", L"\\Process(PROCESS)\\% Privileged Time", L"%", 2, 0},
      {8, L"Process Read Bytes", L"ProcReadBytes", L"\\Process(PROCESS)\\Read Bytes", L"bytes", 13, 0},
      {9, L"Process Read Bytes/sec", L"ProcReadBytesPerSec", L"\\Process(PROCESS)\\IO Read Bytes/sec",
       L"bytes/sec", 9, 0},
      {10, L"Process Thread Count", L"ProcThreadCount", L"\\Process(PROCESS)\\Thread Count", L"threads", 5, 0},
      {11, L"Process Virtual Bytes", L"ProcVirtualBytes", L"\\Process(PROCESS)\\Virtual Bytes", L"bytes", 10, 0},
      {12, L"Process Virtual Bytes Peak", L"ProcVirtualBytesPeak", L"\\Process(PROCESS)\\Virtual Bytes Peak",
       L"bytes", 10, 0},
      {13, L"Process Private Bytes", L"ProcPrivBytes", L"\\Process(PROCESS)\\Private Bytes", L"bytes", 10, 0},
      {14, L"Process Working Set", L"ProcWorkingSet", L"\\Process(PROCESS)\\Working Set", L"bytes", 10, 0},
      {15, L"Process Working Set Peak", L"ProcWorkingSetPeak", L"\\Process(PROCESS)\\Working Set Peak", L"bytes",
       10, 0},
      {16, L"Process Write Bytes", L"ProcWriteBytes", L"\\Process(PROCESS)\\Write Bytes", L"bytes", 13, 0},
      {17, L"Process Write Bytes/sec", L"ProcWriteBytesPerSec", L"\\Process(PROCESS)\\IO Write Bytes/sec",
       L"bytes/sec", 9, 0},
      {18, L"Memory Available Bytes", L"MemAvailableBytes", L"\\Memory\\Available Bytes", L"bytes", 11, 0},
      {19, L"Memory Committed Bytes", L"MemCommittedBytes", L"\\Memory\\Committed Bytes", L"bytes", 11, 0},
      {20, L"% Processor Time (Total)", L"SysPercentCpuTime", L"\\Processor(_Total)\\% Processor Time", L"%", 5, 1},
  };
  for (int n = 0; n < 16; ++n) {
    wchar_t two[3];
    std::swprintf(two, 3, L"%02d", n);
    t.push_back({21 + n, L"% Processor Time (Cpu " + std::to_wstring(n) + L")", L"SysPercentCpu" + std::wstring(two) + L"Time",
                 L"\\Processor(" + std::to_wstring(n) + L")\\% Processor Time", L"%", 5, 1});
  }
  t.push_back({37, L"System Logical Disk Read Bytes/sec", L"SysLogDiskReadBytesPerSec",
               L"\\LogicalDisk(_Total)\\Disk Read Bytes/sec", L"bytes/sec", 9, 0});
  t.push_back({38, L"System Logical Disk Write Bytes/sec", L"SysLogDiskWriteBytesPerSec",
               L"\\LogicalDisk(_Total)\\Disk Write Bytes/sec", L"bytes/sec", 9, 0});
  for (const bool bWrite : {false, true}) {
    for (int n = 0; n < 6; ++n) {
      const std::wstring sDir = bWrite ? L"Write" : L"Read";
      const std::wstring sNic = std::to_wstring(n);
      t.push_back({(bWrite ? 45 : 39) + n, L"System Network " + sDir + L" Bytes/sec (NIC #" + sNic + L")",
                   L"SysNetwork" + sDir + L"BytesPerSecNic" + sNic,
                   L"\\Network Interface(NIC" + sNic + L")\\" + (bWrite ? L"Bytes Sent/sec" : L"Bytes Received/sec"),
                   L"bytes/sec", 9, 0});
    }
  }
  // FindCounterType uses the type number as an index, so the rows must be in number order without
  // gaps or duplicates: here 51 rows, numbered 0 to 50.
  std::sort(t.begin(), t.end(), [](const SCounterType& a, const SCounterType& b) { return a.nNumber < b.nNumber; });
  return t;
}

// Built on first use and unchanged afterwards, because counters keep pointers to its rows and
// GetValue hands out pointers to their texts.
const std::vector<SCounterType>& Table() {
  static const auto* table = new std::vector<SCounterType>(BuildTable());
  return *table;
}

// Reads to the end of the stream rather than by file size, since files under /proc usually report
// a size of 0. An empty file gives an empty string, not nullopt.
std::optional<std::string> ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

// Reads the leading unsigned number and ignores what follows: "  123 kB" gives 123, and an uptime
// text of "350.47 234.10" gives 350.47. Text that starts with a letter or a sign gives nullopt.
std::optional<double> ParseNumber(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  size_t e = b;
  while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.')) ++e;
  if (e == b) return std::nullopt;
  try {
    return std::stod(std::string(s.substr(b, e - b)));
  } catch (...) {
    return std::nullopt;
  }
}

// "Key:   123 kB" lines (status, meminfo, io); kB figures in bytes.
std::map<std::string, double> ParseKeyValues(const std::string& text) {
  std::map<std::string, double> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto v = ParseNumber(std::string_view(line).substr(colon + 1));
    if (!v) continue;
    // A line "VmRSS:  12 kB" is stored as 12288, while "Threads:  12" has no unit and stays 12.
    if (line.find(" kB", colon) != std::string::npos) *v *= 1024.0;
    out[line.substr(0, colon)] = *v;
  }
  return out;
}

// The fields of /proc/<p>/stat after the command name, which may itself hold
// blanks and parentheses; fields[k] is field k + 3 of proc(5).
std::vector<std::string> ParseProcStat(const std::string& text) {
  std::vector<std::string> fields;
  // The search runs from the end because the name can hold a parenthesis: "42 (a) b) S 1" gives
  // the fields "S" and "1", so fields[0] is field 3. Text without a parenthesis gives an empty
  // list, which the constructor takes as no process.
  size_t close = text.rfind(')');
  if (close == std::string::npos) return fields;
  std::istringstream in(text.substr(close + 1));
  std::string f;
  while (in >> f) fields.push_back(f);
  return fields;
}

// Running totals since boot, so only the difference between two readings says how busy a processor
// is now.
struct CpuJiffies {
  double busy = 0;
  double total = 0;
};

// "cpu" and "cpuN" lines of /proc/stat.
std::map<std::string, CpuJiffies> ParseCpuLines(const std::string& text) {
  std::map<std::string, CpuJiffies> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cpu", 0) != 0) continue;
    std::istringstream ls(line);
    std::string name;
    ls >> name;
    double v[8] = {};
    int n = 0;
    while (n < 8 && ls >> v[n]) ++n;
    // The first four columns are required; later ones that are absent stay 0.
    if (n < 4) continue;
    // user nice system idle iowait irq softirq steal; guest time is inside user.
    CpuJiffies j;
    // Waiting for I/O counts as idle. With "cpu 10 0 5 80 5 0 0 0" busy is 15 and total is 100.
    j.busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
    j.total = j.busy + v[3] + v[4];
    out[name] = j;
  }
  return out;
}

// A steady clock keeps the intervals right when the wall clock is set.
double SecondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

const SCounterType* FindCounterType(int nCounterType) {
  const auto& t = Table();
  if (nCounterType < 0 || static_cast<size_t>(nCounterType) >= t.size()) return nullptr;
  return &t[static_cast<size_t>(nCounterType)];
}

struct CPerfCounterCollector::State {
  struct Counter {
    const SCounterType* pType;
    Mapping map;
    bool bReadable;  // false for a processor or NIC this machine does not have
    double dValue = kNaN;
    // True while the previous reading can serve as a baseline. A failed reading clears it, so for
    // rates and percentages the next good one only starts a new interval.
    bool bHasPrev = false;
    double dPrevRaw = 0;
    CpuJiffies prevJiffies{};
    double dPrevTime = 0;
    double dPeak = kNaN;
  };

  // Files read once per sample, on first need.
  struct Sample {
    const State& s;
    // An empty optional means not read yet. A failed read is stored as an empty list or map, so
    // the file is not tried again within the sample.
    std::optional<std::vector<std::string>> procStat;
    std::optional<std::map<std::string, double>> status, io, meminfo;
    std::optional<std::map<std::string, CpuJiffies>> cpus;
    // The outer optional tells whether the file was tried, the inner one whether it held a number.
    std::optional<std::optional<double>> uptime;

    const std::vector<std::string>& ProcStat() {
      if (!procStat) procStat = ParseProcStat(ReadText(s.ProcDir() / "stat").value_or(""));
      return *procStat;
    }
    // Takes the field numbers of proc(5): field 22, the start time, is element 19 of the list.
    // Numbers below 3 are refused, since the list starts after the command name.
    std::optional<double> ProcStatField(size_t nField) {
      const auto& f = ProcStat();
      if (nField < 3 || nField - 3 >= f.size()) return std::nullopt;
      return ParseNumber(f[nField - 3]);
    }
    static std::optional<double> Get(const std::map<std::string, double>& m, const char* key) {
      auto it = m.find(key);
      if (it == m.end()) return std::nullopt;
      return it->second;
    }
    std::optional<double> Status(const char* key) {
      if (!status) status = ParseKeyValues(ReadText(s.ProcDir() / "status").value_or(""));
      return Get(*status, key);
    }
    std::optional<double> Io(const char* key) {
      if (!io) io = ParseKeyValues(ReadText(s.ProcDir() / "io").value_or(""));
      return Get(*io, key);
    }
    std::optional<double> MemInfo(const char* key) {
      if (!meminfo) meminfo = ParseKeyValues(ReadText(s.sources.procRoot / "meminfo").value_or(""));
      return Get(*meminfo, key);
    }
    std::optional<CpuJiffies> Cpu(const std::string& name) {
      if (!cpus) cpus = ParseCpuLines(ReadText(s.sources.procRoot / "stat").value_or(""));
      auto it = cpus->find(name);
      if (it == cpus->end()) return std::nullopt;
      return it->second;
    }
    std::optional<double> Uptime() {
      if (!uptime) uptime = ParseNumber(ReadText(s.sources.procRoot / "uptime").value_or(""));
      return *uptime;
    }
  };

  SPerfCounterSources sources;
  // Stays 100 only if sysconf gives no positive value.
  double dTicksPerSecond = 100;
  unsigned nProcessors = 1;
  std::vector<std::string> interfaces;
  std::vector<Counter> counters;

  fs::path ProcDir() const { return sources.procRoot / sources.process; }
  double Now() const { return sources.clock ? sources.clock() : SecondsNow(); }

  // A sum with one part missing would look like a drop in the total, so both are needed.
  std::optional<double> Sum(std::optional<double> a, std::optional<double> b) const {
    if (!a || !b) return std::nullopt;
    return *a + *b;
  }

  std::optional<double> CountHandles() const {
    DIR* d = ::opendir((ProcDir() / "fd").c_str());
    if (d == nullptr) return std::nullopt;
    // The listing's own descriptor is not one of the process's handles.
    const std::string self = std::to_string(::dirfd(d));
    double n = 0;
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // Only for "self" is the listing made by the observed process; in another process the same
      // number may be one of its real descriptors.
      if (name == "." || name == ".." || (sources.process == "self" && name == self)) continue;
      ++n;
    }
    ::closedir(d);
    return n;
  }

  std::optional<double> DiskBytes(bool bWrite) const {
    std::error_code ec;
    double sectors = 0;
    bool any = false;
    for (const auto& e : fs::directory_iterator(sources.sysRoot / "block", ec)) {
      if (!fs::exists(e.path() / "device", ec)) continue;
      auto text = ReadText(e.path() / "stat");
      if (!text) continue;
      std::istringstream in(*text);
      double f[7] = {};
      int n = 0;
      while (n < 7 && in >> f[n]) ++n;
      // The third column is sectors read and the seventh sectors written, so a line with fewer
      // than seven columns is skipped.
      if (n < 7) continue;
      sectors += bWrite ? f[6] : f[2];
      any = true;
    }
    if (ec && !any) return std::nullopt;
    return sectors * 512.0;  // the kernel counts 512-byte sectors whatever the device
  }

  std::optional<double> NetBytes(int nNic, bool bTx) const {
    // The number is an index into the names sorted at construction; beyond the list there is no
    // figure.
    if (nNic < 0 || static_cast<size_t>(nNic) >= interfaces.size()) return std::nullopt;
    return ParseNumber(ReadText(sources.sysRoot / "class" / "net" / interfaces[static_cast<size_t>(nNic)] /
                                "statistics" / (bTx ? "tx_bytes" : "rx_bytes"))
                           .value_or(""));
  }

  // The raw figure of a counter: a gauge's value, a rate's running total, a
  // process's processor seconds.
  std::optional<double> Raw(const Counter& c, Sample& smp) const {
    switch (c.map.source) {
      case Source::ProcElapsed: {
        auto start = smp.ProcStatField(22);
        auto up = smp.Uptime();
        if (!start || !up) return std::nullopt;
        // The start time is in clock ticks after boot: with 100 ticks per second, an uptime of 500
        // and a start at 48000 give 20 seconds. The lower bound keeps a small mismatch between the
        // two files from giving a negative age.
        return std::max(0.0, *up - *start / dTicksPerSecond);
      }
      case Source::ProcHandles: return CountHandles();
      case Source::ProcFaults: return Sum(smp.ProcStatField(10), smp.ProcStatField(12));
      case Source::ProcPrivate:
      case Source::ProcPrivPeak: {
        auto anon = smp.Status("RssAnon");
        if (!anon) return std::nullopt;
        // Swap counts as 0 when the status file has no such line, but without RssAnon there is no
        // figure at all.
        return *anon + smp.Status("VmSwap").value_or(0);
      }
      case Source::ProcCpu: {
        auto t = Sum(smp.ProcStatField(14), smp.ProcStatField(15));
        if (!t) return std::nullopt;
        return *t / dTicksPerSecond;
      }
      case Source::ProcUser:
      case Source::ProcKernel: {
        auto t = smp.ProcStatField(c.map.source == Source::ProcUser ? 14 : 15);
        if (!t) return std::nullopt;
        return *t / dTicksPerSecond;
      }
      case Source::ProcRead: return smp.Io("rchar");
      case Source::ProcWrite: return smp.Io("wchar");
      case Source::ProcThreads: return smp.Status("Threads");
      case Source::ProcVirtual: return smp.Status("VmSize");
      case Source::ProcVirtPeak: return smp.Status("VmPeak");
      case Source::ProcRss: return smp.Status("VmRSS");
      case Source::ProcRssPeak: return smp.Status("VmHWM");
      case Source::MemAvailable: return smp.MemInfo("MemAvailable");
      case Source::MemCommitted: return smp.MemInfo("Committed_AS");
      case Source::DiskRead: return DiskBytes(false);
      case Source::DiskWrite: return DiskBytes(true);
      case Source::NetRx: return NetBytes(c.map.instance, false);
      case Source::NetTx: return NetBytes(c.map.instance, true);
      case Source::CpuTotal:
      case Source::CpuN: break;  // two figures: see Update
    }
    return std::nullopt;
  }

  // Sets the value from the current reading and, for rates and percentages, the stored previous
  // one, then stores the current reading as the next baseline. Those kinds therefore need two good
  // readings in a row.
  void Update(Counter& c, Sample& smp, double dNow) const {
    if (!c.bReadable) return;
    if (c.map.kind == Kind::SysPercent) {
      auto j = smp.Cpu(c.map.source == Source::CpuTotal ? "cpu" : "cpu" + std::to_string(c.map.instance));
      if (!j) {
        c.dValue = kNaN;
        c.bHasPrev = false;
        return;
      }
      double dTotal = j->total - c.prevJiffies.total;
      // With busy going from 100 to 150 and the total from 400 to 600, the value is 50 / 200 x 100
      // = 25. An unchanged total would mean a division by zero and gives not-a-number.
      c.dValue = c.bHasPrev && dTotal > 0 ? (j->busy - c.prevJiffies.busy) / dTotal * 100.0 : kNaN;
      c.prevJiffies = *j;
      c.bHasPrev = true;
      return;
    }
    auto raw = Raw(c, smp);
    if (!raw) {
      c.dValue = kNaN;
      c.bHasPrev = false;
      return;
    }
    const double dt = dNow - c.dPrevTime;
    switch (c.map.kind) {
      case Kind::Gauge:
        c.dValue = *raw;
        if (c.map.source == Source::ProcPrivPeak) {
          // Readings of 100, 300 and 200 give 100, 300 and 300. A failed reading leaves dPeak as
          // it was, so the peak goes on from there.
          if (!std::isnan(c.dPeak) && c.dPeak > c.dValue) c.dValue = c.dPeak;
          c.dPeak = c.dValue;
        }
        break;
      case Kind::Rate:
        // A total growing from 1000 to 5000 in 2 seconds gives 2000 per second. Two samples at the
        // same clock value have no rate.
        c.dValue = c.bHasPrev && dt > 0 ? (*raw - c.dPrevRaw) / dt : kNaN;
        break;
      // Three processor seconds used within 2 seconds on 4 processors give 3 / 2 x 100 / 4 = 37.5.
      case Kind::ProcPercent:
        // Processor seconds per second can exceed 1 with several threads: no
        // cap at 100 before the division by the processor count.
        c.dValue = c.bHasPrev && dt > 0 ? (*raw - c.dPrevRaw) / dt * 100.0 / nProcessors : kNaN;
        break;
      case Kind::SysPercent:
        break;
    }
    c.dPrevRaw = *raw;
    c.dPrevTime = dNow;
    c.bHasPrev = true;
  }

  // Checks the file or directory only, not the figure: a file that lacks the wanted line still
  // passes, and the counter then reads not-a-number.
  bool SourceExists(const Counter& c) const {
    std::error_code ec;
    switch (c.map.source) {
      case Source::MemAvailable:
      case Source::MemCommitted: return fs::exists(sources.procRoot / "meminfo", ec);
      case Source::CpuTotal:
      case Source::CpuN: return fs::exists(sources.procRoot / "stat", ec);
      case Source::DiskRead:
      case Source::DiskWrite: return fs::is_directory(sources.sysRoot / "block", ec);
      case Source::NetRx:
      case Source::NetTx: return fs::is_directory(sources.sysRoot / "class" / "net", ec);
      case Source::ProcHandles: return fs::is_directory(ProcDir() / "fd", ec);
      case Source::ProcElapsed: return fs::exists(sources.procRoot / "uptime", ec);
      case Source::ProcRead:
      case Source::ProcWrite: return fs::exists(ProcDir() / "io", ec);
      default: return fs::exists(ProcDir() / "status", ec);
    }
  }
};

CPerfCounterCollector::CPerfCounterCollector() : CPerfCounterCollector(SPerfCounterSources{}) {}

CPerfCounterCollector::CPerfCounterCollector(SPerfCounterSources sources) : m_pState(std::make_unique<State>()) {
  State& s = *m_pState;
  s.sources = std::move(sources);
  long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks > 0) s.dTicksPerSecond = static_cast<double>(ticks);

  // The own process must be found, as its instance name must be on Windows.
  if (ParseProcStat(ReadText(s.ProcDir() / "stat").value_or("")).empty()) {
    throw CPerfCounterCollectorError(L"Could not retrieve a valid process identifier to be used with performance counters");
  }
  auto cpus = ParseCpuLines(ReadText(s.sources.procRoot / "stat").value_or(""));
  unsigned n = 0;
  for (const auto& [name, j] : cpus) {
    // The line "cpu" is the sum over the processors; only longer names such as "cpu0" stand for
    // one.
    if (name.size() > 3) ++n;
  }
  // Without processor lines the C++ library is asked; it may answer 0, and at least 1 is needed as
  // the divisor in Update.
  if (n == 0) n = std::max(1u, std::thread::hardware_concurrency());
  s.nProcessors = n;

  // Network interfaces in name order; the loopback is not a network interface.
  std::error_code ec;
  // With an error code, a missing directory leaves the list empty instead of throwing.
  for (const auto& e : fs::directory_iterator(s.sources.sysRoot / "class" / "net", ec)) {
    std::string name = e.path().filename().string();
    if (name != "lo") s.interfaces.push_back(name);
  }
  // Directory order is arbitrary, so sorting decides the numbers: eth0 and wlan0 become 0 and 1.
  // The list is not read again, so the numbers stay the same for the collector's life.
  std::sort(s.interfaces.begin(), s.interfaces.end());
}

CPerfCounterCollector::~CPerfCounterCollector() = default;

// Counters keep the order in which they were added, and that position is the index GetValue takes.
// A type added twice becomes two counters, each with its own baseline.
void CPerfCounterCollector::AddCounter(int nCounterType) {
  State& s = *m_pState;
  const SCounterType* pType = FindCounterType(nCounterType);
  if (pType == nullptr) {
    throw CPerfCounterCollectorError(L"Could not add performance counter: Performance counter type is unknown.");
  }
  State::Counter c{pType, MapType(nCounterType), true};
  // The I/O totals are read directly, with no existence check: not-a-number
  // when they cannot be read.
  if (nCounterType == 8 || nCounterType == 16) {
    // Both types are gauges, which need no earlier reading, so the baseline sample is left out
    // too.
    s.counters.push_back(c);
    return;
  }
  if (!s.SourceExists(c)) {
    throw CPerfCounterCollectorError(
        L"Could not add performance counter: Performance counter was not found on this system. (" + pType->sPath + L")");
  }
  // A processor or interface that the machine does not have is accepted and
  // stays not-a-number.
  if ((c.map.source == Source::CpuN && static_cast<unsigned>(c.map.instance) >= s.nProcessors) ||
      ((c.map.source == Source::NetRx || c.map.source == Source::NetTx) &&
       static_cast<size_t>(c.map.instance) >= s.interfaces.size())) {
    c.bReadable = false;
    s.counters.push_back(c);
    return;
  }
  // A first sample, so that the first Collect already gives rates.
  State::Sample smp{s, {}, {}, {}, {}, {}, {}};
  s.Update(c, smp, s.Now());
  // Hides the baseline reading: until the first Collect the value is not-a-number, while the
  // previous reading and the peak are kept.
  c.dValue = kNaN;
  s.counters.push_back(c);
}

void CPerfCounterCollector::Collect() {
  State& s = *m_pState;
  if (s.counters.empty()) throw CPerfCounterCollectorError(L"Please add counters before collecting data.");
  // One Sample and one time serve the whole pass, so that figures cached from the same file belong
  // to the same moment.
  State::Sample smp{s, {}, {}, {}, {}, {}, {}};
  const double dNow = s.Now();
  for (auto& c : s.counters) s.Update(c, smp, dNow);
}

bool CPerfCounterCollector::GetValue(size_t nIndex, CounterCollector::SCounterInfo& info, std::wstring& sValue) {
  const State& s = *m_pState;
  if (nIndex >= s.counters.size()) return false;
  const State::Counter& c = s.counters[nIndex];
  info.pwszDisplayName = c.pType->sDisplayName.c_str();
  info.pwszShortName = c.pType->sShortName.c_str();
  info.pwszUnit = c.pType->sUnit.c_str();
  std::wostringstream ss;
  if (std::isnan(c.dValue)) {
    // Printed plainly, as zero padding would put digits in front of the text.
    ss << c.dValue;
  } else {
    // The width is a minimum: with width 2, 7 becomes 07 and 100 is printed in full.
    ss << std::fixed << std::setprecision(c.pType->nPrecision) << std::setw(c.pType->nWidth) << std::setfill(L'0')
       << std::right << c.dValue;
  }
  sValue = ss.str();
  return true;
}

// Gives the unformatted value; an index out of range and a counter without a figure both give
// not-a-number.
double CPerfCounterCollector::GetLastValue(size_t nIndex) const {
  const State& s = *m_pState;
  return nIndex < s.counters.size() ? s.counters[nIndex].dValue : kNaN;
}

const std::vector<std::string>& CPerfCounterCollector::GetNetworkInterfaces() const { return m_pState->interfaces; }

unsigned CPerfCounterCollector::GetProcessorCount() const { return m_pState->nProcessors; }

}  // namespace VRK::PerfCounterCollector
