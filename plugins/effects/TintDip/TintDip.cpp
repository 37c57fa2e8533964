/*
 * Fades picture A into a solid colour, holds the colour, then fades it into B, writing the result
 * into A's target. Process checks the layouts, has Prepare build the colour picture and load two
 * XBlend effects when needed, and picks the phase from the position. CTintDipConfig carries the
 * two parts as fractions in the XML and as frame counts for the dialog. CTintDipConfigBox edits
 * the counts and turns them back into fractions only once they pass its check.
 */
#include "plugins/effects/TintDip/TintDip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/effects/fxframe/FxModule.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

constexpr const char* kCrossFade = qvn::media::EffectFileName(qvn::media::EffectModule::kXBlend);

}  // namespace

// ---- parameters -------------------------------------------------------------

void CTintDipConfig::Reset() {
  m_Data = CTintDipData();
  DeriveFrames();
}

// Adding 0.5 before the cast rounds to the nearest frame. When both do not fit, the out part gives
// way: 0.6 and 0.6 of 25 frames give 15 and 15, then 15 and 10.
void CTintDipConfig::DeriveFrames() {
  inFrames = static_cast<int>(m_Data.partIn * totalFrames + 0.5);
  outFrames = static_cast<int>(m_Data.partOut * totalFrames + 0.5);
  while (outFrames > 0 && inFrames + outFrames > static_cast<int>(totalFrames)) --outFrames;
}

void CTintDipConfig::ReadFromXML(const char* configXml) {
  // Resetting first means a throw leaves the defaults. The frame counts also come from the
  // defaults, so a caller that uses them must call DeriveFrames after the read.
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CTintDipConfig::::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error("CTintDipConfig::::ReadFromXML - No Result from xpath search");
  m_Data.partIn = config->GetChild("part_in", true)->GetDoubleValue(0.5);
  m_Data.partOut = config->GetChild("part_out", true)->GetDoubleValue(0.5);
  m_Data.color = config->GetChild("color", true)->GetUIntValue(0);
}

std::string CTintDipConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("part_in")->SetDoubleValue(m_Data.partIn);
  root->AddChild("part_out")->SetDoubleValue(m_Data.partOut);
  root->AddChild("color")->SetUIntValue(m_Data.color);
  return xml.GetConfigText();
}

// ---- effect -------------------------------------------------------------------

CTintDip_586::CTintDip_586() : m_Colour(new CVideoFrameInfos()) {}

CTintDip_586::~CTintDip_586() { Release(); }

void CTintDip_586::Release() {
  m_dInMs = 0.0;
  m_dOutMs = 0.0;
  m_In.Unload();
  m_Out.Unload();
  m_bPrepared = false;
}

double CTintDip_586::PartMs(double part, double durationMs, double frameMs) {
  // Half a millisecond is added before rounding to frames: a quarter of 2000 ms is 500.5 ms, or
  // 12.51 frames of 40 ms, which becomes 13 frames, 520 ms.
  const double ms = part * durationMs + 0.5;
  const double frames = ms / frameMs;
  // Nearest whole frame, an exact half (within the quotient's precision)
  // towards zero.
  const double below = std::floor(frames);
  const double fraction = frames - below;
  double whole = fraction > 0.5 + 1e-14 ? below + 1.0 : below;
  if (std::fabs(fraction - 0.5) <= 1e-14 && frames < 0.0) whole = below + 1.0;
  return whole * frameMs;
}

void CTintDip_586::Prepare(const CYUVFrame& like) {
  // This clears m_bPrepared, so if a Load below throws, the next Process tries again and reports
  // the same error.
  Release();
  const CTintDipData& data = *m_Config.GetData();
  fxframe::MakeColourPicture(m_Colour, like, data.color, "CTintDip_586");
  const double frameMs = TcGetFrameDuration(m_VideoSystem) * 1000.0;
  const std::filesystem::path beside = fxframe::ThisModuleFolder();
  m_In.Load(kCrossFade, beside);
  m_dInMs = PartMs(data.partIn, m_dDurationMs, frameMs);
  m_In.Config(m_dInMs, "", like.width, like.height, m_VideoSystem);
  m_Out.Load(kCrossFade, beside);
  m_dOutMs = PartMs(data.partOut, m_dDurationMs, frameMs);
  m_Out.Config(m_dOutMs, "", like.width, like.height, m_VideoSystem);
}

void CTintDip_586::Process(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  CYUVFrame* fa = a != nullptr ? a->GetFrame() : nullptr;
  const CYUVFrame* fb = b != nullptr ? b->GetFrame() : nullptr;
  if (fa == nullptr || fb == nullptr || !fxframe::IsMixFormat(fb->fourCC) || fa->fourCC != fb->fourCC)
    throw std::runtime_error("CTintDip_586::Process : unsupported input format");
  // Prepared again for a picture of another size, chroma format or layout
  // than the colour picture's (not for its field structure).
  EnsurePrepared(*fa, *m_Colour.GetFrame());
  const double p = positionMs;
  // The in part is tested first and wins where the parts overlap; the colour-only phase then
  // vanishes.
  if (p < m_dInMs) {
    m_In.Process(a, &m_Colour, p);
  } else if (p < m_dDurationMs - m_dOutMs) {
    fxframe::CopyPicture(*fa, *m_Colour.GetFrame());
  } else if (p <= m_dDurationMs) {
    a->CopyFrom(*b);
    // The out fade is the same cross-fade run backwards: its position is the time left, so at the
    // end it is 0 and B stands alone. B must be copied into A's target first.
    m_Out.Process(a, &m_Colour, m_dDurationMs - p);
  } else {
    a->CopyFrom(*b);
  }
}

// ---- dialog model -----------------------------------------------------------------

void CTintDipConfigBox::SetConfigString(const char* configXml, unsigned totalFrames) {
  m_Config.totalFrames = totalFrames;
  m_bConfigSet = true;
  try {
    m_Config.ReadFromXML(configXml);
  } catch (...) {
    m_Config.DeriveFrames();
    throw;
  }
  m_Config.DeriveFrames();
}

void CTintDipConfigBox::Validate() {
  // Until a configuration is set, the defaults pass unchecked.
  if (!m_bConfigSet) return;
  const int total = static_cast<int>(m_Config.totalFrames);
  const int in = m_Config.inFrames;
  const int out = m_Config.outFrames;
  // Only the larger count is checked, against what the other leaves: 20 in and 10 out of 25 frames
  // fails with a limit of 15. The fractions change only after this passes.
  const bool inChecked = out < in;
  const int value = inChecked ? in : out;
  const int high = total - (inChecked ? out : in);
  if (value < 0 || value > high) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %d and %d", 0, high);
    throw std::runtime_error(text);
  }
  if (total != 0) {
    CTintDipData& data = *m_Config.GetData();
    data.partIn = std::min(static_cast<double>(in) / total, 1.0);
    data.partOut = std::min(static_cast<double>(out) / total, 1.0);
    if (data.partIn + data.partOut > 1.0) data.partOut = 1.0 - data.partIn;
  }
}

std::string CTintDipConfigBox::GetConfigString() {
  Validate();
  return m_Config.SaveToXML();
}

void CTintDipConfigBox::SetColor(uint32_t colour) {
  m_Config.GetData()->color = colour;
  PostChanged();
}

bool CTintDipConfigBox::Ok(std::string& error) {
  try {
    Validate();
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  PostChanged();
  return true;
}
