/*
 * Holds the library's process-wide parts: the load flag, result names, the text form of
 * identifiers and the test hooks. A hooked operation asks HookResult first, which tells the
 * observer about the call and returns an armed failure when its turn has come. One mutex guards
 * both the load flag and the table of failures, while the observer is a separate atomic so that it
 * can be called without the lock.
 */
#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/aaf/Aaf.h"

namespace aaf {
namespace {

struct NamedResult {
  Result code;
  const char* name;
};

// Every result this library returns, and the ones its callers name.
constexpr NamedResult kResultNames[] = {
    {res::kNotImplemented, "AAFRESULT_NOT_IMPLEMENTED"},
    {res::kSuccess, "AAFRESULT_SUCCESS"},
    {res::kNoMemory, "AAFRESULT_NOMEMORY"},
    {res::kAlreadyInitialized, "AAFRESULT_ALREADY_INITIALIZED"},
    {res::kNotInitialized, "AAFRESULT_NOT_INITIALIZED"},
    {res::kNotOpen, "AAFRESULT_NOT_OPEN"},
    {res::kAlreadyOpen, "AAFRESULT_ALREADY_OPEN"},
    {res::kFileExists, "AAFRESULT_FILE_EXISTS"},
    {res::kNotAafFile, "AAFRESULT_NOT_AAF_FILE"},
    {res::kBadSize, "AAFRESULT_BAD_SIZE"},
    {res::kObjectNotFound, "AAFRESULT_OBJECT_NOT_FOUND"},
    {res::kNoMoreObjects, "AAFRESULT_NO_MORE_OBJECTS"},
    {res::kDuplicateMobId, "AAFRESULT_DUPLICATE_MOBID"},
    {res::kPropNotPresent, "AAFRESULT_PROP_NOT_PRESENT"},
    {res::kNullParam, "AAFRESULT_NULL_PARAM"},
    {res::kInvalidObject, "AAFRESULT_INVALID_OBJ"},
    {res::kResultNotRecognized, "AAFRESULT_RESULT_NOT_RECOGNIZED"},
};

// `remaining` counts the calls left, including the one that is to fail.
struct Failure {
  int remaining;
  Result result;
};
std::mutex g_hookMutex;
std::map<std::string, Failure> g_failures;
std::atomic<CallObserver> g_observer{nullptr};

// Guarded by g_hookMutex.
bool g_loaded = false;

}  // namespace

Result Load(const char* libraryName) {
  // Must come before the lock below: HookResult takes the same mutex, which is not recursive.
  // Success is 0, so only a failure returns here.
  if (Result r = HookResult("Load")) return r;
  if (!libraryName || !*libraryName) return res::kNullParam;
  std::lock_guard lock(g_hookMutex);
  if (g_loaded) return res::kAlreadyInitialized;
  g_loaded = true;
  return res::kSuccess;
}

// Loads are not counted: one Unload clears the flag however often Load was called.
Result Unload() {
  std::lock_guard lock(g_hookMutex);
  if (!g_loaded) return res::kNotInitialized;
  g_loaded = false;
  return res::kSuccess;
}

bool CanUnloadNow() { return true; }

Result GetPluginManager(Ptr<PluginManager>& manager) {
  // An armed failure returns before the assignment, so `manager` is not touched.
  if (Result r = HookResult("GetPluginManager")) return r;
  manager = Ptr<PluginManager>(std::make_shared<PluginManager>());
  return res::kSuccess;
}

// The names are string literals, so the returned view stays valid.
std::string_view ResultName(Result result) {
  for (const auto& e : kResultNames)
    if (e.code == result) return e.name;
  return {};
}

std::string ToString(const Auid& id) {
  // The text takes 38 characters (32 digits, 4 hyphens, 2 braces) plus the terminator.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.data1, id.data2, id.data3,
                id.data4[0], id.data4[1], id.data4[2], id.data4[3], id.data4[4], id.data4[5], id.data4[6],
                id.data4[7]);
  return buf;
}

// `out` is written only after the whole text has been checked, so a failed parse leaves it
// unchanged.
bool ParseAuid(std::string_view text, Auid& out) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  // Reads n digits of either case; the longest group, 12 digits, needs 48 bits and fits `v`.
  auto hex = [&](size_t pos, size_t n, uint64_t& v) {
    v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      char c = text[i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<uint64_t>(d);
    }
    return true;
  };
  if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return false;
  uint64_t a, b, c, d, e;
  if (!hex(1, 8, a) || !hex(10, 4, b) || !hex(15, 4, c) || !hex(20, 4, d) || !hex(25, 12, e)) return false;
  out.data1 = static_cast<uint32_t>(a);
  out.data2 = static_cast<uint16_t>(b);
  out.data3 = static_cast<uint16_t>(c);
  // data4 keeps the order of the text: "060E" gives the bytes 06 and 0E. The last group follows
  // from its top byte down, with shifts from 40 to 0.
  out.data4[0] = static_cast<uint8_t>(d >> 8);
  out.data4[1] = static_cast<uint8_t>(d);
  for (int i = 0; i < 6; ++i) out.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
  return true;
}

Auid FileKindAaf512() {
  Auid a;
  ParseAuid("{42464141-000D-4D4F-060E-2B34010101FF}", a);
  return a;
}

void FailNthCall(const std::string& op, int n, Result result) {
  std::lock_guard lock(g_hookMutex);
  // Arming an operation again replaces its earlier failure and restarts the count.
  g_failures[op] = Failure{n, result};
}

void ClearFailures() {
  std::lock_guard lock(g_hookMutex);
  g_failures.clear();
}

void SetCallObserver(CallObserver observer) { g_observer.store(observer); }

Result HookResult(const std::string& op) {
  // The pointer is loaded once, so a concurrent SetCallObserver cannot clear it between the test
  // and the call.
  if (CallObserver observer = g_observer.load()) observer(op);
  std::lock_guard lock(g_hookMutex);
  auto it = g_failures.find(op);
  if (it == g_failures.end()) return res::kSuccess;
  // With n = 2 the first call lowers the count to 1 and succeeds; the second reaches 0, fails and
  // erases the entry, so the third succeeds again.
  if (--it->second.remaining > 0) return res::kSuccess;
  Result r = it->second.result;
  g_failures.erase(it);
  return r;
}

}  // namespace aaf
