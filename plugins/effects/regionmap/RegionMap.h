#pragma once

// Region maps: a rectangle on a reference canvas per key time, keyed by
// milliseconds (CMMERegionMap, element "regionmap") or by a timecode field
// count (CMMERegionMap2, "regionmap2"), with their lists ("regions",
// "regions2"). A time outside the keys throws out_of_bound_exception.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace MSXMLWrapper {
class CXmlNode;
}

namespace MMERegionMapMaker {
class out_of_bound_exception : public std::exception {
 public:
  const char* what() const noexcept override { return "Out of Bound"; }
};
}  // namespace MMERegionMapMaker

struct CMMERegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;

  CMMERegion() = default;
  CMMERegion(int32_t x_, int32_t y_, int32_t w_, int32_t h_) : x(x_), y(y_), w(w_), h(h_) {}
  static CMMERegion FromRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return {left, top, right - left, bottom - top};
  }
  void Clear() { *this = CMMERegion(); }
  int32_t CenterX() const { return x + w / 2; }
  int32_t CenterY() const { return y + h / 2; }
  bool operator==(const CMMERegion&) const = default;
};

// A span of a region on the picture: [size x pos / canvas, + size x len /
// canvas), clipped to [0, size). A canvas of 0 or less gives nothing.
struct CPictureSpan {
  int first = 0;
  int count = 0;
};
CPictureSpan ScaleToPicture(int32_t pos, int32_t len, int size, int32_t canvas);

// The text of config XML `configText` (ending in "</config>") with the root
// elements of `parts` appended, each only when it loads as XML.
std::string AppendToConfig(const std::string& configText, std::initializer_list<std::string> parts);

// The track over keys of type Key; Traits give the element name, the key
// attribute and the time rules.
template <class Traits>
class TMMERegionMap {
 public:
  using Key = typename Traits::Key;
  static constexpr const char* kElement = Traits::kElement;

  TMMERegionMap(int32_t sys = 3, int32_t rgntype = 0, int32_t canvwidth = 1920, int32_t canvheight = 1080)
      : m_nSys(sys), m_nRgnType(rgntype), m_nCanvWidth(canvwidth), m_nCanvHeight(canvheight) {}
  virtual ~TMMERegionMap() = default;
  TMMERegionMap(const TMMERegionMap&) = default;
  TMMERegionMap& operator=(const TMMERegionMap&) = default;

  CMMERegion GetRegionAt(Key t) const;
  // Clears the keys, sys 3, rgntype 0 (the canvas stays), then the first
  // element of the map's name in the text; throws for text that does not
  // parse.
  void ReadFromXML(const char* xml);
  // Throws when the node is not the map's element; adds its keys.
  void ReadFromXMLNode(const MSXMLWrapper::CXmlNode& node);
  std::string SaveToXML() const;

  size_t GetKeyCount() const { return m_Keys.size(); }
  void Clear() { m_Keys.clear(); }
  void SetKey(Key t, const CMMERegion& region) { m_Keys[t] = region; }
  int32_t GetSys() const { return m_nSys; }
  void SetSys(int32_t sys) { m_nSys = sys; }
  int32_t GetRgnType() const { return m_nRgnType; }
  void SetRgnType(int32_t type) { m_nRgnType = type; }
  void SetCanvasSize(int32_t width, int32_t height) {
    m_nCanvWidth = width;
    m_nCanvHeight = height;
  }
  int32_t GetCanvWidth() const { return m_nCanvWidth; }
  int32_t GetCanvHeight() const { return m_nCanvHeight; }

 private:
  std::map<Key, CMMERegion> m_Keys;
  int32_t m_nSys;
  int32_t m_nRgnType;
  int32_t m_nCanvWidth;
  int32_t m_nCanvHeight;
};

template <class Map, const char* ListName>
class TMMERegionMapList {
 public:
  virtual ~TMMERegionMapList() = default;
  // Empties the list and appends one map per element of the maps' name
  // anywhere in the text, in document order.
  void ReadFromXML(const char* xml);
  std::string SaveToXML() const;

  void clear() { m_Maps.clear(); }
  size_t size() const { return m_Maps.size(); }
  bool empty() const { return m_Maps.empty(); }
  void push_back(const Map& map) { m_Maps.push_back(map); }
  typename std::vector<Map>::const_iterator begin() const { return m_Maps.begin(); }
  typename std::vector<Map>::const_iterator end() const { return m_Maps.end(); }
  const Map& operator[](size_t i) const { return m_Maps[i]; }
  bool operator==(const TMMERegionMapList& other) const { return SaveToXML() == other.SaveToXML(); }

 private:
  std::vector<Map> m_Maps;
};

struct CMsKeys {
  using Key = double;
  static constexpr const char* kElement = "regionmap";
};
struct CFieldKeys {
  using Key = uint32_t;
  static constexpr const char* kElement = "regionmap2";
};

inline constexpr char kRegionsElement[] = "regions";
inline constexpr char kRegions2Element[] = "regions2";

using CMMERegionMap = TMMERegionMap<CMsKeys>;
using CMMERegionMap2 = TMMERegionMap<CFieldKeys>;
using CMMERegionMapList = TMMERegionMapList<CMMERegionMap, kRegionsElement>;
using CMMERegionMap2List = TMMERegionMapList<CMMERegionMap2, kRegions2Element>;

extern template class TMMERegionMap<CMsKeys>;
extern template class TMMERegionMap<CFieldKeys>;
extern template class TMMERegionMapList<CMMERegionMap, kRegionsElement>;
extern template class TMMERegionMapList<CMMERegionMap2, kRegions2Element>;
