// The still-image source's exports, with the size query of its options.
#include "plugins/sources/framework/SourceExports.h"
#include "plugins/sources/vsrc_bitmap/VideoBitmapSource.h"

QVN_VIDEO_SOURCE_EXPORTS("vsrc_bitmap", CVideoBitmapSource)

// The "--width" and "--height" values of the source's last Open (0 when not
// given); answers the height.
extern "C" __attribute__((visibility("default"))) int GetSize(IVideoSource* source, int* width, int* height) {
  auto* bitmap = dynamic_cast<CVideoBitmapSource*>(source);
  const int w = bitmap != nullptr ? bitmap->Options().width : 0;
  const int h = bitmap != nullptr ? bitmap->Options().height : 0;
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return h;
}
