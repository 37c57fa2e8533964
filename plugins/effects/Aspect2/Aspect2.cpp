/*
 * Converts 288-row planar fields between aspect ratios in place, and keeps the dialog's controls
 * and its configuration record in step. Process picks the conversion from the record; the
 * conversion has LayoutOf check the frame, stages the source rows in the work buffers and lets a
 * kernel scale them back into the frame. Staging is needed because a kernel's source and
 * destination must not overlap. The buffers belong to the effect and are reused for each field, so
 * one instance must not run two conversions at once. The dialog must be bound by SetConfigString
 * before UpdateControls has any effect.
 */
#include "plugins/effects/Aspect2/Aspect2.h"

#include "plugins/effects/Aspect4/AspectView.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "imaging/frame/FourCC.h"

using aspect2kernels::EPlane;

// ---- effect -------------------------------------------------------------------

struct CAspect2_586::CLayout {
  // Widths are in bytes per row, CH is the rows of a chroma plane and C its bytes, so V starts C
  // bytes after U.
  size_t W, CW, CH, C;
  EPlane luma, chroma;
  uint8_t* Y;
  uint8_t* U;
};

namespace {
// CopyAligned384 stores with aligned instructions, hence the 16. The size must be a multiple of 16
// too: 720 x 292 = 210240 is 13140 x 16.
uint8_t* NewWorkBuffer(size_t size, uint8_t fill) {
  void* p = std::aligned_alloc(16, size);
  if (p == nullptr) throw std::bad_alloc();
  std::memset(p, fill, size);
  return static_cast<uint8_t*>(p);
}
}  // namespace

CAspect2_586::CAspect2_586() : CAspect2_586(aspect2kernels::ScalarKernels(), "CAspect2_586") {}

CAspect2_586::CAspect2_586(const aspect2kernels::CKernels& kernels, const char* className)
    : m_Kernels(kernels), m_pszClass(className) {
  m_pLuma = NewWorkBuffer(kLumaWork, 16);
  // The destructor does not run for an object whose constructor throws, so the first buffer is
  // freed here.
  try {
    m_pChroma = NewWorkBuffer(kChromaWork, 128);
  } catch (...) {
    std::free(m_pLuma);
    throw;
  }
}

CAspect2_586::~CAspect2_586() {
  std::free(m_pLuma);
  std::free(m_pChroma);
}

CAspect2_sse2::CAspect2_sse2() : CAspect2_586(aspect2kernels::Sse2Kernels(), "CAspect2_sse2") {}

void CAspect2_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                          VrkTbx::VideoSystem /*videoSystem*/) {
  m_Config.ReadFromXML(configXml);
}

// Throws for a geometry no kernel serves, before anything is written. 4:2:2 (chromaFormat 2) is
// taken only at width 720, 4:2:0 (1) at 720 and 352.
CAspect2_586::CLayout CAspect2_586::LayoutOf(const CYUVFrame& f, const char* operation) const {
  const bool ok = f.buffer != nullptr && f.fourCC == fourcc::YYUV && f.height == 288 &&
                  ((f.chromaFormat == 2 && f.width == 720) ||
                   (f.chromaFormat == 1 && (f.width == 720 || f.width == 352)));
  if (!ok) throw std::runtime_error(std::string(m_pszClass) + "::" + operation + " - Non supported input format");
  CLayout l{};
  l.W = f.width;
  l.CW = f.chromaWidth;
  l.CH = f.chromaHeight;
  l.C = static_cast<size_t>(f.chromaSize);
  l.luma = f.width == 720 ? EPlane::Luma720 : EPlane::Luma352;
  l.chroma = f.chromaFormat == 2 ? EPlane::Chroma422_360 : f.width == 720 ? EPlane::Chroma420_360 : EPlane::Chroma420_176;
  l.Y = f.buffer;
  l.U = f.buffer + f.lumaSize;
  return l;
}

void CAspect2_586::Convert_16_9_To_4_3(CYUVFrame* frame, unsigned barRows) {
  // Only 36 fits the kernels: 288 rows reduce to 216, which leaves 2 x 36 for the bars.
  if (frame == nullptr || barRows != 36)
    throw std::runtime_error(std::string(m_pszClass) + "::Convert_16_9_To_4_3 - Non supported input format");
  const CLayout l = LayoutOf(*frame, "Convert_16_9_To_4_3");
  using namespace aspect2kernels;
  // Luma: the whole field into rows 36 .. 251, bars above and below.
  CopyAligned384(m_pLuma + 2 * l.W, l.Y, l.W * 288);
  // The offset of two rows is 1440 or 704 bytes, both multiples of 16, so the staged copy stays
  // aligned.
  m_Kernels.Reduce(l.luma)(m_pLuma + 2 * l.W, l.Y + l.W * barRows);
  // The bars come last: the source rows beneath them are already staged. Each byte becomes 16,
  // video black; chroma gets 128, no colour.
  FillPattern32(l.Y, 0x10101010u, l.W * barRows);
  FillPattern32(l.Y + l.W * (288 - barRows), 0x10101010u, l.W * barRows);
  // Chroma: both planes in one pass.
  const size_t cb = l.CH == 288 ? barRows : barRows / 2;
  // U and V lie back to back, so one copy of 2 x C bytes stages both and keeps the distance the
  // kernel expects.
  CopyAligned384(m_pChroma + 2 * l.CW, l.U, 2 * l.C);
  m_Kernels.Reduce(l.chroma)(m_pChroma + 2 * l.CW, l.U + l.CW * cb);
  FillTwoPlanes32(l.U, 0x80808080u, l.CW * cb, l.C);
  // The lower bars start at chroma row 252 of 288, or 126 of 144.
  FillTwoPlanes32(l.U + l.CW * (l.CH - cb), 0x80808080u, l.CW * cb, l.C);
}

void CAspect2_586::Convert_4_3_To_16_9(CYUVFrame* frame, int firstRow) {
  if (frame == nullptr)
    throw std::runtime_error(std::string(m_pszClass) + "::Convert_4_3_To_16_9 - Non supported input format");
  // A band of 216 rows fits in 288 only if it starts at row 72 or above.
  const size_t first = static_cast<size_t>(std::clamp(firstRow, 0, 72));
  const CLayout l = LayoutOf(*frame, "Convert_4_3_To_16_9");
  using namespace aspect2kernels;
  // The band and the row below it, which the last output row blends with;
  // at the bottom of the field the band's last row stands in for it.
  uint8_t* stage = m_pLuma + 2 * l.W;
  // From row 36 the row below the band is 252, so 217 rows are staged. From row 72 it would be
  // 288, outside the field, so 216 are staged and the last is doubled.
  const bool below = first + 216 < 288;
  CopyAligned384(stage, l.Y + l.W * first, l.W * (below ? 217 : 216));
  if (!below) std::memcpy(stage + l.W * 216, stage + l.W * 215, l.W);
  m_Kernels.Enlarge(l.luma)(stage, l.Y);

  // 4:2:0 chroma has half the rows, so an odd start rounds down: luma row 35 gives chroma row 17.
  const size_t cr = l.CH == 288 ? first : first / 2;
  const size_t bh = l.CH * 3 / 4;
  uint8_t* cstage = m_pChroma + 2 * l.CW;
  const bool cbelow = cr + bh < l.CH;
  // Each plane is staged at its own offset, C apart. At most 217 of 288 rows (109 of 144) are
  // used, so U's extra row does not reach V.
  CopyTwoPlanes(cstage, l.U + l.CW * cr, l.CW * (cbelow ? bh + 1 : bh), l.C);
  if (!cbelow)
    for (int plane = 0; plane < 2; ++plane)
      std::memcpy(cstage + plane * l.C + l.CW * bh, cstage + plane * l.C + l.CW * (bh - 1), l.CW);
  m_Kernels.Enlarge(l.chroma)(cstage, l.U);
}

// The colorimetry is set only after the conversion has returned, so a picture that throws keeps
// its old value. A cvt other than 0 and 1 changes nothing.
void CAspect2_586::Process(CVideoTarget* target, double /*positionMs*/) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || frame->fourCC != fourcc::YYUV)
    throw std::runtime_error(std::string(m_pszClass) + "::Process : unsupported input format");
  const CAspect2Data& d = *m_Config.GetData();
  if (d.cvt == 0) {
    // voffs counts rows of a 288-row field. The 64-bit product cannot overflow, and clamping comes
    // before the narrowing to int.
    const int64_t row = static_cast<int64_t>(frame->height) * d.voffs / 288;
    Convert_4_3_To_16_9(frame, static_cast<int>(std::clamp<int64_t>(row, 0, 72)));
    target->SetColorimetry(3);
  } else if (d.cvt == 1) {
    Convert_16_9_To_4_3(frame, 36);
    target->SetColorimetry(2);
  }
}

// ---- dialog -------------------------------------------------------------------

namespace {
// Slot of a control in m_bVisible, or -1 for an id outside the range.
int Index(unsigned control) {
  return control >= kAspectButton0 && control <= kAspectButton3 ? static_cast<int>(control - kAspectButton0) : -1;
}
}  // namespace

const fxframe::FxDialogTemplate& CAspect2ConfigBox::DialogTemplate() const { return aspectview::Aspect2Template(); }

// cvt and voffs are exchanged directly with the record, but hoffs goes through
// m_nHorizontalSlider: loaded from the record before a write, clamped back into it after a read.
void CAspect2ConfigBox::Exchange(bool read) {
  if (!PrepareExchange(m_bBound)) return;
  CAspect2Data& d = *m_Config.GetData();
  if (!read) m_nHorizontalSlider = d.hoffs;
  aspectview::Exchange(Host(), Window(), read, {&d.cvt, &d.voffs, &m_nHorizontalSlider}, aspectview::Aspect2Buttons());
  if (read) ReadControls();
}

std::string CAspect2ConfigBox::GetConfigString() {
  Exchange(true);
  return m_Config.SaveToXML();
}

bool CAspect2ConfigBox::IsConversionButton(int id) const {
  return id == kAspectButton0 || id == kAspectButton1 || id == kAspectButton2;
}

void CAspect2ConfigBox::SetConfigString(const char* configXml) {
  m_Config.ReadFromXML(configXml);
  // Reached only if the XML was read, so a throwing first call leaves the box unbound.
  m_bBound = true;
  // Exchange may return early, so the slider is loaded here as well; otherwise the next
  // ReadControls would put a stale position over the hoffs just read.
  m_nHorizontalSlider = m_Config.GetData()->hoffs;
  Exchange(false);
}

bool CAspect2ConfigBox::IsVisible(unsigned control) const {
  const int i = Index(control);
  return i >= 0 && m_bVisible[i];
}

void CAspect2ConfigBox::UpdateControls() {
  if (!m_bBound) return;
  const CAspect2Data& d = *m_Config.GetData();
  if (d.gui_no_cvt_chng != 0)
    for (unsigned b : {kAspectButton0, kAspectButton1, kAspectButton2}) m_bVisible[Index(b)] = false;
  // The vertical pair belongs to the enlargement and the horizontal pair to pan-scan; the
  // letterbox (1) shows neither.
  m_bVisible[Index(kAspectVGroup)] = m_bVisible[Index(kAspectVSlider)] = d.cvt == 0;
  m_bVisible[Index(kAspectHGroup)] = m_bVisible[Index(kAspectHSlider)] = d.cvt == 2;
  if (HasWindow()) aspectview::ShowControls(Host(), Window(), m_bVisible);
}

void CAspect2ConfigBox::ReadControls() {
  m_Config.GetData()->hoffs = std::clamp(m_nHorizontalSlider, kAspectHSliderSetup.min, kAspectHSliderSetup.max);
}

void CAspect2ConfigBox::ClickConversion(int cvt) {
  // Picks up a horizontal position still waiting in the slider, so that it is in the record when
  // the change is posted.
  ReadControls();
  m_Config.GetData()->cvt = std::clamp(cvt, 0, 2);
  UpdateControls();
  PostChanged();
}

void CAspect2ConfigBox::ScrollVertical(int position) {
  ReadControls();
  m_Config.GetData()->voffs = std::clamp(position, kAspectVSliderSetup.min, kAspectVSliderSetup.max);
  PostChanged();
}

void CAspect2ConfigBox::Confirm() {
  ReadControls();
  PostChanged();
}
