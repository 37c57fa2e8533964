#pragma once

// A destination's encoder settings and the configuration text its encoder
// plug-in is given: the profile's encoder configuration with the writer
// configuration merged in and the encoder schema namespace removed.

#include <cstdint>
#include <string>

namespace xmlpp {
class Document;
}

class CEncoderConfig {
 public:
  std::string libraryName;
  std::string secondName;
  std::string encoderConfig;
  std::string channelMatrix;
  std::string mixDownMatrix;
  std::int32_t option = -1;

  // writerConfig may be null (no writer configuration); on failure (logged)
  // the record is left as it was.
  static bool SetEncoderConfig(const char* writerConfig, const char* encoderConfigText, CEncoderConfig& record);
  static bool processXML(const xmlpp::Document& encoder, const char* writerConfig, CEncoderConfig& record);
};
