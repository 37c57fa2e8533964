/*
 * Converts a picture's aspect ratio in place and backs the dialog that picks the conversion.
 * Process asks GeometryOf for a source and a target rectangle, copies the picture, paints bars
 * where needed and has the resizer write from the copy into the original. The dialog keeps a
 * record of its own: Exchange moves values between record and window, UpdateControls derives
 * visibility from the record, and user actions end in PostChanged. Controls and record are
 * exchanged only after SetConfigString has succeeded once.
 */
#include "plugins/effects/Aspect4/Aspect4.h"
#include "plugins/effects/Aspect4/AspectView.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/resizer/Resizer.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

namespace {

constexpr uint32_t kI420 = 0x30323449;  // 'I420'
constexpr uint32_t kYV16 = 0x36315659;  // 'YV16'

// Rounds down to even, negatives too: 7 gives 6, -3 gives -4. Even edges keep a rectangle aligned
// with chroma samples that span two pixels.
constexpr int Even(int v) { return v & ~1; }
// double to int, toward zero.
int Trunc(double v) { return static_cast<int>(v); }

ResizeImage Descriptor(const CYUVFrame& f, const CAspect4Geometry::CRect& r, bool structure1) {
  ResizeImage d;
  d.data = f.buffer;
  d.width = f.width;
  d.height = f.height;
  d.cropX = r.x;
  d.cropY = r.y;
  d.cropWidth = r.w;
  d.cropHeight = r.h;
  d.progressive = f.progressive;
  d.firstField = structure1 ? 1 : 0;
  // The resizer gets a code that tells the chroma layout: packed YUY2 stays itself, while a planar
  // 'YYUV' frame is passed as I420 for chromaFormat 1 and as YV16 otherwise.
  d.fourCC = f.fourCC == fourcc::YUY2 ? fourcc::YUY2 : f.chromaFormat == 1 ? kI420 : kYV16;
  return d;
}

}  // namespace

// ---- parameters -------------------------------------------------------------

namespace aspectxml {

// Both throws come before the first field is written, so after the Reset in ReadFromXML a failed
// read leaves the defaults. Values are not range-checked here; GeometryOf copes with unknown cvt
// values and far-off offsets.
void Read(const char* configXml, const CAspectFields& fields, const CAspectDefaults& defaults, const char* owner) {
  MSXMLWrapper::CXml xml;
  if (configXml == nullptr || !xml.LoadXml(configXml))
    throw std::runtime_error(std::string(owner) + "::::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error(std::string(owner) + "::::ReadFromXML - No Result from xpath search");
  *fields.cvt = config->GetChild("cvt", true)->GetIntValue(defaults.cvt);
  *fields.voffs = config->GetChild("voffs", true)->GetIntValue(defaults.voffs);
  *fields.hoffs = config->GetChild("hoffs", true)->GetIntValue(defaults.hoffs);
  *fields.gui_no_cvt_chng = config->GetChild("gui_no_cvt_chng", true)->GetIntValue(defaults.gui_no_cvt_chng);
}

// Only the offset that the conversion uses is written, so the other one returns to its default on
// the next read: cvt 2 with voffs 10 reads back with voffs 36. An empty string means the document
// could not be created.
std::string Save(int32_t cvt, int32_t voffs, int32_t hoffs, int32_t gui_no_cvt_chng) {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("gui_no_cvt_chng")->SetIntValue(gui_no_cvt_chng);
  root->AddChild("cvt")->SetIntValue(cvt);
  if (cvt == 0) root->AddChild("voffs")->SetIntValue(voffs);
  if (cvt == 2) root->AddChild("hoffs")->SetIntValue(hoffs);
  return xml.GetConfigText();
}

}  // namespace aspectxml

// ---- effect -------------------------------------------------------------------

CAspect4Geometry CAspect4_586::GeometryOf(const CAspect4Data& data, int W, int H) {
  CAspect4Geometry g;
  // Products of the offsets in 64 bits: an offset from XML may be anything.
  switch (data.cvt) {
    case 0: {
      // Height of the 16:9 band in a 4:3 picture, three quarters of H: 1920x1080 gives 1080 /
      // (1440 / 1080) = 810 rows, and 720x576 gives 432.
      const int hb = Even(Trunc(Trunc(W * 0.0625 * 9.0) / ((W * 0.25 * 3.0) / H)));
      // Scales voffs from 288 rows to H and rounds down to even: 36 at H 1080 gives 135, then 134.
      // At the slider's maximum of 72 the top is 270, and 270 + 810 just reaches the last row.
      const int64_t top = (static_cast<int64_t>(data.voffs) * H / 288 >> 1) * 2;
      g.source = {0, static_cast<uint32_t>(std::clamp<int64_t>(top, 0, H)), static_cast<uint32_t>(W),
                  static_cast<uint32_t>(hb)};
      g.mark = 3;
      break;
    }
    case 1: {
      // The picture grows to 4/3 of its height and the old rows sit in the middle: H 576 gives L
      // 768 and yd 96, so 96 bar rows lie above and 96 below.
      const int L = Trunc(H * 48 / 36.0);
      const int yd = Even((L - Even(H)) >> 1);
      g.newHeight = L;
      g.bars = true;
      g.target = {0, static_cast<uint32_t>(yd), static_cast<uint32_t>(W), static_cast<uint32_t>(Even(H))};
      g.mark = 2;
      break;
    }
    case 2: {
      // Width of the 4:3 window, three quarters of W: 720 gives 405, then 540. With hoffs 90 the
      // left edge is 90, which centres the window.
      const int ww = Even(Trunc(Trunc(W * 9.0 * 0.0625) * 4 / 3.0));
      const int64_t left = (static_cast<int64_t>(data.hoffs) * W / 720 >> 1) * 2;
      g.source = {static_cast<uint32_t>(std::clamp<int64_t>(left, 0, W)), 0, static_cast<uint32_t>(ww),
                  static_cast<uint32_t>(H)};
      g.mark = 2;
      break;
    }
    case 3: {
      // The whole picture is squeezed to three quarters of its width: W 1920 gives wd 1440 at x
      // 240, with a 240-pixel bar on each side.
      const int wd = (3 * W) >> 2;
      g.bars = true;
      g.target = {static_cast<uint32_t>(Even((W - wd) >> 1)), 0, static_cast<uint32_t>(wd), static_cast<uint32_t>(H)};
      g.mark = 3;
      break;
    }
    // Also reached with cvt -1, which the dialog stores when no button is on; Process then leaves
    // picture and mark alone.
    default: return g;
  }
  g.convert = true;
  return g;
}

void CAspect4_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                          VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

void CAspect4_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* T = target != nullptr ? target->GetFrame() : nullptr;
  if (T == nullptr || (T->fourCC != fourcc::YYUV && T->fourCC != fourcc::YUY2))
    throw std::runtime_error("CAspect4_586::Process : unsupported input format");
  if (T->buffer == nullptr) return;
  const CAspect4Geometry g = GeometryOf(*m_Config.GetData(), T->width, T->height);
  if (!g.convert) return;

  CResizer resizer;
  CImageProcessor processor;
  CVideoTarget source(new CVideoFrameInfos());
  // The copy must be taken before the target is touched: it is the resizer's input and also what
  // the error paths restore from.
  if (source.CopyFrom(*target) != 0) throw std::runtime_error("CAspect4_586::Process - cannot copy the picture");
  const CYUVFrame& S = *source.GetFrame();
  const uint8_t mark = target->GetColorimetry();
  const CVideoFrameInfos* infos = target->GetInfos();
  const bool structure1 = infos != nullptr && infos->pictureStructure == 1;

  if (g.newHeight != 0) {
    const int32_t chroma = S.chromaFormat;
    const uint32_t fourCC = S.fourCC;
    // The old buffer goes before the new one is requested, so size and format come from the copy
    // S, not from T.
    T->Free();
    if (T->MemAlloc(S.width, static_cast<uint16_t>(g.newHeight), chroma, fourCC) != 0) {
      T->CopyFrom(&S);
      throw std::runtime_error("CAspect4_586::Process - cannot allocate the letterboxed picture");
    }
    T->progressive = S.progressive;
  }
  // Bars come first because the fill covers the whole picture; the resize then overwrites the
  // target rectangle and leaves the rest in bar colour.
  if (g.bars) processor.FillWithYUVColor(T, 22, 128, 128);
  const ResizeImage from = Descriptor(S, g.source, structure1);
  const ResizeImage to = Descriptor(*T, g.target, structure1);
  const int rc = resizer.Resize(&from, &to, 1, 0);
  if (rc != 0) {
    // The picture as it came, its mark with it.
    T->CopyFrom(&S);
    target->SetColorimetry(mark);
    throw std::runtime_error("CAspect4_586::Process - resize failed (" + std::to_string(rc) + ")");
  }
  target->SetColorimetry(g.mark);
}

// ---- dialog -------------------------------------------------------------------

namespace {
int VisibleIndex(unsigned control) {
  // Relies on the eight ids being contiguous, 21000 to 21007; the result indexes m_bVisible, and
  // -1 stands for any other id.
  return control >= kAspectButton0 && control <= kAspectButton3 ? static_cast<int>(control - kAspectButton0) : -1;
}
}  // namespace

const fxframe::FxDialogTemplate& CAspect4ConfigBox::DialogTemplate() const { return aspectview::Aspect4Template(); }

void CAspect4ConfigBox::Exchange(bool read) {
  if (!PrepareExchange(m_bBound)) return;
  CAspect4Data& d = *m_Config.GetData();
  aspectview::Exchange(Host(), Window(), read, {&d.cvt, &d.voffs, &d.hoffs}, aspectview::Aspect4Buttons());
}

// True for the slider and group ids as well. That does not change the outcome, since the event
// handler takes cvt from the radio buttons and not from the id.
bool CAspect4ConfigBox::IsConversionButton(int id) const { return VisibleIndex(static_cast<unsigned>(id)) >= 0; }

void CAspect4ConfigBox::SetConfigString(const char* configXml) {
  m_Config.ReadFromXML(configXml);
  // Set only after the read has not thrown, and before the two calls below, which do nothing while
  // the box is unbound.
  m_bBound = true;
  Exchange(false);
  UpdateControls();
}

std::string CAspect4ConfigBox::GetConfigString() {
  // Picks up the controls' current state first; without a window or a bound record, the stored
  // values are saved as they are.
  Exchange(true);
  return m_Config.SaveToXML();
}

bool CAspect4ConfigBox::IsVisible(unsigned control) const {
  const int i = VisibleIndex(control);
  return i >= 0 && m_bVisible[i];
}

void CAspect4ConfigBox::UpdateControls() {
  if (!m_bBound) return;
  const CAspect4Data& d = *m_Config.GetData();
  auto show = [this](unsigned control, bool on) { m_bVisible[VisibleIndex(control)] = on; };
  if (d.gui_no_cvt_chng != 0) {
    // Only the two conversions from the current source geometry.
    const bool fromFourThree = d.cvt == 0 || d.cvt == 3;
    show(kAspectButton0, fromFourThree);
    show(kAspectButton3, fromFourThree);
    show(kAspectButton1, !fromFourThree);
    show(kAspectButton2, !fromFourThree);
  }
  show(kAspectVGroup, d.cvt == 0);
  show(kAspectVSlider, d.cvt == 0);
  show(kAspectHGroup, d.cvt == 2);
  show(kAspectHSlider, d.cvt == 2);
  // The flags are kept even without a window, so IsVisible works then and OnWindowCreated can
  // apply them later.
  if (HasWindow()) aspectview::ShowControls(Host(), Window(), m_bVisible);
}

void CAspect4ConfigBox::ClickConversion(int cvt) {
  m_Config.GetData()->cvt = cvt;
  UpdateControls();
  PostChanged();
}

void CAspect4ConfigBox::ScrollVertical(int position) {
  // Changes the record alone and does not move the slider; position 100 is stored as 72.
  m_Config.GetData()->voffs = std::clamp(position, kAspectVSliderSetup.min, kAspectVSliderSetup.max);
  PostChanged();
}

void CAspect4ConfigBox::ScrollHorizontal(int position) {
  m_Config.GetData()->hoffs = std::clamp(position, kAspectHSliderSetup.min, kAspectHSliderSetup.max);
  PostChanged();
}

// The Ok event has already read the controls into the record, so only the notice remains.
void CAspect4ConfigBox::Confirm() { PostChanged(); }
