/*
 * Paints a colour over a clip at its start, at its end or throughout, and reads, writes and edits
 * the settings for that. A fade is a cross-fade object that mixes the clip picture in place with a
 * plain colour picture of matching geometry. Prepare builds these from the settings; Process
 * checks the picture, calls EnsurePrepared, and then turns the position into a point on each
 * cross-fade. Release undoes Prepare, so it runs before each new build and at destruction. The
 * dialog model touches only its own settings and posts a notice after an edit.
 */
#include "plugins/effects/TintFade/TintFade.h"

#include <algorithm>
#include <utility>
#include <stdexcept>

#include "plugins/effects/XBlend/XBlendLink.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

struct CFade {
  const char* element;
  int32_t CTintFadeData::*flag;
  int32_t CTintFadeData::*length;
  uint32_t CTintFadeData::*colour;
};
// ReadFromXML and SaveToXML both walk this table through the member pointers, so an element name
// stays paired with the same fields in both directions. The order here is also the order of the
// elements written.
constexpr CFade kFades[] = {
    {"fade_in", &CTintFadeData::fadeIn, &CTintFadeData::fadeInLength, &CTintFadeData::fadeInColor},
    {"fade_out", &CTintFadeData::fadeOut, &CTintFadeData::fadeOutLength, &CTintFadeData::fadeOutColor},
};

}  // namespace

// ---- parameters -------------------------------------------------------------

void CTintFadeConfig::Reset() { m_Data = CTintFadeData(); }

void CTintFadeConfig::ReadFromXML(const char* configXml) {
  // Resetting before the parse means that a throw leaves the defaults, not the previous settings,
  // and that an absent element keeps its default.
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CTintFadeConfig::::ReadFromXML - No valid config_string");
  for (const CFade& fade : kFades) {
    const std::string path = std::string("//config[1]/") + fade.element;
    MSXMLWrapper::CXmlNodePtr node = xml.SelectSingleNode(path.c_str());
    if (node->IsNull()) continue;
    m_Data.*fade.flag = node->GetIntValue(0);
    m_Data.*fade.length = node->GetAttributeInt("length", 12);
    m_Data.*fade.colour = node->GetAttributeUInt("color", 0);
  }
  MSXMLWrapper::CXmlNodePtr hide = xml.SelectSingleNode("//config[1]/hide");
  // The presence of the element turns hiding on. Its text is not read, so a hide element
  // containing 0 still hides.
  if (!hide->IsNull()) {
    m_Data.hide = 1;
    m_Data.hideColor = hide->GetAttributeUInt("color", 0);
  }
}

std::string CTintFadeConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  // Both fades are written even when switched off, so their lengths and colours survive a save and
  // reload.
  for (const CFade& fade : kFades) {
    MSXMLWrapper::CXmlNodePtr node = root->AddChild(fade.element);
    node->SetIntValue(m_Data.*fade.flag);
    node->SetAttributeInt("length", m_Data.*fade.length);
    node->SetAttributeUInt("color", m_Data.*fade.colour);
  }
  // Written when set, so that a saved configuration reads back the same.
  if (m_Data.hide != 0) root->AddChild("hide")->SetAttributeUInt("color", m_Data.hideColor);
  return xml.GetConfigText();
}

// ---- effect -------------------------------------------------------------------

CTintFade_586::CTintFade_586() : m_Colour1(new CVideoFrameInfos()), m_Colour2(new CVideoFrameInfos()) {}

CTintFade_586::~CTintFade_586() { Release(); }

void CTintFade_586::Release() {
  // The member is cleared before the object is deleted, so a repeated Release finds null and does
  // nothing.
  if (m_pFadeIn != nullptr) std::exchange(m_pFadeIn, nullptr)->SelfDelete();
  if (m_pFadeOut != nullptr) std::exchange(m_pFadeOut, nullptr)->SelfDelete();
  m_dFadeInMs = 0.0;
  m_dFadeOutMs = 0.0;
  m_bPrepared = false;
}

void CTintFade_586::Prepare(const CYUVFrame& like) {
  Release();
  const CTintFadeData& data = *m_Config.GetData();
  // Hiding needs only a picture to copy, so no cross-fade is created and both fade pointers stay
  // null.
  if (data.hide != 0) {
    fxframe::MakeColourPicture(m_Colour1, like, data.hideColor, "CTintFade_586");
    return;
  }
  const double frameMs = TcGetFrameDuration(m_VideoSystem) * 1000.0;
  auto makeFade = [&](int32_t length, uint32_t colour, CVideoTarget& picture, double& durationMs) {
    IMMEVideoTransitionFx* fade = CreateVideoTransitionFx(nullptr);
    if (fade == nullptr) throw std::runtime_error("CTintFade_586::Prepare - no cross-fade from XBlend");
    try {
      fxframe::MakeColourPicture(picture, like, colour, "CTintFade_586");
      // Frames become milliseconds here: 12 frames of 40 ms make 480.
      durationMs = frameMs * length;
      fade->Config(durationMs, "", like.width, like.height, m_VideoSystem);
    } catch (...) {
      // Until the lambda returns, no member holds the new object, so a throw in between would leak
      // it.
      fade->SelfDelete();
      throw;
    }
    return fade;
  };
  if (data.fadeIn != 0) m_pFadeIn = makeFade(data.fadeInLength, data.fadeInColor, m_Colour1, m_dFadeInMs);
  if (data.fadeOut != 0) m_pFadeOut = makeFade(data.fadeOutLength, data.fadeOutColor, m_Colour2, m_dFadeOutMs);
}

void CTintFade_586::Process(CVideoTarget* target, double positionMs) {
  CYUVFrame* picture = target != nullptr ? target->GetFrame() : nullptr;
  if (picture == nullptr || !fxframe::IsMixFormat(picture->fourCC))
    throw std::runtime_error("CTintFade_586::Process : unsupported input format");
  const CTintFadeData& data = *m_Config.GetData();
  // With nothing switched on, the clip passes unchanged and nothing is built. Otherwise the
  // picture compared below must be one that Prepare fills, which is m_Colour2 when only the
  // fade-out is on.
  if (data.hide == 0 && data.fadeIn == 0 && data.fadeOut == 0) return;
  // Colour pictures and clip are always of one geometry.
  EnsurePrepared(*picture, *(data.hide != 0 || data.fadeIn != 0 ? m_Colour1 : m_Colour2).GetFrame());
  if (data.hide != 0) {
    fxframe::CopyPicture(*picture, *m_Colour1.GetFrame());
    return;
  }
  // The cross-fade runs backwards, on the time left: at 40 of 480 ms it gets 440, which is mostly
  // colour, and at 480 it gets 0, which leaves the clip. Testing for 0 first lets a zero length
  // show the colour up to position 0 and nothing after.
  if (m_pFadeIn != nullptr) {
    if (positionMs <= 0.0)
      fxframe::CopyPicture(*picture, *m_Colour1.GetFrame());
    else if (positionMs <= m_dFadeInMs)
      m_pFadeIn->Process(target, &m_Colour1, m_dFadeInMs - positionMs);
  }
  if (m_pFadeOut != nullptr) {
    // The fade ends two fields before the clip does, so that the last frame is full colour. For
    // 4000 ms, 40 ms frames and a 480 ms fade, position 3480 gives 40 + 480 - 520 = 0 and 3960
    // gives 480. A negative value means the fade has not begun.
    const double c = 2.0 * TcGetFieldDuration(m_VideoSystem) * 1000.0 + m_dFadeOutMs - (m_dDurationMs - positionMs);
    if (c >= m_dFadeOutMs)
      fxframe::CopyPicture(*picture, *m_Colour2.GetFrame());
    else if (c >= 0.0)
      m_pFadeOut->Process(target, &m_Colour2, c);
  }
}

// ---- dialog model -----------------------------------------------------------------

void CTintFadeConfigBox::SetConfigString(const char* configXml) { m_Config.ReadFromXML(configXml); }

// The setters store first and post afterwards, so a receiver that fetches the configuration on the
// notice gets the new value.
void CTintFadeConfigBox::SetFadeIn(bool on) {
  m_Config.GetData()->fadeIn = on ? 1 : 0;
  PostChanged();
}
void CTintFadeConfigBox::SetFadeOut(bool on) {
  m_Config.GetData()->fadeOut = on ? 1 : 0;
  PostChanged();
}
void CTintFadeConfigBox::SetFadeInLength(int frames) {
  m_Config.GetData()->fadeInLength = std::max(frames, 0);
  PostChanged();
}
void CTintFadeConfigBox::SetFadeOutLength(int frames) {
  m_Config.GetData()->fadeOutLength = std::max(frames, 0);
  PostChanged();
}
void CTintFadeConfigBox::SetFadeInColor(uint32_t colour) {
  m_Config.GetData()->fadeInColor = colour;
  PostChanged();
}
void CTintFadeConfigBox::SetFadeOutColor(uint32_t colour) {
  m_Config.GetData()->fadeOutColor = colour;
  PostChanged();
}
