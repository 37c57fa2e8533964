#pragma once

// Graphics frames of the playout effect: the converters from the server's
// R G B A pictures (bottom row first) into B G R A and keyable 'YYUV'
// pictures with an alpha plane and fields, the key-mix file of one frame,
// the preview's buffer pool; the key-frame image over them; and the
// preview's frame loader, cache and display.

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include <log4cxx/logger.h>

#include "imaging/frame/VideoDatas.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ImageProcessor.h"

class KMDatas;

namespace mmeVideoFx::Orad::NleClient {
class IMaestroNLEClient;
}

namespace mmeVideoFx::Orad::Imager {

// Receives the frames the NLE client renders.
class IRGBFrameImage {
 public:
  virtual ~IRGBFrameImage() = default;
  virtual void StoreRGBFrame(unsigned frameIndex, const uint8_t* pixels, int width, int height) = 0;
};

class IKMFrameImage {
 public:
  virtual ~IKMFrameImage() = default;
  virtual void CreateFromKM(const std::string& path, int fieldsPerFrame) = 0;
  virtual void SaveToKM(const std::string& path, const std::string& folder) = 0;
};

class IYUVFrameImage {
 public:
  virtual ~IYUVFrameImage() = default;
  virtual void CreateFrame(int fieldsPerFrame, int width, int height) = 0;
  virtual void ApplyFrame(CYUVFrame* target) = 0;
  virtual void ApplyField(CYUVFrame* target, bool topField) = 0;
};

class IFrameImage : public IRGBFrameImage, public IKMFrameImage, public IYUVFrameImage {};

class IBuffer {
 public:
  virtual ~IBuffer() = default;
  virtual void Initialize(int width, int height, int count) = 0;
  virtual uint8_t* AllocateAndTransfer(const uint8_t* pixels, int width, int height) = 0;
  virtual void Clear() = 0;
};

class ILoader {
 public:
  virtual ~ILoader() = default;
  virtual void Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) = 0;
  virtual bool Load(unsigned firstFrame) = 0;
};

class ICache {
 public:
  virtual ~ICache() = default;
  virtual void Add(unsigned frameIndex, const uint8_t* pixels) = 0;
  virtual uint8_t* Get(unsigned frameIndex) = 0;
  virtual void Invalidate() = 0;
  virtual void SetRange(int first, int last) = 0;
};

class IOradFrameCache {
 public:
  virtual ~IOradFrameCache() = default;
  virtual uint8_t* GetFrame(unsigned frameIndex) = 0;
  virtual void Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) = 0;
};

namespace Internal {

class IYUVImageConvertor {
 public:
  virtual ~IYUVImageConvertor() = default;
  virtual void StoreRGB32(const uint8_t* pixels, unsigned width, unsigned height) = 0;
  virtual void StoreYUV422AndAlpha(const CYUVFrame* picture, const VrkEdit::CVideoAlphaKeyDatas* alpha) = 0;
  virtual void CreateTopAndBottomField() = 0;
  virtual void ApplyFrame(CYUVFrame* target) = 0;
  virtual void ApplyField(CYUVFrame* target, bool topField) = 0;
  virtual CYUVFrame* GetYUVFrame() = 0;
  virtual VrkEdit::CVideoAlphaKeyDatas* GetAlphaFrame() = 0;
};

class IRGBImageConvertor {
 public:
  virtual ~IRGBImageConvertor() = default;
  virtual void StoreRGBFrame(const uint8_t* pixels, int width, int height) = 0;
  virtual uint8_t* GetRGBFrame() = 0;
};

class IKMImageConvertor {
 public:
  virtual ~IKMImageConvertor() = default;
  virtual bool Read(const std::string& path) = 0;
  virtual void Write(const std::string& path, const CYUVFrame* picture, const VrkEdit::CVideoAlphaKeyDatas* alpha) = 0;
  virtual CYUVFrame* GetBitmap() = 0;
  virtual VrkEdit::CVideoAlphaKeyDatas* GetAlpha() = 0;
};

// R G B A words into B G R A: bytes 0 and 2 exchanged.
inline uint32_t SwapRedBlue(uint32_t w) { return ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16) | (w & 0xFF00FF00u); }

class CYUVImageConvertor : public IYUVImageConvertor {
 public:
  CYUVImageConvertor() = default;
  CYUVImageConvertor(const CYUVImageConvertor&) = delete;
  CYUVImageConvertor& operator=(const CYUVImageConvertor&) = delete;

  // B G R A pixels into the whole picture (BT.601 studio range) and alpha.
  void StoreRGB32(const uint8_t* pixels, unsigned width, unsigned height) override;
  void StoreYUV422AndAlpha(const CYUVFrame* picture, const VrkEdit::CVideoAlphaKeyDatas* alpha) override;
  // Lines 0, 2, 4, ... to the top field, 1, 3, 5, ... to the bottom one.
  void CreateTopAndBottomField() override;
  // Keys onto a target of the same size only.
  void ApplyFrame(CYUVFrame* target) override;
  void ApplyField(CYUVFrame* target, bool topField) override;
  CYUVFrame* GetYUVFrame() override { return &m_Frame; }
  VrkEdit::CVideoAlphaKeyDatas* GetAlphaFrame() override { return &m_Alpha; }
  CYUVFrame* GetYUVTopField() { return &m_Top; }
  CYUVFrame* GetYUVBottomField() { return &m_Bottom; }
  VrkEdit::CVideoAlphaKeyDatas* GetAlphaTopField() { return &m_AlphaTop; }
  VrkEdit::CVideoAlphaKeyDatas* GetAlphaBottomField() { return &m_AlphaBottom; }

 private:
  void StoreAlphaFrame(const uint8_t* pixels, unsigned width, unsigned height);
  void ApplyKey(CYUVFrame* target, const CYUVFrame& overlay, const VrkEdit::CVideoAlphaKeyDatas& alpha);

  CImageProcessor m_Processor;
  CYUVFrame m_Frame, m_Top, m_Bottom;
  VrkEdit::CVideoAlphaKeyDatas m_Alpha, m_AlphaTop, m_AlphaBottom;
};

class CRGBImageConvertor : public IRGBImageConvertor {
 public:
  CRGBImageConvertor() = default;
  CRGBImageConvertor(const CRGBImageConvertor&) = delete;
  CRGBImageConvertor& operator=(const CRGBImageConvertor&) = delete;

  // Turned top row first, B G R A; the buffer only grows.
  void StoreRGBFrame(const uint8_t* pixels, int width, int height) override;
  uint8_t* GetRGBFrame() override { return m_pBuffer.get(); }
  uint32_t GetRGBFrameSize() const { return m_nSize; }

 private:
  void ReallocateRGBFrameBuffer(int width, int height);
  void TransferReversingLinesWithConversionToBRGA(int width, int height, const uint8_t* pixels);

  uint32_t m_nSize = 0;
  std::unique_ptr<uint8_t[]> m_pBuffer;
};

class CKMImageConvertor : public IKMImageConvertor {
 public:
  CKMImageConvertor() = default;
  ~CKMImageConvertor() override;
  CKMImageConvertor(const CKMImageConvertor&) = delete;
  CKMImageConvertor& operator=(const CKMImageConvertor&) = delete;

  // True when the file holds a field; the reader's errors pass and keep the
  // data read before.
  bool Read(const std::string& path) override;
  // One field, the whole picture.
  void Write(const std::string& path, const CYUVFrame* picture, const VrkEdit::CVideoAlphaKeyDatas* alpha) override;
  CYUVFrame* GetBitmap() override;
  VrkEdit::CVideoAlphaKeyDatas* GetAlpha() override;

 private:
  std::unique_ptr<KMDatas> m_pData;
};

// A fixed pool of equal B G R A buffers in one block.
class CStraightBuffers : public IBuffer {
 public:
  CStraightBuffers() = default;
  CStraightBuffers(const CStraightBuffers&) = delete;
  CStraightBuffers& operator=(const CStraightBuffers&) = delete;

  void Initialize(int width, int height, int count) override;
  // The next free buffer with the picture, red and blue exchanged. Throws
  // "Failed to allocate Buffer" when none is free or the picture is not of
  // the pool's size.
  uint8_t* AllocateAndTransfer(const uint8_t* pixels, int width, int height) override;
  void Clear() override { CreateFreeList(); }

 private:
  void CreateFreeList();
  uint8_t* GetFreeBuffer();
  void AllocateMemoryBuffer(unsigned long size);
  void TransferWithConvertionToBGRA(const uint8_t* pixels, uint8_t* buffer) const;

  std::unique_ptr<uint8_t[]> m_pBlock;
  int32_t m_nBufferSize = 0;
  int32_t m_nCount = 0;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  std::list<uint8_t*> m_FreeList;
};

class CFrameImage : public IFrameImage {
 public:
  CFrameImage(std::shared_ptr<IYUVImageConvertor> yuv, std::shared_ptr<IRGBImageConvertor> rgb,
              std::shared_ptr<IKMImageConvertor> km)
      : m_pYUV(std::move(yuv)), m_pRGB(std::move(rgb)), m_pKM(std::move(km)) {}

  void StoreRGBFrame(unsigned frameIndex, const uint8_t* pixels, int width, int height) override;
  void CreateFromKM(const std::string& path, int fieldsPerFrame) override;
  // Makes the folder (and its parents) first.
  void SaveToKM(const std::string& path, const std::string& folder) override;
  void CreateFrame(int fieldsPerFrame, int width, int height) override;
  void ApplyFrame(CYUVFrame* target) override { m_pYUV->ApplyFrame(target); }
  void ApplyField(CYUVFrame* target, bool topField) override { m_pYUV->ApplyField(target, topField); }

 private:
  std::shared_ptr<IYUVImageConvertor> m_pYUV;
  std::shared_ptr<IRGBImageConvertor> m_pRGB;
  std::shared_ptr<IKMImageConvertor> m_pKM;
  // The size of the frame last stored (only that size is converted).
  int m_nStoredWidth = 0;
  int m_nStoredHeight = 0;
};

class CFrameLoader : public ILoader, public IRGBFrameImage {
 public:
  CFrameLoader(const log4cxx::LoggerPtr& logger, std::shared_ptr<NleClient::IMaestroNLEClient> client,
               std::shared_ptr<IBuffer> buffers, int framesPerLoad, int width, int height)
      : m_Logger(logger),
        m_pClient(std::move(client)),
        m_pBuffers(std::move(buffers)),
        m_nFramesPerLoad(framesPerLoad),
        m_nWidth(width),
        m_nHeight(height) {}

  void Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) override;
  // False (logged) when the request failed.
  bool Load(unsigned firstFrame) override;
  void StoreRGBFrame(unsigned frameIndex, const uint8_t* pixels, int width, int height) override;
  void SetCache(ICache* cache) { m_pCache = cache; }

 private:
  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<NleClient::IMaestroNLEClient> m_pClient;
  ICache* m_pCache = nullptr;
  std::shared_ptr<IBuffer> m_pBuffers;
  int32_t m_nFramesPerLoad;
  int32_t m_nWidth;
  int32_t m_nHeight;
};

class CFrameCache : public ICache {
 public:
  CFrameCache(std::shared_ptr<ILoader> loader, int framesPerLoad, int rangeStart, int rangeEnd)
      : m_pLoader(std::move(loader)), m_nFramesPerLoad(framesPerLoad), m_nRangeStart(rangeStart),
        m_nRangeEnd(rangeEnd) {}

  void Add(unsigned frameIndex, const uint8_t* pixels) override;
  // The frame (loading it on a miss, once); null when it cannot be had.
  uint8_t* Get(unsigned frameIndex) override;
  void Invalidate() override { m_Entries.clear(); }
  void SetRange(int first, int last) override;

 private:
  int CalculateFrameToload(int frameIndex) const;

  std::shared_ptr<ILoader> m_pLoader;
  std::map<uint32_t, uint8_t*> m_Entries;
  int32_t m_nFramesPerLoad;
  int32_t m_nRangeStart;
  int32_t m_nRangeEnd;
};

class COradFrameCache : public IOradFrameCache {
 public:
  COradFrameCache(const log4cxx::LoggerPtr& logger, std::shared_ptr<ICache> cache, std::shared_ptr<ILoader> loader)
      : m_Logger(logger), m_pCache(std::move(cache)), m_pLoader(std::move(loader)) {}

  // Throws "Cache Not Configured" before Configure.
  uint8_t* GetFrame(unsigned frameIndex) override;
  void Configure(const std::string& pageId, unsigned duration, unsigned framesPerSecond) override;

 private:
  log4cxx::LoggerPtr m_Logger;
  std::shared_ptr<ICache> m_pCache;
  std::shared_ptr<ILoader> m_pLoader;
  bool m_bConfigured = false;
};

}  // namespace Internal

namespace Factory {

class CFrameImageFactory {
 public:
  static std::shared_ptr<IFrameImage> Create();
};

class COradFrameCacheFactory {
 public:
  // The dialog's preview: 256 x 150 frames from a new NLE client.
  static std::shared_ptr<IOradFrameCache> CreatePreviewUI(const log4cxx::LoggerPtr& logger, int framesPerLoad);
  // The same over a client given.
  static std::shared_ptr<IOradFrameCache> CreatePreview(const log4cxx::LoggerPtr& logger, int framesPerLoad,
                                                        const std::shared_ptr<NleClient::IMaestroNLEClient>& client);
};

}  // namespace Factory
}  // namespace mmeVideoFx::Orad::Imager

namespace mmeVideoFx::Orad::UI::View::Internal {

struct BitmapInfoHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom row first
  uint16_t planes = 1;
  uint16_t bitCount = 32;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
};

// The picture control of the configuration dialog: paints its B G R A
// picture stretched over the control through the painter, and only with a
// picture, a width and a height.
class COradFrameDisplay {
 public:
  using Painter = std::function<void(const uint8_t* pixels, const BitmapInfoHeader& header, int clientWidth,
                                     int clientHeight)>;
  explicit COradFrameDisplay(Painter painter = {}) : m_Painter(std::move(painter)) {}

  void Initialize();
  void SetPicture(const uint8_t* pixels, int width, int height);
  // The owner-draw style the control is given.
  static constexpr unsigned kOwnerDrawStyle = 13;
  void DrawItem(int clientWidth, int clientHeight);

 private:
  const uint8_t* m_pPicture = nullptr;
  Painter m_Painter;
  BitmapInfoHeader m_Header;
};

}  // namespace mmeVideoFx::Orad::UI::View::Internal
