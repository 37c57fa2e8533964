/*
 * Turns printf-style messages into log4cxx events. The printers found by name format into a fixed
 * buffer and call Log with their level; Log then picks the logger level or demotes the message to
 * trace. The clock, the logger and the time of the last undemoted message sit in one shared state,
 * the first two under a mutex and the rest in atomics.
 */
#include "vrktranscoder/encoder/streams/MainConceptLogger.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <log4cxx/level.h>

namespace VrkEncoder {

namespace {

int64_t WallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct LogState {
  std::mutex mutex;  // guards the clock and the logger, not the hot path
  std::function<int64_t()> clock = &WallSeconds;
  log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.MainConcept.");
  std::atomic<bool> started{false};
  std::atomic<int64_t> lastLogged{0};
};

LogState& State() {
  // A function-local static is built on first use, under the language's own locking, so logging
  // works even during other static initialisation.
  static LogState state;
  return state;
}

int64_t Now() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The clock runs with the mutex held, so a clock set through SetClock must not log or call back
  // into this class: the mutex is not recursive.
  return s.clock();
}

void Vlog(int level, const char* format, va_list args) {
  char text[1024];
  std::vsnprintf(text, 1022, format, args);  // at most 1021 characters
  MainConceptLogger::Log(text, level);
}

void Discard(const char*, ...) {}

const log4cxx::spi::LocationInfo kWhere("MainConceptLogger.cpp", "MainConceptLogger.cpp", "MainConceptLogger::Log", 0);

}  // namespace

void KitErrorPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vlog(4, format, args);
  va_end(args);
}

void KitWarningPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vlog(3, format, args);
  va_end(args);
}

void KitInfoPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Vlog(2, format, args);
  va_end(args);
}

void MainConceptLogger::SetLoggerSuffix(const std::string& suffix) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.logger = log4cxx::Logger::getLogger("vrkedit.MainConcept." + suffix);
}

log4cxx::LoggerPtr MainConceptLogger::Logger() {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Returns a counted pointer copied under the lock, so a message in progress keeps its logger
  // while the suffix changes.
  return s.logger;
}

void* MainConceptLogger::GetKitResource(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<void*>(&KitErrorPrintf);
  if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<void*>(&KitWarningPrintf);
  if (std::strcmp(name, "inf_printf") == 0 || std::strcmp(name, "prg_printf") == 0)
    return reinterpret_cast<void*>(&KitInfoPrintf);
  if (std::strcmp(name, "dbg_printf") == 0) return reinterpret_cast<void*>(&Discard);
  return nullptr;
}

void MainConceptLogger::SetClock(std::function<int64_t()> secondsNow) {
  LogState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // An empty function brings the wall clock back.
  s.clock = secondsNow ? std::move(secondsNow) : std::function<int64_t()>(&WallSeconds);
  s.started = false;
}

void MainConceptLogger::Log(const char* text, int level) {
  LogState& s = State();
  const int64_t now = Now();
  // The first message places the last one 10 s back, outside the 9 s window, so an initial
  // underflow is not demoted. The exchange lets just one thread do this.
  if (!s.started.exchange(true)) s.lastLogged = now - 10;
  if (!text) return;
  const log4cxx::LoggerPtr logger = Logger();
  // With the last message logged at 100, an underflow at 109 is demoted and one at 110 is not.
  // Demoted messages return before lastLogged is updated, so a steady run of underflows still
  // surfaces every 10 s.
  const bool demoted = std::strstr(text, "Flush") || (std::strstr(text, "underflow") && now - s.lastLogged <= 9);
  if (demoted) {
    if (logger->isTraceEnabled()) {
      char copy[1024];
      std::snprintf(copy, sizeof copy, "%s", text);
      logger->forcedLog(log4cxx::Level::getTrace(), copy, kWhere);
    }
    return;
  }
  s.lastLogged = now;
  log4cxx::LevelPtr at;
  switch (level) {
    case 1: at = log4cxx::Level::getDebug(); break;
    case 2: at = log4cxx::Level::getInfo(); break;
    case 3: at = log4cxx::Level::getWarn(); break;
    case 4: at = log4cxx::Level::getError(); break;
    default: return;
  }
  // forcedLog does no level check of its own, hence the test before it.
  if (logger->isEnabledFor(at)) logger->forcedLog(at, text, kWhere);
}

}  // namespace VrkEncoder
