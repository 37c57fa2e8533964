#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One marker of a clip or timeline as the editing-system processors take it.
struct sVrkNLELocator {
  std::wstring comment;
  std::wstring guid;
  std::string colour;
  int32_t position = 0;
  std::wstring name;
  std::wstring date;
  std::wstring time;
};

// The markers of a clip or timeline, in the order they were added.
class CVrkNLELocators {
 public:
  void AddLocator(const std::wstring& comment, const std::wstring& guid, const std::string& colour,
                  int32_t position, const std::wstring& name, const std::wstring& date,
                  const std::wstring& time);
  std::vector<sVrkNLELocator> items;
};

// The target timeline the EDL processing hands to an editing-system processor.
struct sTimeLineInfo {
  std::string name = "Composition";
  CVrkNLELocators locators;
  int32_t start = 0;  // field of the day
  int32_t videoSystem = 3;
  int32_t audioChannelCount = 0;
  std::vector<std::string> trackNames;
  // Clip metadata XML of the target clip, for the editing system's clip record.
  std::string clipMetadataXml;
};

// The editing system's clip record of the timeline, built from the target
// clip's metadata XML (the NLE export's Avid record implements it).
class IAvidClipRecordBuilder {
 public:
  virtual ~IAvidClipRecordBuilder() = default;
  // 0 on success.
  virtual int BuildAmtInfos(const std::string& clipMetadataXml, sTimeLineInfo& timeline) = 0;
};
