#include "imaging/processors/ImageProcessorBuilders.h"

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/ImageProcessorYYUV.h"

IImageProcessorImp* BuildImageProcessorImp(uint32_t code, int threads) {
  switch (code) {
    case fourcc::YYUV:
      return new CImageProcessorYYUV(threads);
    default:
      return nullptr;
  }
}
