#pragma once

#include <string>

// One line on "quorvane.core" with the source name and the method as its
// location, for the MPEG-2, IMX and H.264 decoders.
enum class DecoderLogLevel { Error, Warning, Info };

void M2VLog(DecoderLogLevel level, const char* source, const char* method, const std::string& text);
