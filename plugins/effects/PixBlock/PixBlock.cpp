/*
 * Pixelates rectangular regions of a picture in place, each block taking the value of its top-left
 * sample. Config stores the parameters and video system that Process needs. Process asks every
 * region map for its rectangle at the current time, first by milliseconds and then by field count,
 * and PixelateRegion scales it to the picture and hands each plane to Blocks, which uses HoldRuns
 * across a line and copies that line down. Maps apply in order, so where regions overlap a later
 * one works on already pixelated samples.
 */
#include "plugins/effects/PixBlock/PixBlock.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "imaging/frame/FourCC.h"
#include "plugins/effects/fxframe/FxPictures.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

// Samples p[0], p[stride], ... of `count`: the first of each run of `run`
// held over the run.
void HoldRuns(uint8_t* p, int stride, int count, int run) {
  // Besides skipping needless work, this keeps a run of 0 from looping forever below. With count
  // 10 and run 4, samples 0, 4 and 8 keep their values and the last run is just 8 and 9.
  if (run <= 1) return;
  for (int s = 0; s < count; s += run) {
    const uint8_t v = p[static_cast<size_t>(s) * stride];
    for (int i = s + 1; i < std::min(s + run, count); ++i) p[static_cast<size_t>(i) * stride] = v;
  }
}

// Lines [first, first + lines) of a plane: each `vrun`-th line held
// horizontally (by `hold`) and its `bytes` from `offset` copied down the
// following lines of its block.
template <class Hold>
void Blocks(uint8_t* plane, size_t pitch, int first, int lines, size_t offset, size_t bytes, int vrun, Hold hold) {
  // A vrun of 0, which small blocks can give, must still advance the loop by one line.
  const int step = std::max(vrun, 1);
  for (int i = 0; i < lines; i += step) {
    uint8_t* line = plane + static_cast<size_t>(first + i) * pitch + offset;
    // Holding comes before copying, so the lines below receive the finished row. Blocks start at
    // the region's first line rather than on a grid fixed to the picture.
    hold(line);
    for (int j = i + 1; j < std::min(i + step, lines); ++j)
      std::memcpy(plane + static_cast<size_t>(first + j) * pitch + offset, line, bytes);
  }
}

}  // namespace

// ---- parameters -------------------------------------------------------------

void CPixBlockConfig::Reset() { m_Data = CPixBlockData(); }

void CPixBlockConfig::ReadFromXML(const char* configXml) {
  // Runs before parsing, so text that fails to load leaves the defaults, and an absent node keeps
  // its default too.
  Reset();
  MSXMLWrapper::CXml xml;
  if (!xml.LoadXml(configXml)) throw std::runtime_error("CPixBlockConfig::ReadFromXML - No valid config_string");
  MSXMLWrapper::CXmlNodePtr width = xml.SelectSingleNode("//config[1]/block_width");
  if (!width->IsNull()) m_Data.block_width = static_cast<uint32_t>(width->GetIntValue(8));
  MSXMLWrapper::CXmlNodePtr height = xml.SelectSingleNode("//config[1]/block_height");
  if (!height->IsNull()) m_Data.block_height = static_cast<uint32_t>(height->GetIntValue(8));
  m_Data.regions.ReadFromXML(configXml);
  m_Data.regions2.ReadFromXML(configXml);
}

std::string CPixBlockConfig::SaveToXML() const {
  MSXMLWrapper::CXml xml;
  if (!xml.CreateDocument()) return {};
  MSXMLWrapper::CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("block_width")->SetUIntValue(m_Data.block_width);
  root->AddChild("block_height")->SetUIntValue(m_Data.block_height);
  return AppendToConfig(xml.GetConfigText(), {m_Data.regions.SaveToXML(), m_Data.regions2.SaveToXML()});
}

// ---- effect -------------------------------------------------------------------

void CPixBlock_586::Config(double /*fxDurationMs*/, const char* configXml, int /*width*/, int /*height*/,
                           VrkTbx::VideoSystem videoSystem) {
  // Comes first because it can throw; the video system then keeps its earlier value.
  m_Config.ReadFromXML(configXml);
  m_VideoSystem = videoSystem;
}

void CPixBlock_586::Process(CVideoTarget* target, double positionMs) {
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || !fxframe::IsMixFormat(frame->fourCC))
    throw std::runtime_error("CPixBlock_586::Process : unsupported input format");
  // A supported format without pixel memory is a quiet no-op, unlike the missing frame above,
  // which throws.
  if (frame->buffer == nullptr) return;
  const CPixBlockData& data = *m_Config.GetData();
  for (const CMMERegionMap& map : data.regions) {
    // The try sits inside the loop so that a map with no region at this time skips only itself and
    // the following maps still apply.
    try {
      PixelateRegion(target, map.GetRegionAt(positionMs), map.GetCanvWidth(), map.GetCanvHeight(), frame->fourCC);
    } catch (const MMERegionMapMaker::out_of_bound_exception&) {
    }
  }
  // Without a timecode the maps keyed by it have nothing to say.
  if (!target->GetTimeCode().IsValid()) return;
  const uint32_t fields = target->GetTimeCode().GetFieldCount();
  for (const CMMERegionMap2& map : data.regions2) {
    try {
      PixelateRegion(target, map.GetRegionAt(fields), map.GetCanvWidth(), map.GetCanvHeight(), frame->fourCC);
    } catch (const MMERegionMapMaker::out_of_bound_exception&) {
    }
  }
}

void CPixBlock_586::PixelateRegion(CVideoTarget* target, const CMMERegion& region, int32_t canvasWidth,
                                   int32_t canvasHeight, uint32_t fourCC) const {
  CYUVFrame& f = *target->GetFrame();
  // The canvas size is what region coordinates are scaled by, so an empty canvas gives no usable
  // scale.
  if (canvasWidth <= 0 || canvasHeight <= 0) return;
  const CPixBlockData& data = *m_Config.GetData();
  // At least 1, because the width is a divisor in the ratio. The 64-bit type keeps the product
  // with the picture width from overflowing for huge parameters.
  const int64_t bw = std::max<uint32_t>(data.block_width, 1);
  const int64_t bh = std::max<uint32_t>(data.block_height, 1);
  const double ratio = static_cast<double>(bh) / static_cast<double>(bw);
  const int fieldDivisor = f.progressive == 0 ? std::max(TcGetFieldsPerFrame(m_VideoSystem), 1) : 1;
  // Block sizes are meant for a picture 720 wide: 8 at width 1920 gives 1920 * 8 / 720 = 21. With
  // equal block height, vrun is then 21 for a progressive frame, or 10 when interlaced with two
  // fields per frame.
  const int run = static_cast<int>(std::min<int64_t>(f.width * bw / 720, f.width));
  const int vrun = static_cast<int>(std::min(ratio * run / fieldDivisor, static_cast<double>(f.height)));

  const CPictureSpan cols = ScaleToPicture(region.x, region.w, f.width, canvasWidth);
  const CPictureSpan rows = ScaleToPicture(region.y, region.h, f.height, canvasHeight);
  if (rows.count == 0 || cols.count == 0) return;

  // Packed pixels take two bytes each, in the order Y, Cb, Y, Cr. Luma is thus every second byte,
  // and each chroma component every fourth, with half as many samples and half the run.
  if (fourCC == fourcc::YUY2) {
    const size_t pitch = 2u * f.width;
    const int m = cols.count;
    Blocks(f.buffer, pitch, rows.first, rows.count, 2u * cols.first, 2u * m, vrun, [&](uint8_t* line) {
      HoldRuns(line, 2, m, run);
      HoldRuns(line + 1, 4, m / 2, run / 2);
      HoldRuns(line + 3, 4, m / 2, run / 2);
    });
    return;
  }
  Blocks(f.buffer, f.width, rows.first, rows.count, cols.first, cols.count, vrun,
         [&](uint8_t* line) { HoldRuns(line, 1, cols.count, run); });
  // Format 2 has a chroma row for every luma row; otherwise there are half as many, so the block
  // height halves as well.
  const int chromaVrun = f.chromaFormat == 2 ? vrun : vrun / 2;
  // The chroma spans are scaled afresh from the canvas, against the chroma plane's own size.
  const CPictureSpan ccols = ScaleToPicture(region.x, region.w, f.chromaWidth, canvasWidth);
  const CPictureSpan crows = ScaleToPicture(region.y, region.h, f.chromaHeight, canvasHeight);
  for (int plane = 0; plane < 2; ++plane) {
    uint8_t* base = f.buffer + f.lumaSize + static_cast<size_t>(plane) * f.chromaSize;
    Blocks(base, f.chromaWidth, crows.first, crows.count, ccols.first, ccols.count, chromaVrun,
           [&](uint8_t* line) { HoldRuns(line, 1, ccols.count, run); });
  }
}

// ---- dialog model -----------------------------------------------------------------

void CPixBlockConfigBox::SetBlockWidth(unsigned width) {
  // Limits the upper end only; a 0 is stored as it is and acts as 1 when drawing. Sizes read from
  // XML do not pass through this limit.
  m_Config.GetData()->block_width = std::min(width, 128u);
  PostChanged();
}

void CPixBlockConfigBox::SetBlockHeight(unsigned height) {
  // The parameter is unsigned, so a negative argument arrives as a huge number and ends up as 128.
  m_Config.GetData()->block_height = std::min(height, 128u);
  PostChanged();
}
