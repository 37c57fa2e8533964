#include "transcoder/grabs/ThumbnailGenerator.h"

#include <log4cxx/logger.h>

#include "imaging/processors/FrameGeometry.h"
#include "platform/jpeg/JpegWrite.h"
#include "transcoder/grabs/GrabsLog.h"

namespace jpeg = qvn::platform::jpeg;

int CThumbnailGenerator::ResizerColorValue(int colorCode, uint32_t width) {
  switch (colorCode) {
    case 5:
      return 0;
    case 1:
      return 1;
    case 8:
      return 2;
    default:
      return width > 720 ? 1 : 0;
  }
}

void CThumbnailGenerator::EvenCrop(ResizeImage& image) {
  if ((image.width & 1) != 0) image.cropWidth = image.width - 1;
  if ((image.height & 1) != 0) image.cropHeight = image.height - 1;
}

bool CThumbnailGenerator::ScalesInPlace(const CYUVFrame* source, uint32_t width, uint32_t height, int colorCode) {
  // Any other frame takes the converter's road, which also reports what is wrong with it.
  if (source == nullptr || source->fourCC != fourcc::YUY2 || !FrameProblem(source).empty()) return false;
  if (width == source->width && height == source->height && colorCode == 8) return false;
  return source->TotalSize() >= uint64_t{source->width} * source->height * 2;
}

CYUVFrame* CThumbnailGenerator::ResizeSrcFrame(const CYUVFrame* source, uint32_t width, uint32_t height,
                                               int colorCode) {
  // A 'YUY2' source that is scaled would only be copied into the work
  // picture: the resizer reads it where it is.
  const bool inPlace = ScalesInPlace(source, width, height, colorCode);
  if (!inPlace) {
    // 0x33: both fields stay where they are.
    m_processor.PrepareTargetAndConvert(source, &m_work, fourcc::YUY2, 0x33);
    if (m_work.buffer == nullptr) {
      LOG4CXX_ERROR(qvn::grabs::Logger(), "CThumbnailGenerator::ResizeSrcFrame: Error while converting picture !");
      return nullptr;
    }
    if (width == m_work.width && height == m_work.height && colorCode == 8) return &m_work;
  }
  const CYUVFrame& from = inPlace ? *source : m_work;
  // Same byte size as 'YUY2'; the resizer fills it in 'YUY2' order.
  if (m_output.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, fourcc::YYUV) != 0) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Error while resizing picture file [allocation]!");
    return nullptr;
  }
  ResizeImage src;
  // The resizer only reads its source.
  src.data = from.buffer;
  src.width = from.width;
  src.height = from.height;
  src.fourCC = fourcc::YUY2;
  src.colorCode = ResizerColorValue(colorCode, from.width);
  EvenCrop(src);
  ResizeImage dst;
  dst.data = m_output.buffer;
  dst.width = width;
  dst.height = height;
  dst.fourCC = fourcc::YUY2;
  // A JPEG is full range: studio pictures are stretched on the way.
  dst.colorCode = ResizerColorValue(8, width);
  const int r = m_resizer.Resize(&src, &dst, 2, 16);
  if (r != 0) {
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Error while resizing picture file [" << r << "]!");
    return nullptr;
  }
  return &m_output;
}

namespace {

bool Encode(const CYUVFrame* picture, const char* path, uint8_t* buffer, uint32_t* size) {
  if (picture == nullptr || picture->buffer == nullptr || picture->width == 0 || picture->height == 0) return false;
  jpeg::JpegWriteProperties p;
  int status = jpeg::JpegWriteInit(&p);
  if (status == 0) {
    p.picture = picture->buffer;
    p.width = p.jpegWidth = picture->width;
    p.height = p.jpegHeight = picture->height;
    // Rows of our pictures carry no padding.
    p.rowPadding = 0;
    p.quality = 75;
    p.fileName = path;
    p.output = buffer;
    p.outputSize = size != nullptr ? *size : 0;
    status = jpeg::JpegWrite(&p, path != nullptr ? jpeg::kJpegWriteFile : jpeg::kJpegWriteBuffer);
    if (status == 0) {
      status = jpeg::JpegWriteFree(&p);
      if (status == 0 && size != nullptr) *size = static_cast<uint32_t>(p.outputSize);
    }
  }
  if (status != 0) {
    jpeg::JpegWriteFree(&p);
    LOG4CXX_ERROR(qvn::grabs::Logger(), "Error while saving JPEG file [" << jpeg::JpegWriteStatusText(status) << "]!");
    return false;
  }
  return true;
}

}  // namespace

bool CThumbnailGenerator::SaveThumbnailImageToBuffer(const CYUVFrame* picture, uint8_t* buffer, uint32_t& size) {
  return Encode(picture, nullptr, buffer, &size);
}

bool CThumbnailGenerator::SaveThumbnailImage(const CYUVFrame* picture, const std::string& path) {
  return Encode(picture, path.c_str(), nullptr, nullptr);
}
