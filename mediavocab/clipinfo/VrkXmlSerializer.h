#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "toolbox/xmlpp/xmlpp.h"

class VrkMXFInfoEx;

// Writes a clip information record as a clip metadata document
// ("Vrk_Metadatas"). Reads the record, never changes it.
class CVrkXmlSerializer {
 public:
  // Seconds since 1970 UTC.
  using Clock = std::function<int64_t()>;
  // The system clock.
  static int64_t Now();

  // Makes the asset GUID of a block that has none.
  using IdMaker = std::function<std::string()>;

  // An empty device name makes the record's own count; item mode -1 keeps
  // the block's mode or derives it from the codec. "Tarro_Backup_Time" is
  // read from the clock given, the system clock when it is empty; a block
  // without an asset GUID gets one from `makeId`, a new UUID when it is
  // empty.
  static std::unique_ptr<xmlpp::Document> Serialize(const VrkMXFInfoEx& info, const std::string& sDevice,
                                                    int nItemMode, const Clock& clock = {},
                                                    const IdMaker& makeId = {});
  static std::unique_ptr<xmlpp::Document> SerializeClipMetadata(int nItemMode, const std::string& sDevice,
                                                                const VrkMXFInfoEx& info) {
    return Serialize(info, sDevice, nItemMode);
  }

  // OUT point, clip reference/OUT/duration and OUT limit of an existing
  // document; nothing without a clip or without the parent element.
  static void WriteMediaOutTags(const VrkMXFInfoEx& info, xmlpp::Document& doc);
  static void WriteClipRefOutTags(const VrkMXFInfoEx& info, xmlpp::Document& doc);
  static void WriteLimitOutTag(xmlpp::Document& doc, const VrkMXFInfoEx& info);

  static void WriteAudioCodecTags(xmlpp::Element* pParent, int32_t nAudioCodec);
  static void WriteAudioChannelTags(xmlpp::Element* pParent, const VrkMXFInfoEx& info);
  static int32_t GetClipAudioCodec(const VrkMXFInfoEx& info);

  static const char* TcSystemToString(int32_t n);
  static const char* VideoStdToString(int32_t nStandard);
  static const char* VideoSystemToString(int32_t n);
  static const char* AspectRatioToString(int32_t n);

  // Formatted text of a document, starting with the version-only declaration.
  static std::string ToText(const xmlpp::Document& doc);
  // Timecode text of a field count in a timecode system; "invalid" without one.
  static std::string TcText(uint32_t nFields, int32_t nTcSystem);
};
