#pragma once

#include <cstdint>

namespace VRK::CounterLogger {

// A CounterLoggerCallback that logs each line at INFO, without its final
// line feed, to the log4cxx logger whose address is nUser (a
// log4cxx::Logger*, which the logger hierarchy keeps alive). The main
// program gives it the logger "quorvane.monitoring".
void LogLineToLogger(std::uintptr_t nUser, const wchar_t* pwszLine);

}  // namespace VRK::CounterLogger
