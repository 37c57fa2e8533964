/*
 * Answers range, duration and position questions from limits and a video system cached in the
 * navigator, and reads buffer settings from XML. The cache is filled by the virtual
 * RefreshInOutSys, which the derived navigator supplies; GetRange calls it on each request,
 * GetVideoSystem only while no system is known. Of the functions here, only NavigatorRange takes
 * the navigator's lock itself. The settings class layers a shared XML node and then a plug-in's
 * own node over defaults.
 */
#include "plugins/sources/framework/VideoNavigator.h"

#include <cmath>
#include <iostream>
#include <sstream>

#include "plugins/sources/framework/SourceLog.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "toolbox/xmlpp/xmlwrapper.h"

IVideoNavigator::IVideoNavigator(std::string creationText)
    : m_text(std::move(creationText)), m_frame(new CVideoFrameInfos()) {}

IVideoNavigator::~IVideoNavigator() = default;

int IVideoNavigator::DecodeStored(CVideoTarget*, const CTimeCode*, int*) { return 1; }

// Uses the cached limits without refreshing them, so the answer is false until they are known.
// With an end of 500, field 499 is inside and 500 is at the end.
bool IVideoNavigator::IsAtEnd(const CTimeCode* tc) {
  return m_limitsKnown && tc != nullptr && tc->IsValid() && tc->GetFieldCount() >= m_end;
}

VrkTbx::VideoSystem IVideoNavigator::GetVideoSystem() {
  if (m_videoSystem == VrkTbx::VS_NONE && !RefreshInOutSys()) return VrkTbx::VS_NONE;
  return m_videoSystem;
}

int IVideoNavigator::GetRange(uint32_t& first, uint32_t& end) {
  if (!RefreshInOutSys()) return -1;
  first = m_first;
  end = m_end;
  return 0;
}

double IVideoNavigator::GetDurationMs() {
  uint32_t first = 0;
  uint32_t end = 0;
  // The counts are unsigned: without this test an end below first would wrap to a huge duration.
  if (GetRange(first, end) != 0 || end <= first) return 0;
  return (end - first) * TcGetFieldDuration(m_videoSystem) * 1000.0;
}

int64_t IVideoNavigator::GetFieldCount() {
  uint32_t first = 0;
  uint32_t end = 0;
  if (GetRange(first, end) != 0) return -1;
  // Widened before subtracting, so an end below first gives a negative count instead of wrapping.
  return static_cast<int64_t>(end) - first;
}

bool IVideoNavigator::TimeCodeAtSeconds(double seconds, CTimeCode& out, bool withHundredths) {
  out = CTimeCode();
  const VrkTbx::VideoSystem vs = GetVideoSystem();
  const double field = TcGetFieldDuration(vs);
  if (vs == VrkTbx::VS_NONE || field <= 0 || !std::isfinite(seconds)) return false;
  const double fields = seconds / field;
  // A frame's own time stamp may come back a hair under its field, further
  // for 59.94 Hz media whose reader counts 60000/1001 fields a second: whole
  // fields round to the nearest; phases keep their fraction.
  double whole = withHundredths ? std::floor(fields + 1e-6) : std::floor(fields + 0.5);
  const double position = static_cast<double>(m_first) + whole;
  // Checked while still a double, because converting a negative or too large value to unsigned is
  // undefined.
  if (position < 0 || position >= static_cast<double>(CTimeCode::kInvalidCount)) return false;
  out = CTimeCode(static_cast<unsigned>(position), vs);
  if (withHundredths) {
    const int hundredths = static_cast<int>((fields - whole) * 100.0);
    out.EnableHundredths(true);
    out.SetHundredths(hundredths < 0 ? 0 : hundredths);
  }
  return true;
}

void IVideoBufferizedDecoder_Parameters::SetDefaults() {
  m_bufferSize = 50;
  m_backGuard = 16;
}

// A missing child leaves its setting as it was, and the result only tells whether the node itself
// was found.
bool IVideoBufferizedDecoder_Parameters::ReadFromXML(MSXMLWrapper2::CXml& xml, const std::string& node) {
  MSXMLWrapper2::CXmlNodePtr found = xml.SelectSingleNode("//" + node);
  if (!found || found->IsNull()) return false;
  if (MSXMLWrapper2::CXmlNodePtr size = found->GetChild("ubuffersize"); size && !size->IsNull()) {
    m_bufferSize = size->GetIntValue(m_bufferSize);
  }
  if (MSXMLWrapper2::CXmlNodePtr guard = found->GetChild("ubackguardsize"); guard && !guard->IsNull()) {
    m_backGuard = guard->GetIntValue(m_backGuard);
  }
  return true;
}

void IVideoBufferizedDecoder_Parameters::Load(int minimalBackGuard, const char* xml, const char* nodeName) {
  SetDefaults();
  const std::string node = nodeName != nullptr ? nodeName : "";
  MSXMLWrapper2::CXml doc;
  if (!doc.LoadXml(xml != nullptr ? xml : "")) {
    LOG4CXX_WARN(SourceLogger(), "WARNING\t IVideoBufferizedDecoder_Parameters::ReadFromXML - " << doc.GetLastError());
  } else {
    // Marks the guard as not configured, so the default of 16 survives only when the XML fails to
    // load. A buffer of 30 without a guard gets 10, or 2 with the minimal flag.
    m_backGuard = -1;
    const bool common = ReadFromXML(doc, "video_defaults");
    // Read second so that the plug-in's own values replace the common ones.
    const bool own = !node.empty() && ReadFromXML(doc, node);
    if (m_bufferSize < 1) m_bufferSize = 50;  // an empty buffer could never fill
    if (m_backGuard < 0 || m_backGuard > m_bufferSize) m_backGuard = minimalBackGuard != 0 ? 2 : m_bufferSize / 3;
    if (m_backGuard < 2) m_backGuard = 2;
    if (!common && !own) {
      LOG4CXX_WARN(SourceLogger(), "WARNING\t IVideoBufferizedDecoder_Parameters::ReadFromXML - "
                                       << "No Result from xpath search :" << xml);
    }
  }
  LOG4CXX_INFO(SourceLogger(),
               "INFO\t " << node << " ubufferSize=" << m_bufferSize << " ubackGuardSize=" << m_backGuard);
}

void IVideoBufferizedDecoder_Parameters::Dump(std::ostream& out) const {
  std::ostringstream text;
  text << "IVideoBufferizedDecoder_Parameters:: \n"
       << "  ubufferSize    : " << m_bufferSize << "\n"
       << "  ubackGuardSize : " << m_backGuard << "\n";
  if (&out == &std::cout) {
    LOG4CXX_INFO(SourceLogger(), text.str());
  } else {
    out << text.str();
  }
}

namespace qvn::sources {

int NavigatorRange(IVideoNavigator& navigator, bool forget, CTimeCode* first, CTimeCode* end) {
  navigator.Lock();
  if (forget) navigator.m_limitsKnown = false;
  const bool known = navigator.RefreshInOutSys();
  // Copied under the lock so that both limits and the system belong together; on failure the
  // caller's timecodes stay untouched.
  const uint32_t in = navigator.m_first;
  const uint32_t out = navigator.m_end;
  const VrkTbx::VideoSystem system = navigator.m_videoSystem;
  navigator.Unlock();
  if (!known) return -1;
  if (first != nullptr) *first = CTimeCode(in, system);
  if (end != nullptr) *end = CTimeCode(out, system);
  return 0;
}

}  // namespace qvn::sources
