/*
 * Logs a warning with the requested path, then opens the colour source beneath with a null path
 * and the caller's options unchanged.
 */
#include "plugins/sources/novideo/NoVideoSource.h"

#include "plugins/sources/framework/SourceLog.h"

bool CNoVideoSource::Open(const char* path, const char* options) {
  LOG4CXX_WARN(SourceLogger(), "WARNING\t CNoVideoSource::Open - no video source reads ["
                                   << (path != nullptr ? path : "") << "]: black pictures in its place");
  // No colour in the path: black.
  return CVideoColorInserter::Open(nullptr, options);
}
