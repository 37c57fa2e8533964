/*
 * Wipes from picture A to picture B behind a moving line of one colour, writing the result into A.
 * Process checks the pair and picks the direction; PlaceLine then turns the position into the
 * line's start and end, which are kept in the object. The horizontal wipe hands bands of rows to a
 * shared thread pool, whose contexts come back to WipeBand, so the placement must be finished
 * before any band starts. The vertical wipe copies and fills whole rows on the calling thread. The
 * parameters come from XML, and the dialog model edits the same data.
 */
#include "plugins/effects/LineSweep/LineSweep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ColorTables.h"
#include "plugins/effects/fxframe/FxBands.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/threads/SharedThreadPool.h"

namespace {

using SharedPool = VrkTbx::Thread::TSharedMultiThreads<CLineSweep_586::CLineSweepContext>;

// The colour table of BT.601 at studio range.
constexpr int kBt601Studio = 5;

// An exact match: "True" or "1" count as false.
bool IsTrue(const std::string& text) { return text == "true"; }

// Rows follow each other without padding, so the width is also the pitch.
uint8_t* LumaRow(CYUVFrame& f, int y) { return f.buffer + static_cast<size_t>(y) * f.width; }
const uint8_t* LumaRow(const CYUVFrame& f, int y) { return f.buffer + static_cast<size_t>(y) * f.width; }
// Plane 0 is Cb and plane 1 Cr; they follow the luma and have equal sizes.
uint8_t* ChromaRow(CYUVFrame& f, int plane, int c) {
  return f.buffer + f.lumaSize + static_cast<size_t>(plane) * f.chromaSize + static_cast<size_t>(c) * f.chromaWidth;
}
const uint8_t* ChromaRow(const CYUVFrame& f, int plane, int c) {
  return f.buffer + f.lumaSize + static_cast<size_t>(plane) * f.chromaSize + static_cast<size_t>(c) * f.chromaWidth;
}
uint8_t* PackedRow(CYUVFrame& f, int y) { return f.buffer + static_cast<size_t>(y) * 2 * f.width; }
const uint8_t* PackedRow(const CYUVFrame& f, int y) { return f.buffer + static_cast<size_t>(y) * 2 * f.width; }

// Copies [from, to) at the same offset in both rows. The test matters: a negative length would
// turn into a huge size_t.
void CopyRange(uint8_t* dst, const uint8_t* src, int from, int to) {
  if (to > from) std::memcpy(dst + from, src + from, static_cast<size_t>(to - from));
}
void FillRange(uint8_t* dst, uint8_t value, int from, int to) {
  if (to > from) std::memset(dst + from, value, static_cast<size_t>(to - from));
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CLineSweepConfig::Reset() { m_Data = CLineSweepData(); }

// Starts from the defaults, so a text that fails to load leaves default parameters and not the
// previous ones.
void CLineSweepConfig::ReadFromXML(const char* configXml) {
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CLineSweepConfig::::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  if (config->IsNull()) throw std::runtime_error("CLineSweepConfig::::ReadFromXML - No Result from xpath search");
  // Taken as written, even if negative or too large; the wipes limit it when they use it.
  m_Data.transitionWidth = config->GetChild("transition_width720", true)->GetIntValue(10);
  m_Data.leftToRight = IsTrue(config->GetChild("left_to_right", true)->GetText("true"));
  m_Data.vertical = IsTrue(config->GetChild("vertical", true)->GetText("false"));
  const std::string colour = config->GetChild("lncolor", true)->GetText("#ffffff");
  unsigned rgb = 0xFFFFFF;
  // Text that does not match gives white. Fewer digits are read as a plain number, so "#ff" is
  // 0x0000FF, blue.
  if (std::sscanf(colour.c_str(), "#%06X", &rgb) != 1) rgb = 0xFFFFFF;
  rgb &= 0xFFFFFF;
  // Stored with red in the low byte: "#ff8000" becomes 0x0080FF.
  m_Data.lineColor = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// Yields an empty string if no document can be created.
std::string CLineSweepConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("transition_width720")->SetIntValue(m_Data.transitionWidth);
  root->AddChild("left_to_right")->SetText(m_Data.leftToRight ? "true" : "false");
  root->AddChild("vertical")->SetText(m_Data.vertical ? "true" : "false");
  const uint32_t c = m_Data.lineColor;
  char text[16];
  // Swaps red and blue back and pads to six digits, so 0x0080FF is saved as "#ff8000" and reads
  // back to the same value.
  std::snprintf(text, sizeof text, "#%06x", ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
  root->AddChild("lncolor")->SetText(text);
  return xml.GetConfigText();
}

// ---- effect -------------------------------------------------------------------

void CLineSweep_586::CLineSweepContext::Run() {
  // A pooled band enters here and finds its effect through owner; without pool threads WipeBand is
  // called directly.
  if (owner == nullptr) throw run_exception("CLineSweepContext - Invalid CLineSweep Pointer");
  owner->WipeBand(*this);
}

// Registers as a user of the shared pool; the destructor gives that up again, so the two must stay
// paired.
CLineSweep_586::CLineSweep_586() : m_pPool(SharedPool::AddUser(0)) {}

CLineSweep_586::~CLineSweep_586() { SharedPool::ReleaseUser(); }

// The picture size is not needed here, as Process takes it from the pictures. If the XML is
// refused, the new duration is already set and the parameters are the defaults.
void CLineSweep_586::Config(double fxDurationMs, const char* configXml, int /*width*/, int /*height*/,
                            VrkTbx::VideoSystem /*videoSystem*/) {
  m_nLineStart = m_nLineEnd = 0;
  m_dDurationMs = 0.0;
  m_Config.Reset();
  m_dDurationMs = fxDurationMs;
  m_Config.ReadFromXML(configXml);
}

// Unpacks red from the low byte, the order in which lineColor is stored.
CLineSweep_586::CFill CLineSweep_586::FillOf(uint32_t colour) {
  const RgbToYuvTables tables = GetRgbToYuvTables(kBt601Studio);
  const auto r = static_cast<uint8_t>(colour & 0xFF);
  const auto g = static_cast<uint8_t>((colour >> 8) & 0xFF);
  const auto b = static_cast<uint8_t>((colour >> 16) & 0xFF);
  return {RgbToLuma(tables, r, g, b), RgbToCb(tables, r, g, b), RgbToCr(tables, r, g, b)};
}

void CLineSweep_586::Process(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  const CYUVFrame* fa = a != nullptr ? a->GetFrame() : nullptr;
  const CYUVFrame* fb = b != nullptr ? b->GetFrame() : nullptr;
  // The wipe copies bytes between the pictures without converting, so both need the same layout
  // and size. Pictures that pass but have no buffer are left alone without an error.
  if (fa == nullptr || fb == nullptr || !fxframe::IsMixFormat(fa->fourCC) || fa->fourCC != fb->fourCC)
    throw std::runtime_error("CLineSweep_586::Process : unsupported input format");
  if (fa->width != fb->width || fa->height != fb->height)
    throw std::runtime_error(
        "CLineSweep_586::Process - input pictures have not the same dimensions ! Not applying effect");
  if (fa->buffer == nullptr || fb->buffer == nullptr) return;
  if (m_Config.GetData()->vertical)
    ProcessVertical(a, b, positionMs);
  else
    ProcessHorizontal(a, b, positionMs);
}

// For size 720 and t = 10, an offset of 4 gives [-6, 4) from the left, cut to [0, 4), so the line
// slides in from the edge. An offset of 730 gives start and end 720: the line has left and B fills
// the picture. From the right, an offset of 4 gives [716, 720).
void CLineSweep_586::PlaceLine(int size, int t, double positionMs) {
  const int64_t k = fxframe::SweepOffset(size, t, positionMs, m_dDurationMs);
  const int64_t start = m_Config.GetData()->leftToRight ? k - t : size - k;
  m_nLineStart = static_cast<int>(std::clamp<int64_t>(start, 0, size));
  // The end is limited by the start just stored, so the order of these two lines matters and the
  // line is never negative in length.
  m_nLineEnd = static_cast<int>(std::clamp<int64_t>(start + t, m_nLineStart, size));
}

void CLineSweep_586::ProcessHorizontal(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  CYUVFrame* fa = a->GetFrame();
  const CYUVFrame* fb = b->GetFrame();
  CLineSweepData& data = *m_Config.GetData();
  const int w = fa->width;
  // The width is meant for a picture of this reference width and scaled to the real one: 10 stays
  // 10 at 1920 columns and becomes 10 * 1440 / 1920 = 7 at 1440.
  const int reference = fa->height == 720 ? 1280 : (w < 960 ? 720 : 1920);
  // data refers to the stored parameters, so the limited width stays in them.
  data.transitionWidth = std::clamp(data.transitionWidth, 0, reference);
  PlaceLine(w, static_cast<int>(static_cast<int64_t>(data.transitionWidth) * w / reference), positionMs);
  const CFill fill = FillOf(data.lineColor);

  if (m_pPool == nullptr || !m_pPool->HasThreads()) {
    CLineSweepContext whole;
    whole.a = fa;
    whole.b = fb;
    whole.lines = fa->height;
    whole.chromaLines = fa->chromaHeight;
    whole.fill = fill;
    whole.owner = this;
    WipeBand(whole);
    return;
  }
  // A band is worth a hand-off to a worker from about this many bytes of a.
  constexpr size_t kShareBytes = 512 * 1024;
  const size_t bytes = fa->TotalSize();
  // Rounds down but gives at least one: a 1920 by 1080 4:2:2 picture has 4147200 bytes and gets 7
  // shares, a 720 by 576 one gets 1.
  const auto shares = static_cast<unsigned>(std::max<size_t>(bytes / kShareBytes, 1));
  fxframe::RunSharedOnPool(*m_pPool, shares, [&](CLineSweepContext& context, unsigned i, unsigned n) {
    const fxframe::CBand luma = fxframe::BandOf(fa->height, i, n);
    // Chroma is divided by its own row count, which can be smaller than the luma's.
    const fxframe::CBand chroma = fxframe::BandOf(fa->chromaHeight, i, n);
    context.a = fa;
    context.b = fb;
    context.firstLine = luma.first;
    context.lines = luma.count;
    context.firstChromaLine = chroma.first;
    context.chromaLines = chroma.count;
    context.fill = fill;
    context.owner = this;
  });
}

// Reads the line's placement and the parameters without changing them and writes only the rows its
// band names, so bands can run side by side.
void CLineSweep_586::WipeBand(const CLineSweepContext& band) const {
  CYUVFrame& a = *band.a;
  const CYUVFrame& b = *band.b;
  const bool ltr = m_Config.GetData()->leftToRight;
  const int w = a.width;
  const int ls = m_nLineStart;
  const int le = m_nLineEnd;
  // Chroma columns cover two pixels: a line at [100, 110) has its chroma at [50, 55).
  const int cs = ls / 2;
  const int cn = (le - ls) / 2;
  const int ce = le / 2;
  if (a.fourCC == fourcc::YUY2) {
    for (int y = band.firstLine; y < band.firstLine + band.lines; ++y) {
      uint8_t* row = PackedRow(a, y);
      if (ltr)
        CopyRange(row, PackedRow(b, y), 0, 2 * ls);
      else
        CopyRange(row, PackedRow(b, y), 2 * le, 2 * w);
      // Luma sits at every second byte, and the chroma of a pixel pair at bytes 1 and 3 of its
      // group of four, hence the separate loops.
      for (int x = ls; x < le; ++x) row[2 * x] = band.fill.y;
      for (int k = cs; k < std::min(cs + cn, w / 2); ++k) {
        row[4 * k + 1] = band.fill.cb;
        row[4 * k + 3] = band.fill.cr;
      }
    }
    return;
  }
  for (int y = band.firstLine; y < band.firstLine + band.lines; ++y) {
    uint8_t* row = LumaRow(a, y);
    if (ltr)
      CopyRange(row, LumaRow(b, y), 0, ls);
    else
      CopyRange(row, LumaRow(b, y), le, w);
    FillRange(row, band.fill.y, ls, le);
  }
  // Copies stop at the narrower chroma row, so neither picture is overrun.
  const int cw = std::min(a.chromaWidth, b.chromaWidth);
  const uint8_t fills[2] = {band.fill.cb, band.fill.cr};
  for (int plane = 0; plane < 2; ++plane) {
    for (int c = band.firstChromaLine; c < band.firstChromaLine + band.chromaLines; ++c) {
      uint8_t* row = ChromaRow(a, plane, c);
      const uint8_t* src = ChromaRow(b, plane, fxframe::SourceChromaRow(a, b, c));
      if (ltr)
        CopyRange(row, src, 0, std::min(cs, cw));
      else
        CopyRange(row, src, std::min(ce, cw), cw);
      // The fill reads nothing from b, so a's own chroma width is its limit.
      FillRange(row, fills[plane], std::min(cs, static_cast<int>(a.chromaWidth)),
                std::min(cs + cn, static_cast<int>(a.chromaWidth)));
    }
  }
}

void CLineSweep_586::ProcessVertical(CVideoTarget* a, CVideoTarget* b, double positionMs) {
  CYUVFrame& fa = *a->GetFrame();
  const CYUVFrame& fb = *b->GetFrame();
  const CLineSweepData& data = *m_Config.GetData();
  const int h = fa.height;
  // Not scaled to the picture, unlike the horizontal wipe, and not written back.
  const int width = std::max(data.transitionWidth, 0);
  // A picture not marked progressive gets half the rows: a width of 10 gives 5.
  PlaceLine(h, fa.progressive != 0 ? width : width / 2, positionMs);
  const CFill fill = FillOf(data.lineColor);
  // In this wipe the flag means from top to bottom.
  const bool ltr = data.leftToRight;
  const int ls = m_nLineStart;
  const int le = m_nLineEnd;
  // Rows of b at [from, to) and line rows at [ls, le).
  const int from = ltr ? 0 : le;
  const int to = ltr ? ls : h;

  if (fa.fourCC == fourcc::YUY2) {
    const int pitch = 2 * fa.width;
    for (int y = from; y < to; ++y) std::memcpy(PackedRow(fa, y), PackedRow(fb, y), static_cast<size_t>(pitch));
    for (int y = ls; y < le; ++y) {
      uint8_t* row = PackedRow(fa, y);
      // Writes whole pixel pairs only, so it stays inside the row at an odd width.
      for (int x = 0; x + 3 < pitch; x += 4) {
        row[x] = fill.y;
        row[x + 1] = fill.cb;
        row[x + 2] = fill.y;
        row[x + 3] = fill.cr;
      }
    }
    return;
  }
  for (int y = from; y < to; ++y) std::memcpy(LumaRow(fa, y), LumaRow(fb, y), fa.width);
  for (int y = ls; y < le; ++y) std::memset(LumaRow(fa, y), fill.y, fa.width);

  // Chroma format 1 has half the rows: a line at rows [21, 31) fills chroma rows [10, 15).
  const int halve = fa.chromaFormat == 1 ? 2 : 1;
  const int ch = fa.chromaHeight;
  const int cs = std::min(ls / halve, ch);
  const int cn = (le - ls) / halve;
  const int cEnd = std::min(cs + cn, ch);
  // B starts where the chroma line ends, not at le / halve. For [3, 8) halved, the line takes rows
  // 1 and 2 and B starts at 3, so rounding leaves no row of A between them.
  const int cFrom = ltr ? 0 : cEnd;
  const int cTo = ltr ? cs : ch;
  const size_t run = std::min(fa.chromaWidth, fb.chromaWidth);
  const uint8_t fills[2] = {fill.cb, fill.cr};
  for (int plane = 0; plane < 2; ++plane) {
    for (int c = cFrom; c < cTo; ++c)
      std::memcpy(ChromaRow(fa, plane, c), ChromaRow(fb, plane, fxframe::SourceChromaRow(fa, fb, c)), run);
    for (int c = cs; c < cEnd; ++c) std::memset(ChromaRow(fa, plane, c), fills[plane], fa.chromaWidth);
  }
}

// ---- dialog model -----------------------------------------------------------------

void CLineSweepConfigBox::SetConfigString(const char* configXml, unsigned /*totalFrames*/) {
  // Loads without posting a change, unlike the setters.
  m_Config.ReadFromXML(configXml);
}

void CLineSweepConfigBox::SetTransitionWidth(int width) {
  // 1920 is the largest reference width; narrower pictures limit the value further when wiped
  // horizontally.
  m_Config.GetData()->transitionWidth = std::clamp(width, 0, 1920);
  PostChanged();
}

void CLineSweepConfigBox::SetDirectionIndex(int index) {
  // Index 0 is left to right, any other index the opposite.
  m_Config.GetData()->leftToRight = index == 0;
  PostChanged();
}

void CLineSweepConfigBox::SetLineColor(uint32_t colour) {
  // Expects red in the low byte, as it is stored, and drops the top byte.
  m_Config.GetData()->lineColor = colour & 0xFFFFFF;
  PostChanged();
}
