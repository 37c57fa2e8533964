#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

class VrkMXFInfoEx;
namespace MSXMLWrapper2 {
class CXml;
}  // namespace MSXMLWrapper2

// One marker of a clip or timeline. Colours are 0x00BBGGRR; positions count
// frames, or fields in the video systems 6 to 8.
struct _sLocatorItem {
  std::wstring wsUser = L"Vrk";
  std::wstring wsComment;
  std::wstring wsDetails;  // rating, keywords, participants and user fields
  std::wstring wsGuid;     // the log the marker came from
  std::wstring wsTime;
  std::wstring wsDate;
  uint32_t dwColor = 255;
  uint32_t dwPosition = 0;
};

// What a marker without details reads of a log: its time code, description
// and GUID.
struct sLogMark {
  std::string tc;
  std::string description;
  std::string guid;
};

// The markers of a clip or timeline, ordered by position; of equal
// positions the one added last comes first.
class CVrkNLELocators {
 public:
  void ClearLocators() { m_items.clear(); }
  std::list<_sLocatorItem>* GetLocatorsList() { return &m_items; }
  const std::list<_sLocatorItem>* GetLocatorsList() const { return &m_items; }
  int CountLocators() const { return static_cast<int>(m_items.size()); }
  // 0.
  int AddLocator(const _sLocatorItem& item);
  int AddLocator(_sLocatorItem&& item);
  // An item with an empty user; `colour` "#RRGGBB" (else red). 0.
  int AddLocator(const std::wstring& comment, const std::wstring& guid, const std::string& colour,
                 uint32_t position, const std::wstring& details, const std::wstring& date,
                 const std::wstring& time);
  int AddLocator(std::wstring&& comment, std::wstring&& guid, const std::string& colour, uint32_t position,
                 std::wstring&& details, std::wstring&& date, std::wstring&& time);
  // Moves every position by the offset (unsigned arithmetic, no re-sorting). 0.
  int OffsetLocators(int offset);
  // One marker per log of the clip's other-clip-information document that
  // falls inside the clip's timecode window.
  void AddLocatorsFromMXFInfoEx(const VrkMXFInfoEx* info);
  // The same from that document parsed by the caller. Without details only
  // the position, comment and GUID of each marker are read (the rest keeps
  // the values of AddLocator's empty texts and colour).
  void AddLocatorsFromOtherClipInfos(const VrkMXFInfoEx& info, MSXMLWrapper2::CXml& document, bool withDetails = true);
  // The markers without details of those logs (in document order), read by
  // the caller.
  void AddLocatorsFromLogMarks(const VrkMXFInfoEx& info, const std::vector<sLogMark>& logs);
  // One marker per log of a logs document ("/Logs/Log") with a location.
  void AddLocatorsFromXML(const std::string& xml);

 private:
  static _sLocatorItem MakeItem(std::wstring&& comment, std::wstring&& guid, const std::string& colour,
                                uint32_t position, std::wstring&& details, std::wstring&& date, std::wstring&& time);

  // Appends markers made for an empty list (the latest first), sorted by
  // position; the latest stays first among equal positions.
  void AddBatch(std::list<_sLocatorItem>&& batch);

  std::list<_sLocatorItem> m_items;
};

// The target timeline the EDL processing hands to an editing-system processor.
struct sTimeLineInfo {
  std::string name = "Composition";
  CVrkNLELocators locators;
  int32_t start = 0;  // field of the day
  int32_t videoSystem = 3;
  int32_t audioChannelCount = 0;
  std::vector<std::string> trackNames;
  // Comments (name, value) and keywords (UTF-8, twelve bytes each are kept)
  // that the editing system shows for the timeline.
  std::vector<std::pair<std::wstring, std::wstring>> comments;
  std::vector<std::string> keywords;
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
