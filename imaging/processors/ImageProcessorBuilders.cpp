/*
 * Chooses the concrete processor for a layout code: the switch picks the layout family, then the
 * capability checks pick its SSE2, MMX or plain variant where there is one. It keeps no state, so
 * a known code yields a new object on each call, and the caller has to delete it.
 */
#include "imaging/processors/ImageProcessorBuilders.h"

#include "imaging/frame/FourCC.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/ImageProcessorPacked422.h"
#include "imaging/processors/ImageProcessorUY16.h"
#include "imaging/processors/ImageProcessorYU2F.h"
#include "imaging/processors/ImageProcessorYY2F.h"
#include "imaging/processors/ImageProcessorYYUV.h"
#include "imaging/processors/ImageProcessorYYUV_mmx.h"
#include "imaging/processors/ImageProcessorYYUV_sse2.h"

IImageProcessorImp* BuildImageProcessorImp(uint32_t code, int threads) {
  switch (code) {
    case fourcc::YYUV:
      // SSE2 is asked first because a processor with SSE2 also has MMX; in the other order the MMX
      // variant would win.
      if (ImageProcessorHasSSE2()) return new CImageProcessorYYUV_sse2(threads);
      if (ImageProcessorHasMMX()) return new CImageProcessorYYUV_mmx(threads);
      return new CImageProcessorYYUV(threads);
    case fourcc::YUY2:
      if (ImageProcessorHasMMX()) return new CImageProcessorYUY2_mmx();
      return new CImageProcessorYUY2();
    case fourcc::UYVY:
      return new CImageProcessorUYVY();
    case fourcc::UY16:
      return new CImageProcessorUY16();
    case fourcc::YU2F:
      if (ImageProcessorHasMMX()) return new CImageProcessorYU2F_mmx();
      return new CImageProcessorYU2F();
    case fourcc::YY2F:
      if (ImageProcessorHasSSE2()) return new CImageProcessorYY2F_sse2();
      if (ImageProcessorHasMMX()) return new CImageProcessorYY2F_mmx();
      return new CImageProcessorYY2F();
    // Aliases such as 'I420' or 'YUYV' have no case, so they must be mapped before the call.
    default:
      return nullptr;
  }
}
