/*
 * Turns XML region tracks into rectangles at a given time and writes them back. ReadFromXML finds
 * the elements and leaves each to ReadFromXMLNode, which fills the ordered key map that
 * GetRegionAt interpolates in and SaveToXML walks. The key type picks the time arithmetic at
 * compile time: floating-point milliseconds or whole field counts. The lists run the same map code
 * once per element; ScaleToPicture and AppendToConfig stand apart from the maps.
 */
#include "plugins/effects/regionmap/RegionMap.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

constexpr double kEpsilonMs = 0.0001;

// One timecode unit of the map's video system, in milliseconds.
double UnitMs(int32_t sys) {
  switch (sys) {
    case 1:
      return 1000.0 * 1001.0 / 24000.0;
    case 2:
      return 1000.0 / 24.0;
    case 4:
    case 5:
      return 1000.0 * 1001.0 / 30000.0;
    case 6:
      return 20.0;
    case 7:
    case 8:
      return 1000.0 * 1001.0 / 60000.0;
    default:
      return 40.0;
  }
}

// One timecode unit in field counts.
int64_t UnitFields(int32_t sys) { return sys >= 6 && sys <= 8 ? 1 : 2; }

std::string Text(const char* format, auto value) {
  // The longest finite double under %.12f takes 323 characters (sign, 309 digits, point, 12
  // decimals), so 400 never truncates a key.
  char text[400];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

CPictureSpan ScaleToPicture(int32_t pos, int32_t len, int size, int32_t canvas) {
  if (canvas <= 0 || size <= 0) return {};
  const int64_t first = static_cast<int64_t>(size) * pos / canvas;
  // Position and length are divided separately, so a span keeps its width wherever it starts. Size
  // 720, canvas 1920, pos -192, len 480: first is -72, end is 108, and clipping leaves {0, 108}.
  const int64_t end = first + static_cast<int64_t>(size) * len / canvas;
  const int64_t a = std::clamp<int64_t>(first, 0, size);
  // The lower bound a keeps the count at 0 for a negative length or a span wholly outside the
  // picture.
  const int64_t b = std::clamp<int64_t>(end, a, size);
  return {static_cast<int>(a), static_cast<int>(b - a)};
}

std::string AppendToConfig(const std::string& configText, std::initializer_list<std::string> parts) {
  static const std::string kEnd = "</config>";
  std::string body = configText;
  // The match is exact: even a line break after the closing tag sends the text back unchanged,
  // without the parts.
  if (body.size() >= kEnd.size() && body.compare(body.size() - kEnd.size(), kEnd.size(), kEnd) == 0) {
    body.resize(body.size() - kEnd.size());
  } else if (body.size() >= 2 && body.compare(body.size() - 2, 2, "/>") == 0) {
    body.resize(body.size() - 2);
    body += ">";
  } else {
    return configText;
  }
  for (const std::string& part : parts) {
    MSXMLWrapper::CXml check;
    if (check.LoadXml(part.c_str())) body += check.GetRootNode()->GetXml();
  }
  return body + kEnd;
}

// Finds the key at or before t and its successor, then moves each field from the one towards the
// other in proportion. The last key has no successor and holds its own value for one unit; before
// the first key and after that unit the call throws. Where a segment ends depends on the key type.
// Milliseconds stay in it until almost one unit past the successor, so with keys 0 and 1000 and a
// 40 ms unit, x from 0 to 100 is 96 at 1000. Field counts switch at the successor itself.
template <class Traits>
CMMERegion TMMERegionMap<Traits>::GetRegionAt(Key t) const {
  if (m_Keys.empty()) throw MMERegionMapMaker::out_of_bound_exception();
  auto it = m_Keys.begin();
  auto next = std::next(it);
  if constexpr (std::is_floating_point_v<Key>) {
    const double unit = UnitMs(m_nSys);
    while (next != m_Keys.end() && t > next->first + unit - kEpsilonMs) it = next++;
    if (next == m_Keys.end()) {
      if (it->first <= t && t < it->first + unit) return it->second;
      throw MMERegionMapMaker::out_of_bound_exception();
    }
    if (t < it->first) throw MMERegionMapMaker::out_of_bound_exception();
    const double span = next->first - it->first + unit - kEpsilonMs;
    auto field = [&](int32_t a, int32_t b) {
      // Unsigned subtraction wraps where a signed one would overflow.
      const auto d = static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a));
      return static_cast<int32_t>(a + std::trunc(static_cast<double>(d) * (t - it->first) / span));
    };
    const CMMERegion& a = it->second;
    const CMMERegion& b = next->second;
    return {field(a.x, b.x), field(a.y, b.y), field(a.w, b.w), field(a.h, b.h)};
  } else {
    const int64_t unit = UnitFields(m_nSys);
    while (next != m_Keys.end() && t >= next->first) it = next++;
    if (next == m_Keys.end()) {
      if (it->first <= t && static_cast<int64_t>(t) < static_cast<int64_t>(it->first) + unit) return it->second;
      throw MMERegionMapMaker::out_of_bound_exception();
    }
    if (t < it->first) throw MMERegionMapMaker::out_of_bound_exception();
    // The divisor includes the unit although t stays below next->first here: keys 100 and 110 with
    // a 2-field unit give 12, so at 105 a move from 0 to 100 has reached 100 x 5 / 12 = 41.
    const int64_t span = static_cast<int64_t>(next->first) - it->first + unit;
    const int64_t along = static_cast<int64_t>(t) - it->first;
    auto field = [&](int32_t a, int32_t b) {
      return static_cast<int32_t>(a + (static_cast<int64_t>(b) - a) * along / span);
    };
    const CMMERegion& a = it->second;
    const CMMERegion& b = next->second;
    return {field(a.x, b.x), field(a.y, b.y), field(a.w, b.w), field(a.h, b.h)};
  }
}

template <class Traits>
void TMMERegionMap<Traits>::ReadFromXML(const char* xml) {
  // Reset before parsing, so a text that fails to load leaves an empty map, not the old keys.
  m_Keys.clear();
  m_nSys = 3;
  m_nRgnType = 0;
  MSXMLWrapper::CXml doc;
  if (!doc.LoadXml(xml != nullptr ? xml : ""))
    throw std::runtime_error("CMMERegionMap::ReadFromXML - No valid config_string " + doc.GetLastError());
  const std::string path = std::string("//") + Traits::kElement;
  MSXMLWrapper::CXmlNodePtr node = doc.SelectNodes(path.c_str())->GetItem(0);
  if (!node->IsNull()) ReadFromXMLNode(*node);
}

template <class Traits>
void TMMERegionMap<Traits>::ReadFromXMLNode(const MSXMLWrapper::CXmlNode& node) {
  // Checked before the first assignment, so a wrong node changes nothing.
  if (node.IsNull() || node.GetNodeName() != Traits::kElement)
    throw std::runtime_error(std::string("CMMERegionMap::ReadFromXMLNode - root node != ") + Traits::kElement);
  m_nSys = node.GetAttributeInt("sys", 3);
  const int type = node.GetAttributeInt("rgntype", 0);
  m_nRgnType = type < 0 || type > 2 ? 0 : type;
  m_nCanvWidth = node.GetAttributeInt("canvwidth", 1920);
  m_nCanvHeight = node.GetAttributeInt("canvheight", 1080);
  MSXMLWrapper::CXmlNodeListPtr points = node.SelectNodes("refp");
  for (int i = 0; i < points->GetLength(); ++i) {
    MSXMLWrapper::CXmlNodePtr p = points->GetItem(i);
    Key key{};
    if constexpr (std::is_floating_point_v<Key>) {
      key = p->GetAttributeDouble("tm", 0.0);
      if (!std::isfinite(key)) continue;  // no place among the times
    } else {
      key = p->GetAttributeUInt("tc", 0);
    }
    // A repeated time overwrites the earlier region, and keys from before the call stay.
    m_Keys[key] = CMMERegion(p->GetAttributeInt("x", 0), p->GetAttributeInt("y", 0), p->GetAttributeInt("w", 0),
                             p->GetAttributeInt("h", 0));
  }
}

template <class Traits>
std::string TMMERegionMap<Traits>::SaveToXML() const {
  // Without keys the attributes are not written, so sys, type and canvas read back as the
  // defaults.
  if (m_Keys.empty()) return std::string("<") + Traits::kElement + "/>";
  MSXMLWrapper::CXml doc;
  if (!doc.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = doc.CreateRootNode(Traits::kElement);
  root->SetAttributeInt("sys", m_nSys);
  root->SetAttributeInt("rgntype", m_nRgnType);
  root->SetAttributeInt("canvwidth", m_nCanvWidth);
  root->SetAttributeInt("canvheight", m_nCanvHeight);
  for (const auto& [key, region] : m_Keys) {
    MSXMLWrapper::CXmlNodePtr p = root->AddChild("refp");
    if constexpr (std::is_floating_point_v<Key>)
      p->SetAttribute("tm", Text("%.12f", key).c_str());
    else
      p->SetAttribute("tc", Text("%lu", static_cast<unsigned long>(key)).c_str());
    p->SetAttributeInt("x", region.x);
    p->SetAttributeInt("y", region.y);
    p->SetAttributeInt("w", region.w);
    p->SetAttributeInt("h", region.h);
  }
  return doc.GetConfigText();
}

template <class Map, const char* ListName>
void TMMERegionMapList<Map, ListName>::ReadFromXML(const char* xml) {
  m_Maps.clear();
  MSXMLWrapper::CXml doc;
  if (!doc.LoadXml(xml != nullptr ? xml : ""))
    throw std::runtime_error("CMMERegionMapList::ReadFromXML - No valid config_string " + doc.GetLastError());
  const std::string path = std::string("//") + Map::kElement;
  MSXMLWrapper::CXmlNodeListPtr nodes = doc.SelectNodes(path.c_str());
  for (int i = 0; i < nodes->GetLength(); ++i) {
    // A fresh map per element, since ReadFromXMLNode adds to the keys already there.
    Map map(3, 0, 1920, 1080);
    map.ReadFromXMLNode(*nodes->GetItem(i));
    m_Maps.push_back(map);
  }
}

template <class Map, const char* ListName>
std::string TMMERegionMapList<Map, ListName>::SaveToXML() const {
  std::string text = std::string("<") + ListName + ">";
  // An empty list is written as one empty map and therefore reads back with size 1.
  if (m_Maps.empty()) text += Map().SaveToXML();
  for (const Map& map : m_Maps) text += map.SaveToXML();
  return text + "</" + ListName + ">";
}

// The header declares these as extern templates, so the member bodies above are instantiated here;
// a new key type or list needs a line in both places.
template class TMMERegionMap<CMsKeys>;
template class TMMERegionMap<CFieldKeys>;
template class TMMERegionMapList<CMMERegionMap, kRegionsElement>;
template class TMMERegionMapList<CMMERegionMap2, kRegions2Element>;
