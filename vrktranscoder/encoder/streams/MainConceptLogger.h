#pragma once

// Routes the codec kit's printf-style messages to the plug-in's kit logger
// ("vrkedit.MainConcept." + the plug-in's suffix).

#include <cstdint>
#include <functional>
#include <string>

#include <log4cxx/logger.h>

namespace VrkEncoder {

class MainConceptLogger {
 public:
  // Names the kit logger of this plug-in; until then the suffix is empty.
  static void SetLoggerSuffix(const std::string& suffix);
  static log4cxx::LoggerPtr Logger();

  // The resource lookup handed to every kit object: "err_printf",
  // "wrn_printf", "inf_printf"/"prg_printf" and "dbg_printf" (which
  // discards); null for anything else, "malloc" and "free" included.
  static void* GetKitResource(const char* name);

  // Level 1 DEBUG, 2 INFO, 3 WARN, 4 ERROR; other levels are dropped. A
  // message with "Flush", or with "underflow" within 9 s of the last message
  // logged at its own level, goes to TRACE instead.
  static void Log(const char* text, int level);

  // Whole seconds of the wall clock; tests put their own clock in. Setting
  // it starts the demotion window afresh.
  static void SetClock(std::function<int64_t()> secondsNow);
};

// The printers GetKitResource hands out: at most 1021 characters each.
void KitErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KitWarningPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void KitInfoPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace VrkEncoder
