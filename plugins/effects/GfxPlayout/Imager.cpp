/*
 * Turns rendered graphics pictures into keyable video pictures and serves single frames for a
 * preview. For keying, a frame is stored as B G R A, converted to YUV with an alpha plane, split
 * into fields if needed and then applied to a target; a key-mix file can take the place of the
 * first two steps. For the preview, a cache miss makes the loader ask the client for a run of
 * frames, which come back through StoreRGBFrame into pool buffers and from there into the cache.
 * The cache holds bare pointers into that pool, so its entries have to go before the pool is freed
 * for reuse.
 */
#include "plugins/effects/GfxPlayout/Imager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "imaging/frame/AlphaKeyPlane.h"
#include "imaging/frame/FourCC.h"
#include "plugins/effects/GfxPlayout/NleClient.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/Keyblend/KMData.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/text/WException.h"
#include "platform/paths/below_root.h"

namespace mmeVideoFx::Orad::Imager {
namespace Internal {

namespace {

// No pixel is a marker colour: no 24-bit colour equals it.
constexpr uint32_t kNoMarker = 0x1000000u;
// ITU-R BT.601, studio range.
constexpr int kStudioRange = 5;

// Copying each word out and back with memcpy puts no alignment demand on either buffer. The word
// 0x44332211 becomes 0x44112233: the outer and third bytes stay, the other two change places.
void SwapWords(const uint8_t* from, uint8_t* to, std::size_t words) {
  for (std::size_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, from + 4 * i, 4);
    w = SwapRedBlue(w);
    std::memcpy(to + 4 * i, &w, 4);
  }
}

}  // namespace

// ---- CYUVImageConvertor --------------------------------------------------------

void CYUVImageConvertor::StoreRGB32(const uint8_t* pixels, unsigned width, unsigned height) {
  // An empty picture leaves the former one in place. After a successful store the field pictures
  // are still the old ones until CreateTopAndBottomField runs.
  if (pixels == nullptr || width == 0 || height == 0) return;
  m_Processor.ConvertFromRGB_packed(pixels, 32, static_cast<int>(width), static_cast<int>(height), &m_Frame, nullptr,
                                    fourcc::YYUV, kNoMarker, kNoMarker, kNoMarker, kNoMarker, kNoMarker, kStudioRange);
  StoreAlphaFrame(pixels, width, height);
}

void CYUVImageConvertor::StoreAlphaFrame(const uint8_t* pixels, unsigned width, unsigned height) {
  m_Alpha.SetSize(static_cast<int>(width), static_cast<int>(height));
  uint8_t* alpha = m_Alpha.GetBuffer();
  const std::size_t count = static_cast<std::size_t>(width) * height;
  // Alpha is byte 3 of each pixel, so pixel 2 takes byte 11. Both sides are packed without padding
  // between lines.
  for (std::size_t i = 0; i < count; ++i) alpha[i] = pixels[4 * i + 3];
}

void CYUVImageConvertor::StoreYUV422AndAlpha(const CYUVFrame* picture, const VrkEdit::CVideoAlphaKeyDatas* alpha) {
  // Both parts are needed, so a new picture is never paired with an older alpha plane.
  if (picture == nullptr || alpha == nullptr) return;
  m_Frame.CopyFrom(picture);
  m_Alpha.CopyFrom(*alpha);
}

// The fields of a planar frame of an odd height (which the image processor
// does not split): the last line goes to neither.
static void SplitOddFrame(const CYUVFrame& whole, CYUVFrame& top, CYUVFrame& bottom) {
  const uint16_t lines = whole.height / 2;
  for (CYUVFrame* field : {&top, &bottom}) {
    // A field keeps its memory as long as its layout still fits. Both fields are prepared before
    // the first line is copied, so a failed allocation returns with nothing copied.
    if (field->width != whole.width || field->height != lines || field->fourCC != whole.fourCC ||
        field->chromaFormat != whole.chromaFormat || field->buffer == nullptr)
      if (field->MemAlloc(whole.width, lines, whole.chromaFormat, whole.fourCC) != 0) return;
  }
  // The three planes lie one behind the other in a single buffer. The copy below takes the same
  // number of lines from each, so the chroma planes must have as many lines as the luma plane; the
  // caller lets only chromaFormat 2 through.
  const uint8_t* planes[3] = {whole.buffer, whole.buffer + whole.lumaSize, whole.buffer + whole.lumaSize + whole.chromaSize};
  const std::size_t widths[3] = {whole.width, whole.chromaWidth, whole.chromaWidth};
  for (int f = 0; f < 2; ++f) {
    CYUVFrame& field = f == 0 ? top : bottom;
    uint8_t* out[3] = {field.buffer, field.buffer + field.lumaSize, field.buffer + field.lumaSize + field.chromaSize};
    for (int p = 0; p < 3; ++p)
      for (uint16_t line = 0; line < lines; ++line)
        std::memcpy(out[p] + line * widths[p], planes[p] + (2 * line + f) * widths[p], widths[p]);
  }
}

void CYUVImageConvertor::CreateTopAndBottomField() {
  // A 'YYUV' frame of 487 lines is split here into two fields of 243, while one of 486 lines goes
  // to the image processor. The alpha plane is split the same way in both cases.
  if (m_Frame.height % 2 != 0 && m_Frame.fourCC == fourcc::YYUV && m_Frame.chromaFormat == 2 && m_Frame.buffer)
    SplitOddFrame(m_Frame, m_Top, m_Bottom);
  else
    m_Processor.UnpackFields(&m_Frame, &m_Top, &m_Bottom, true);
  VrkEdit::UnpackAlphaFields(m_Alpha, m_AlphaTop, m_AlphaBottom, true);
}

// Does nothing when no graphics have been stored or the sizes differ, so the target keeps its
// picture and no error reaches the caller.
void CYUVImageConvertor::ApplyKey(CYUVFrame* target, const CYUVFrame& overlay,
                                  const VrkEdit::CVideoAlphaKeyDatas& alpha) {
  if (target == nullptr || overlay.buffer == nullptr) return;
  if (target->width != overlay.width || target->height != overlay.height) {
    LOG4CXX_DEBUG(PictureLogger(), "No keying: the picture is " << target->width << " x " << target->height
                                                                << ", the graphics " << overlay.width << " x "
                                                                << overlay.height);
    return;
  }
  // The key must cover the overlay pixel for pixel; a plane of another size would pair pixels with
  // the wrong alpha.
  if (alpha.GetLineLength() != overlay.width || alpha.GetLineCount() != overlay.height) return;
  const CAlphaKeyPlaneView key(alpha.GetBuffer(), alpha.GetSize(), alpha.GetLineLength(), alpha.GetLineCount());
  m_Processor.ApplyKey(target, &overlay, &key, 255, -1);
}

void CYUVImageConvertor::ApplyFrame(CYUVFrame* target) { ApplyKey(target, m_Frame, m_Alpha); }

// The target here is a single field: with graphics of 1080 lines it must have 540, or the size
// check in ApplyKey turns it away. The fields must have been made by CreateTopAndBottomField
// first.
void CYUVImageConvertor::ApplyField(CYUVFrame* target, bool topField) {
  if (topField)
    ApplyKey(target, m_Top, m_AlphaTop);
  else
    ApplyKey(target, m_Bottom, m_AlphaBottom);
}

// ---- CRGBImageConvertor --------------------------------------------------------

void CRGBImageConvertor::StoreRGBFrame(const uint8_t* pixels, int width, int height) {
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  ReallocateRGBFrameBuffer(width, height);
  TransferReversingLinesWithConversionToBRGA(width, height, pixels);
}

void CRGBImageConvertor::ReallocateRGBFrameBuffer(int width, int height) {
  // Computed in 64 bits, since the product can exceed the 32-bit size field: 1920 x 1080 needs
  // 8294400 bytes, while 32768 x 32768 needs one more than UINT32_MAX and is refused.
  const uint64_t needed = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (needed > UINT32_MAX) throw std::bad_alloc();
  // A smaller picture reuses the larger block, so m_nSize is the capacity and not the size of the
  // current picture.
  if (m_nSize >= needed) return;
  m_pBuffer.reset();
  m_pBuffer = std::make_unique<uint8_t[]>(needed);
  m_nSize = static_cast<uint32_t>(needed);
}

void CRGBImageConvertor::TransferReversingLinesWithConversionToBRGA(int width, int height, const uint8_t* pixels) {
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  // With 3 rows, output row 0 comes from row 2, row 1 from itself and row 2 from row 0. Source and
  // buffer must not overlap.
  for (int r = 0; r < height; ++r)
    SwapWords(pixels + static_cast<std::size_t>(height - 1 - r) * row, m_pBuffer.get() + r * row,
              static_cast<std::size_t>(width));
}

// ---- CKMImageConvertor ---------------------------------------------------------

CKMImageConvertor::~CKMImageConvertor() = default;

bool CKMImageConvertor::Read(const std::string& path) {
  std::unique_ptr<KMDatas> data(CKMReader::Read(path.c_str(), fourcc::YYUV));
  // A null result replaces the former data too, after which GetBitmap and GetAlpha return null.
  m_pData = std::move(data);
  return m_pData && m_pData->GetNbFields() > 0;
}

void CKMImageConvertor::Write(const std::string& path, const CYUVFrame* picture,
                              const VrkEdit::CVideoAlphaKeyDatas* alpha) {
  if (picture == nullptr || alpha == nullptr || picture->buffer == nullptr)
    throw std::runtime_error("CKMImageConvertor::Write - No picture to write in " + path);
  KMDatas data;
  // The memory has to be reserved with the picture's size first, as bitmap 0 and alpha 0 are
  // filled next.
  data.ReserveMemory(1, picture->width, picture->height, fourcc::YYUV);
  if (data.GetBitmap(0)->CopyFrom(picture) != 0)
    throw std::runtime_error("CKMImageConvertor::Write - Cannot copy the picture for " + path);
  data.GetAlpha(0)->CopyFrom(*alpha);
  CKMWriter::Write(path.c_str(), data);
}

// The pointer belongs to the data last read and is no longer valid once another Read replaces it.
CYUVFrame* CKMImageConvertor::GetBitmap() {
  return m_pData && m_pData->GetNbFields() > 0 ? m_pData->GetBitmap(0) : nullptr;
}

VrkEdit::CVideoAlphaKeyDatas* CKMImageConvertor::GetAlpha() {
  return m_pData && m_pData->GetNbFields() > 0 ? m_pData->GetAlpha(0) : nullptr;
}

// ---- CStraightBuffers ----------------------------------------------------------

void CStraightBuffers::Initialize(int width, int height, int count) {
  // Negative sizes and counts become 0 and give an empty pool. A 256 x 150 picture takes 153600
  // bytes, so 10 of them take 1536000. One buffer must fit a signed 32-bit size, and that test
  // comes first, so the total cannot slip past the second limit by overflowing.
  const uint64_t size = static_cast<uint64_t>(std::max(width, 0)) * static_cast<uint64_t>(std::max(height, 0)) * 4;
  const uint64_t total = size * static_cast<uint64_t>(std::max(count, 0));
  if (size > INT32_MAX || total > (uint64_t{1} << 34)) throw std::bad_alloc();
  m_nBufferSize = static_cast<int32_t>(size);
  m_nCount = std::max(count, 0);
  m_nWidth = width;
  m_nHeight = height;
  AllocateMemoryBuffer(static_cast<unsigned long>(total));
  CreateFreeList();
}

void CStraightBuffers::AllocateMemoryBuffer(unsigned long size) {
  m_pBlock.reset();
  if (size > 0) m_pBlock = std::make_unique<uint8_t[]>(size);
}

// Marks all buffers as free at once without clearing their pixels. Pointers handed out before
// still point into the block but will be overwritten, so their holders must have dropped them.
// With buffers of 153600 bytes, buffer 2 starts at byte 307200.
void CStraightBuffers::CreateFreeList() {
  m_FreeList.clear();
  if (!m_pBlock || m_nBufferSize == 0) return;
  for (int32_t i = 0; i < m_nCount; ++i) m_FreeList.push_back(m_pBlock.get() + static_cast<std::size_t>(i) * m_nBufferSize);
}

// Buffers are not given back one by one; they become free again together, through Clear or
// Initialize.
uint8_t* CStraightBuffers::GetFreeBuffer() {
  if (m_FreeList.empty()) throw VrkTbx::wexception(L"Failed to allocate Buffer");
  uint8_t* buffer = m_FreeList.front();
  m_FreeList.pop_front();
  return buffer;
}

// The rows keep their order, bottom row first, which is what the positive height in the display's
// header stands for.
void CStraightBuffers::TransferWithConvertionToBGRA(const uint8_t* pixels, uint8_t* buffer) const {
  SwapWords(pixels, buffer, static_cast<std::size_t>(m_nBufferSize) / 4);
}

uint8_t* CStraightBuffers::AllocateAndTransfer(const uint8_t* pixels, int width, int height) {
  // A picture of another size would be read past its end (or cut).
  if (pixels == nullptr || width != m_nWidth || height != m_nHeight)
    throw VrkTbx::wexception(L"Failed to allocate Buffer");
  // Taken only after the size check, so a refused picture uses up no buffer.
  uint8_t* buffer = GetFreeBuffer();
  TransferWithConvertionToBGRA(pixels, buffer);
  return buffer;
}

// ---- CFrameImage ---------------------------------------------------------------

void CFrameImage::StoreRGBFrame(unsigned /*frameIndex*/, const uint8_t* pixels, int width, int height) {
  // The frame index is not used: the frame delivered last is the one CreateFrame converts.
  if (pixels == nullptr || width <= 0 || height <= 0) return;
  m_pRGB->StoreRGBFrame(pixels, width, height);
  m_nStoredWidth = width;
  m_nStoredHeight = height;
}

void CFrameImage::CreateFrame(int fieldsPerFrame, int width, int height) {
  // The stored pixels have no size of their own, so converting them at other dimensions would read
  // the wrong bytes. The width test also covers the start, when the stored size is 0 x 0.
  if (width <= 0 || width != m_nStoredWidth || height != m_nStoredHeight) return;
  m_pYUV->StoreRGB32(m_pRGB->GetRGBFrame(), static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (fieldsPerFrame != 1) m_pYUV->CreateTopAndBottomField();
}

void CFrameImage::CreateFromKM(const std::string& path, int fieldsPerFrame) {
  // A file without a field leaves the earlier picture in use.
  if (!m_pKM->Read(path)) return;
  m_pYUV->StoreYUV422AndAlpha(m_pKM->GetBitmap(), m_pKM->GetAlpha());
  if (fieldsPerFrame != 1) m_pYUV->CreateTopAndBottomField();
}

void CFrameImage::SaveToKM(const std::string& path, const std::string& folder) {
  std::error_code ignored;
  // An error in making the folder is not looked at here; the write is tried in any case.
  if (!folder.empty()) qvn::platform::MakeFoldersBelowRoot(folder, ignored);
  m_pKM->Write(path, m_pYUV->GetYUVFrame(), m_pYUV->GetAlphaFrame());
}

// ---- preview -------------------------------------------------------------------

void CFrameLoader::Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) {
  NleClient::NleRenderingParameters parameters;
  parameters.frameWidth = m_nWidth;
  parameters.frameHeight = m_nHeight;
  parameters.samplesPerSecond = static_cast<double>(framesPerSecond);
  parameters.autoScaleTimeLine = 1;
  parameters.effectDuration = static_cast<int32_t>(duration);
  m_pClient->SetRenderingParameters(parameters, true);
  m_pClient->SetPageId(pageId);
}

bool CFrameLoader::Load(unsigned firstFrame) {
  LOG4CXX_INFO(m_Logger, "Load clear and reload cache from " << firstFrame << " size: " << m_nFramesPerLoad);
  // Frees the whole pool, so the cache must have dropped its pointers already; CFrameCache::Get
  // does that just before calling. The preview's pool has as many buffers as one load asks for.
  m_pBuffers->Clear();
  try {
    m_pClient->RenderFrames(static_cast<int>(firstFrame), m_nFramesPerLoad);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(m_Logger, "Unable to Get Frames: " << WideToCodePage(VrkTbx::GetExceptionWideText(e), CP_ACP));
    return false;
  }
  // Says only that the request went through. The frames themselves arrive through StoreRGBFrame,
  // and the cache looks for them as soon as this returns.
  return true;
}

void CFrameLoader::StoreRGBFrame(unsigned frameIndex, const uint8_t* pixels, int width, int height) {
  uint8_t* buffer = m_pBuffers->AllocateAndTransfer(pixels, width, height);
  if (m_pCache != nullptr) m_pCache->Add(frameIndex, buffer);
  LOG4CXX_INFO(m_Logger, "Cache frame: " << frameIndex);
}

void CFrameCache::Add(unsigned frameIndex, const uint8_t* pixels) {
  // Erased first because emplace keeps an existing entry, which would leave a repeated index on
  // its old buffer.
  m_Entries.erase(frameIndex);
  m_Entries.emplace(frameIndex, const_cast<uint8_t*>(pixels));
}

void CFrameCache::SetRange(int first, int last) {
  m_nRangeStart = first;
  m_nRangeEnd = last;
  // Entries from the former range may show another page. Their buffers become free with the next
  // Load.
  Invalidate();
}

// Moves the start of a load so that the whole run stays inside the range. With the range 0 to 100
// and 10 frames per load, 42 stays 42 and 95 becomes 90. Get uses the result both as the first
// frame to load and as the key to look up.
int CFrameCache::CalculateFrameToload(int frameIndex) const {
  if (frameIndex < m_nRangeStart) return m_nRangeStart;
  return std::min(frameIndex, m_nRangeEnd - m_nFramesPerLoad);
}

uint8_t* CFrameCache::Get(unsigned frameIndex) {
  // Capped before the cast, so a huge index cannot turn negative.
  const int key = CalculateFrameToload(static_cast<int>(std::min<unsigned>(frameIndex, INT32_MAX)));
  if (key < 0) return nullptr;  // an empty range
  // One load per miss: a server that delivers nothing for the key gives null.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto found = m_Entries.find(static_cast<uint32_t>(key));
    if (found != m_Entries.end()) return found->second;
    if (attempt == 1) break;
    // This has to come before Load, which hands the same buffers out again for new frames.
    Invalidate();
    if (!m_pLoader->Load(static_cast<unsigned>(key))) return nullptr;
  }
  return nullptr;
}

// The result points into the shared pool. A later call that misses the cache reuses the buffers,
// so the picture must be used or copied before that.
uint8_t* COradFrameCache::GetFrame(unsigned frameIndex) {
  if (!m_bConfigured) throw std::runtime_error("Cache Not Configured");
  LOG4CXX_INFO(m_Logger, "Get RGB Frame " << frameIndex);
  return m_pCache->Get(frameIndex);
}

void COradFrameCache::Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) {
  LOG4CXX_INFO(m_Logger, "Invalidate & configure cache for " << pageId << " duration: " << duration
                                                             << " Frame Per Second: " << framesPerSecond);
  // The duration counts frames here, as it becomes the end of the cache's range.
  m_pCache->SetRange(0, static_cast<int>(duration));
  m_pLoader->Configure(pageId, duration, framesPerSecond);
  // Set last, so if the first configuration throws, GetFrame goes on refusing.
  m_bConfigured = true;
}

}  // namespace Internal

namespace Factory {

std::shared_ptr<IFrameImage> CFrameImageFactory::Create() {
  return std::make_shared<Internal::CFrameImage>(std::make_shared<Internal::CYUVImageConvertor>(),
                                                 std::make_shared<Internal::CRGBImageConvertor>(),
                                                 std::make_shared<Internal::CKMImageConvertor>());
}

std::shared_ptr<IOradFrameCache> COradFrameCacheFactory::CreatePreview(
    const log4cxx::LoggerPtr& logger, int framesPerLoad, const std::shared_ptr<NleClient::IMaestroNLEClient>& client) {
  constexpr int kWidth = 256, kHeight = 150;
  auto buffers = std::make_shared<Internal::CStraightBuffers>();
  buffers->Initialize(kWidth, kHeight, framesPerLoad);
  auto loader = std::make_shared<Internal::CFrameLoader>(logger, client, buffers, framesPerLoad, kWidth, kHeight);
  // The client points to the loader and the loader to the cache by bare pointers, which avoids a
  // cycle of shared ones. The returned object keeps the loader and cache alive, so a client passed
  // in must deliver no frames after it is gone.
  client->SetFrameReceiver(loader.get());
  // The range 0 to 100 is only a start value: Configure replaces it before GetFrame is allowed.
  auto cache = std::make_shared<Internal::CFrameCache>(loader, framesPerLoad, 0, 100);
  loader->SetCache(cache.get());
  return std::make_shared<Internal::COradFrameCache>(logger, cache, loader);
}

std::shared_ptr<IOradFrameCache> COradFrameCacheFactory::CreatePreviewUI(const log4cxx::LoggerPtr& logger,
                                                                         int framesPerLoad) {
  return CreatePreview(logger, framesPerLoad, NleClient::Factory::CMaestroNleClientFactory::Create(logger));
}

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::Imager

namespace mmeVideoFx::Orad::UI::View::Internal {

// Brings the size back to 0 x 0, so DrawItem paints nothing until SetPicture gives a new one.
void COradFrameDisplay::Initialize() {
  m_Header = BitmapInfoHeader{};
}

// Keeps the pointer and not the pixels, so the buffer must stay valid and unchanged for as long as
// the control may paint it.
void COradFrameDisplay::SetPicture(const uint8_t* pixels, int width, int height) {
  m_pPicture = pixels;
  m_Header.width = width;
  m_Header.height = height;
}

void COradFrameDisplay::DrawItem(int clientWidth, int clientHeight) {
  if (!m_Painter || m_pPicture == nullptr || m_Header.width == 0 || m_Header.height == 0) return;
  m_Painter(m_pPicture, m_Header, clientWidth, clientHeight);
}

}  // namespace mmeVideoFx::Orad::UI::View::Internal
