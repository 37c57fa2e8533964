/*
 * Lays key-mix fields over video pictures and models the dialog that edits the parameters. Config
 * parses the XML and takes the planar data from the shared cache, loading the file on a miss.
 * Process then picks a field by position, checks the picture against the data and applies the key
 * with the fade opacity. The effect holds its data by shared pointer. In the dialog, controls and
 * parameters are two copies that SendMessage brings into step, so the order of its messages
 * matters.
 */
#include "plugins/effects/Keyblend/Keyblend.h"
#include "plugins/effects/Keyblend/KeyblendView.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "imaging/frame/AlphaKeyPlane.h"
#include "imaging/frame/FourCC.h"
#include "plugins/effects/Keyblend/KeyblendLog.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/timecode/TimeCode.h"

namespace {

using CCacheLock = keymix::TCacheLock<CKeyblendMap>;

const char* LayoutName(uint32_t layout) { return layout == fourcc::YUY2 ? "YUYV" : "YYUV"; }

}  // namespace

// ---- parameters -------------------------------------------------------------

void CKeyblendConfig::Reset() { m_Data = CKeyblendData(); }

// Parameters are reset first, so a failed parse leaves defaults rather than the previous values. A
// missing child also keeps its default.
void CKeyblendConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error("CKeyblendConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error("CKeyblendConfig::ReadFromXML - No Result from xpath search");
  MSXMLWrapper::CXmlNodePtr name = config->SelectSingleNode("filename");
  if (!name->IsNull()) name->GetText(m_Data.filename);
  const auto integer = [&config](const char* child) {
    MSXMLWrapper::CXmlNodePtr node = config->SelectSingleNode(child);
    if (node->IsNull()) return 0;
    std::string text;
    node->GetText(text);
    // Text that does not start with a number gives 0, the same as a missing node.
    return std::atoi(text.c_str());
  };
  m_Data.fadeenable = integer("fadeenable");
  m_Data.fadein = integer("fadein");
  m_Data.fadeout = integer("fadeout");
}

std::string CKeyblendConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("filename")->SetText(m_Data.filename.c_str());
  root->AddChild("fadeenable")->SetIntValue(m_Data.fadeenable);
  root->AddChild("fadein")->SetIntValue(m_Data.fadein);
  root->AddChild("fadeout")->SetIntValue(m_Data.fadeout);
  return xml.GetConfigText();
}

// ---- cache --------------------------------------------------------------------

CKeyblendMap& KeyblendMap() {
  // Built at the first call; the language makes that initialisation happen once even when threads
  // race to it.
  static CKeyblendMap map;
  return map;
}

void ClearKeyblendMap(CKeyblendMap& map) {
  map.Clear(keyblend::kModule.Logger(), "Clearing Key Map elements: ", "Key Map remaining elements: ");
}

void FlushKeyblendCache() {
  const log4cxx::LoggerPtr& logger = keyblend::kModule.Logger();
  LOG4CXX_INFO(logger, "Flush Km cache");
  ClearKeyblendMap(KeyblendMap());
  LOG4CXX_INFO(logger, "END Flush Km cache");
}

std::shared_ptr<KMDatas> CKeyblend_586::FindInCache(const std::string& fileName, unsigned int width,
                                                    unsigned int height, uint32_t layout) {
  return KeyblendMap().Find(fileName, width, height, layout);
}

std::shared_ptr<KMDatas> CKeyblend_586::LoadIntoCache(const std::string& fileName, unsigned int width,
                                                      unsigned int height, VrkTbx::VideoSystem videoSystem,
                                                      uint32_t layout) {
  // The shared pointer owns the data from the start, so if Resize throws, the data is freed and
  // nothing reaches the cache.
  std::shared_ptr<KMDatas> data(CKMReader::Read(fileName.c_str(), layout));
  if (width != 0 && height != 0) data->Resize(width, height, videoSystem);
  // Inserted after the resize, so later lookups by size see the final dimensions. The caller uses
  // the pointer Insert returns.
  return KeyblendMap().Insert(fileName, layout, data);
}

// ---- effect -------------------------------------------------------------------

CKeyblend_586::~CKeyblend_586() = default;

// One lock covers both the search and the load; otherwise two effects wanting the same file could
// both miss and read it twice. Negative sizes become 0, which matches any size in the search and
// skips the resize on loading.
std::shared_ptr<KMDatas> CKeyblend_586::Take(uint32_t layout) {
  const std::string& name = m_Config.GetData()->filename;
  const auto w = static_cast<unsigned int>(std::max(m_nWidth, 0));
  const auto h = static_cast<unsigned int>(std::max(m_nHeight, 0));
  CCacheLock lock(KeyblendMap());
  std::shared_ptr<KMDatas> data = FindInCache(name, w, h, layout);
  return data ? data : LoadIntoCache(name, w, h, m_VideoSystem, layout);
}

void CKeyblend_586::Config(double fxDurationMs, const char* configXml, int width, int height,
                           VrkTbx::VideoSystem videoSystem) {
  // Old data is released before anything can throw, so after a failed Config the effect holds none
  // and Check reports it as not loaded.
  m_pYYUV.reset();
  m_pYUY2.reset();
  m_Config.ReadFromXML(configXml);
  m_dDurationMs = fxDurationMs;
  m_VideoSystem = videoSystem;
  m_nWidth = width;
  m_nHeight = height;
  // Comes last because Take uses the file name, size and video system stored above.
  m_pYYUV = Take(fourcc::YYUV);
}

const std::shared_ptr<KMDatas>& CKeyblend_586::Datas(uint32_t layout) const {
  return layout == fourcc::YUY2 ? m_pYUY2 : m_pYYUV;
}

void CKeyblend_586::Check(const CYUVFrame& picture) const {
  // Other layouts pass unexamined here; Process rejects them before it calls Check.
  if (picture.fourCC != fourcc::YYUV && picture.fourCC != fourcc::YUY2) return;
  const std::shared_ptr<KMDatas>& data = Datas(picture.fourCC);
  if (!data)
    throw std::runtime_error(std::string("CKeyblend_586::Check - Datas ") + LayoutName(picture.fourCC) +
                             " not loaded");
  // Must precede GetAlpha(0), which needs a field. Only field 0's key is compared with the
  // picture.
  if (data->GetNbFields() == 0) throw std::runtime_error("CKeyblend_586::Check - No Bitmap/Key available.");
  const VrkEdit::CVideoAlphaKeyDatas& key = *data->GetAlpha(0);
  if (picture.width != key.GetLineLength() || picture.height != key.GetLineCount())
    throw std::runtime_error(
        "CKeyblend_586::Check - Input picture have not the same dimensions ! Not applying effect");
}

// Starts from full opacity, scales it up along the fade-in and multiplies by the fade-out, so
// overlapping fades combine. Positions and lengths are in milliseconds.
int CKeyblend_586::GetFadeOpacity(double x) const {
  const CKeyblendData& data = *m_Config.GetData();
  if (data.fadeenable == 0) return 255;
  // Fade lengths are stored as frames, so their duration depends on the video system.
  const auto frames = [this](int32_t n) {
    return TcToMilliseconds(CTimeCode(0, 0, 0, static_cast<uint16_t>(n), false, m_VideoSystem, -1));
  };
  const double c = frames(data.fadein);
  const double d = frames(data.fadeout);
  constexpr double kEps = 0.00001;
  int o = 255;
  // A fade of no length has no effect.
  if (c > 0.0 && x >= -kEps && x <= c) o = static_cast<int>(x * 255.0 / c);
  // Time since the fade-out began, negative before it. With a duration of 5000 and d of 1000, x =
  // 4750 gives xo = 750, f = 63 and, from 255, an opacity of 62.
  const double xo = x - (m_dDurationMs - d);
  if (d > 0.0 && xo >= -kEps && xo <= d + kEps) {
    const int f = static_cast<int>(255.0 - xo * 255.0 / d);
    // The shift divides by 256, not 255, so full opacity reads 254 at the very start of the
    // fade-out.
    o = (o * f) >> 8;
  }
  return std::clamp(o, 0, 255);
}

void CKeyblend_586::Process(CVideoTarget* target, double positionMs) {
  CYUVFrame* picture = target != nullptr ? target->GetFrame() : nullptr;
  if (picture == nullptr || (picture->fourCC != fourcc::YYUV && picture->fourCC != fourcc::YUY2))
    throw std::runtime_error("CKeyblend_586::Process : unsupported input format");
  // The packed copy is read at the first packed picture, through the cache.
  if (picture->fourCC == fourcc::YUY2 && !m_pYUY2 && m_pYYUV) m_pYUY2 = Take(fourcc::YUY2);
  Check(*picture);
  const KMDatas& data = *Datas(picture->fourCC);
  const unsigned int fields = m_pYYUV->GetNbFields();
  // The remainder loops the file: with 50 fields, field 120 shows field 20.
  const unsigned int index = TcFromMilliseconds(positionMs, m_VideoSystem, false).GetFieldCount() % fields;
  // The index comes from the planar copy's count, while the packed copy is a separate cache entry,
  // so its own count is tested too.
  if (index >= data.GetNbFields()) throw std::runtime_error("CKeyblend_586::Check - No Bitmap/Key available.");
  const VrkEdit::CVideoAlphaKeyDatas& alpha = *data.GetAlpha(index);
  const CAlphaKeyPlaneView key(alpha.GetBuffer(), alpha.GetSize(), alpha.GetLineLength(), alpha.GetLineCount());
  m_Processor.ApplyKey(picture, data.GetBitmap(index), &key, static_cast<uint8_t>(GetFadeOpacity(positionMs)), 0);
}

// ---- dialog model -------------------------------------------------------------

HWND CKeyblendConfigBox::InitConfigBox(HWND parent) {
  // With a window, the enabling message is posted and returns through OnFxEvent; without one it is
  // handled at once, so the model's state is the same either way.
  HWND window = TFxWindowedBox::InitConfigBox(parent);
  if (window != nullptr) {
    keyblendview::Write(Host(), window, m_Controls, m_bConfigSet);
    Host().Post(window, kEnableMessage);
  } else {
    SendMessage(kEnableMessage, 0);
  }
  return window;
}

const fxframe::FxDialogTemplate& CKeyblendConfigBox::DialogTemplate() const { return keyblendview::Template(); }

void CKeyblendConfigBox::OnFxEvent(HWND window, const fxframe::FxEvent& event) {
  using fxframe::FxEventKind;
  switch (event.kind) {
    case FxEventKind::Command:
      if (event.id == keyblendview::kFades) ClickFades(Host().GetCheck(window, keyblendview::kFades));
      if (event.id == keyblendview::kLink) ClickLink(Host().GetCheck(window, keyblendview::kLink));
      break;
    case FxEventKind::EditChange: {
      // The window is read into a copy, so only the edited value enters m_Controls, through
      // ChangeIn or ChangeOut.
      CControls now = m_Controls;
      keyblendview::Read(Host(), window, now, true);
      if (event.id == keyblendview::kIn) ChangeIn(now.in);
      if (event.id == keyblendview::kOut) ChangeOut(now.out);
      break;
    }
    case FxEventKind::Ok:
      Ok();
      break;
    case FxEventKind::Escape:
      Cancel();
      break;
    case FxEventKind::Message:
      SendMessage(event.message, static_cast<int>(event.wParam));
      break;
    default:
      break;
  }
}

void CKeyblendConfigBox::SetConfigString(const char* configXml) {
  m_Config.ReadFromXML(configXml);
  m_bConfigSet = true;
  const CKeyblendData& data = *m_Config.GetData();
  // The link is not stored in the XML; it is inferred from equal fades, so 5 and 5 open linked. It
  // is set before the exchange that writes the controls to the window.
  m_Controls.link = data.fadein == data.fadeout;
  SendMessage(kDataExchangeMessage, 0);
  SendMessage(kEnableMessage, 0);
}

std::string CKeyblendConfigBox::GetConfigString() {
  // Pulls in values still held only by the controls, such as an unlinked In or Out.
  SendMessage(kDataExchangeMessage, 1);
  return m_Config.SaveToXML();
}

// Exchanges run in the direction given by wParam: 1 goes window, controls, parameters; any other
// value goes parameters, controls, window.
void CKeyblendConfigBox::SendMessage(unsigned message, int wParam) {
  CKeyblendData& data = *m_Config.GetData();
  const bool window = HasWindow();
  if (message == kDataExchangeMessage) {
    if (window) {
      if (wParam == 1)
        keyblendview::Read(Host(), Window(), m_Controls, m_bConfigSet);
      else
        keyblendview::Write(Host(), Window(), m_Controls, false);
    }
    // Until a configuration is set, the exchange stops between window and controls and leaves the
    // parameters alone.
    if (!m_bConfigSet) return;
    if (wParam == 1) {
      data.fadeenable = m_Controls.fades ? 1 : 0;
      data.fadein = m_Controls.in;
      data.fadeout = m_Controls.out;
    } else {
      m_Controls.fades = data.fadeenable != 0;
      m_Controls.in = data.fadein;
      m_Controls.out = data.fadeout;
      if (window) keyblendview::Write(Host(), Window(), m_Controls, true);
    }
  } else if (message == kEnableMessage) {
    // Enabling follows the parameter, not the check box, so a changed box must be exchanged before
    // this message is sent.
    if (m_bConfigSet) m_Controls.inOutLinkEnabled = data.fadeenable != 0;
    if (window) keyblendview::WriteEnabling(Host(), Window(), m_Controls);
  }
}

void CKeyblendConfigBox::ClickFades(bool checked) {
  m_Controls.fades = checked;
  // Stores the new state first, because the enabling message below reads fadeenable.
  SendMessage(kDataExchangeMessage, 1);
  SendMessage(kEnableMessage, 0);
  PostChanged();
}

void CKeyblendConfigBox::ClickLink(bool checked) {
  // Linking does not align the two fades by itself; the next ChangeIn or ChangeOut copies one onto
  // the other.
  m_Controls.link = checked;
  SendMessage(kDataExchangeMessage, 1);
}

// Unlinked, the value waits in the controls for a later exchange. Linked, it goes to the
// parameters, is copied to the other fade and comes back to the controls: with a configuration
// set, typing 10 for In makes Out 10 too.
void CKeyblendConfigBox::ChangeIn(int frames) {
  m_Controls.in = frames;
  if (!m_Controls.link) return;
  SendMessage(kDataExchangeMessage, 1);
  m_Config.GetData()->fadeout = m_Config.GetData()->fadein;
  SendMessage(kDataExchangeMessage, 0);
}

// Mirrors ChangeIn, with Out as the value that wins.
void CKeyblendConfigBox::ChangeOut(int frames) {
  m_Controls.out = frames;
  if (!m_Controls.link) return;
  SendMessage(kDataExchangeMessage, 1);
  m_Config.GetData()->fadein = m_Config.GetData()->fadeout;
  SendMessage(kDataExchangeMessage, 0);
}
