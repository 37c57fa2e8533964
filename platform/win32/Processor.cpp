#include "platform/win32/Processor.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sched.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qvn::platform {

unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<unsigned>(n) : 1u;
}

uint32_t ParseCpuMHz(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view key = line.substr(0, colon);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key != "cpu MHz") continue;
    const std::string value(line.substr(colon + 1));
    char* stop = nullptr;
    const double mhz = std::strtod(value.c_str(), &stop);
    if (stop == value.c_str() || !std::isfinite(mhz) || mhz < 0.5 || mhz > 4.0e9) return 0;
    return static_cast<uint32_t>(std::lround(mhz));
  }
  return 0;
}

uint32_t ProcessorMHz() {
  std::ifstream in("/proc/cpuinfo");
  if (!in) return 0;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseCpuMHz(text);
}

CpuidLeaf1 ReadCpuidLeaf1() {
  CpuidLeaf1 out;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    out.signature = eax;
    out.features = edx;
    out.ecxFeatures = ecx;
    out.ebx = ebx;
  }
#endif
  return out;
}

}  // namespace qvn::platform
