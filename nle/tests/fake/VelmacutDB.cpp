// A stand-in for the editing suite's database library: scripted results and
// a call log (also appended to the file $VELMACUTDB_FAKE_LOG, else to
// "VelmacutDB.calls" of the data root $QUORVANE_ROOT). The
// password reaches no log; the last one given is kept for the tests.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <sstream>
#include <string>

namespace {

std::mutex g_lock;
std::deque<std::string> g_script;  // "ok" or "fail", one per call
std::string g_log;
std::string g_password;
int g_nextId = 100;

const char* ActionName(int action) {
  switch (action) {
    case 0: return "Insert";
    case 1: return "Update";
    case 2: return "Delete";
    case 3: return "InsertAndUpdate";
    default: return "Unknown";
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int ComputeMediaEx(int action, const char* media, const char* xml,
                                                          int databaseId, const char* dsn, const char* user,
                                                          const char* password, char* error, int errorSize) {
  std::lock_guard lock(g_lock);
  std::ostringstream line;
  line << "ComputeMediaEx " << ActionName(action) << " media=" << (media ? media : "") << " xml=" << (xml ? xml : "")
       << " id=" << databaseId << " dsn=" << (dsn ? dsn : "") << " user=" << (user ? user : "") << "\n";
  g_log += line.str();
  g_password = password ? password : "";
  std::string file = std::getenv("VELMACUTDB_FAKE_LOG") != nullptr ? std::getenv("VELMACUTDB_FAKE_LOG") : "";
  if (file.empty() && std::getenv("QUORVANE_ROOT") != nullptr)
    file = std::string(std::getenv("QUORVANE_ROOT")) + "/VelmacutDB.calls";
  if (!file.empty()) {
    if (FILE* out = std::fopen(file.c_str(), "a")) {
      std::fputs(line.str().c_str(), out);
      std::fclose(out);
    }
  }
  std::string outcome = "ok";
  if (!g_script.empty()) {
    outcome = g_script.front();
    g_script.pop_front();
  }
  if (outcome == "fail") {
    if (error != nullptr && errorSize > 0) std::snprintf(error, static_cast<std::size_t>(errorSize), "scripted failure");
    return -3;
  }
  return databaseId > 0 ? databaseId : g_nextId++;
}

// Results of the next calls, comma-separated ("ok", "fail"); the calls after
// them succeed.
__attribute__((visibility("default"))) void VelmacutDbFakeScript(const char* script) {
  std::lock_guard lock(g_lock);
  g_script.clear();
  std::stringstream in(script ? script : "");
  for (std::string item; std::getline(in, item, ',');) g_script.push_back(item);
}

__attribute__((visibility("default"))) const char* VelmacutDbFakeLog() {
  std::lock_guard lock(g_lock);
  static std::string copy;
  copy = g_log;
  return copy.c_str();
}

__attribute__((visibility("default"))) const char* VelmacutDbFakeLastPassword() {
  std::lock_guard lock(g_lock);
  static std::string copy;
  copy = g_password;
  return copy.c_str();
}

__attribute__((visibility("default"))) void VelmacutDbFakeReset() {
  std::lock_guard lock(g_lock);
  g_script.clear();
  g_log.clear();
  g_password.clear();
  g_nextId = 100;
}
}
