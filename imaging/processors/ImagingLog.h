#pragma once

#include <string>

enum class LogLevel { Error, Warning };

// Writes one line on "quorvane.core" with its source location (the source
// name without extension, the function and the line).
void ImagingLog(LogLevel level, const char* pszFile, const char* pszFunction, int nLine,
                const std::string& sText);
