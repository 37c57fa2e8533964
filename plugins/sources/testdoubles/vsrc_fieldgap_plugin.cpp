// A test double video plug-in: the SDI source, except that the frames named
// by "--missing_field=<n>[,<n>...]" in the open options (counted from the
// file's first frame) come without their second field: locking it gives no
// target, as for a field the file lacks; with "--read_failed" the source also
// says a read of its file failed. FieldGapLastOpenOptions answers the
// option text of the latest Open, for hosts' tests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <mutex>
#include <set>
#include <string>

#include "vrkdatareader/targets/VideoSource.h"
#include "plugins/sources/vsrc_sdi/SdiSource.h"

#define VSRC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_optionsMutex;
std::string g_lastOptions;

std::set<int64_t> MissingFrames(const char* options) {
  std::set<int64_t> frames;
  if (options == nullptr) return frames;
  const std::string text(options);
  const std::string word = "--missing_field=";
  const size_t at = text.find(word);
  if (at == std::string::npos) return frames;
  const char* p = text.c_str() + at + word.size();
  for (;;) {
    char* end = nullptr;
    const long long n = std::strtoll(p, &end, 10);
    if (end == p) break;
    frames.insert(n);
    if (*end != ',') break;
    p = end + 1;
  }
  return frames;
}

class CFieldGapSource : public CBufferizedVideoSdiDecoder {
 public:
  using CBufferizedVideoSdiDecoder::CBufferizedVideoSdiDecoder;

  bool Open(const char* path, const char* options) override {
    {
      std::lock_guard<std::mutex> g(g_optionsMutex);
      g_lastOptions = options != nullptr ? options : "";
    }
    if (!CBufferizedVideoSdiDecoder::Open(path, options)) return false;
    m_missing = MissingFrames(options);
    m_readFailed = options != nullptr && std::string(options).find("--read_failed") != std::string::npos;
    CTimeCode out;
    bool flag = false;
    m_first = GetTcIn(&m_start, &out, &flag) == 0 && m_start.IsValid() ? m_start.GetFieldCount() : 0;
    return true;
  }

  CVideoTarget* LockVideoTarget(const CTimeCode* tc, int waitMs) override {
    if (tc != nullptr && tc->IsValid()) {
      const int64_t field = static_cast<int64_t>(tc->GetFieldCount()) - m_first;
      const int64_t perFrame = std::max(1, tc->GetFieldsPerFrame());
      if (field % perFrame == perFrame - 1 && m_missing.count(field / perFrame) != 0) return nullptr;
    }
    return CBufferizedVideoSdiDecoder::LockVideoTarget(tc, waitMs);
  }

 private:
  std::set<int64_t> m_missing;
  CTimeCode m_start;
  int64_t m_first = 0;
};

}  // namespace

VSRC_EXPORT uint32_t GetCodecVersion() { return kSourceCodecVersion; }

VSRC_EXPORT const char* GetCodecVersionString(char* buffer, unsigned size) {
  return CopySourceCodecVersionString(buffer, size);
}

VSRC_EXPORT const char* FieldGapLastOpenOptions() {
  static std::string copy;
  std::lock_guard<std::mutex> g(g_optionsMutex);
  copy = g_lastOptions;
  return copy.c_str();
}

VSRC_EXPORT IVideoSource* CreateVideoSource(const char*, const char* creationText) {
  return new (std::nothrow) CFieldGapSource(creationText != nullptr ? creationText : "");
}
