#include "zokservices/muxersmooth/SmoothStreamingIISWriter.h"
#include "zokservices/muxersmooth/SmoothStreamingMemWriter.h"

#include <new>

namespace zok {

std::unique_ptr<CVrkFormatWriter> CreateMuxerSmoothStreamingIIS(int chunkFrames, const SSF::WriterConfigInfo& config) {
  return std::unique_ptr<CVrkFormatWriter>(new (std::nothrow) SmoothStreamingIISWriter(chunkFrames, config));
}

std::unique_ptr<CVrkFormatWriter> CreateMuxerSmoothStreamingMemoryWriter(int chunkFrames,
                                                                         const SSF::WriterConfigInfo& config) {
  return std::unique_ptr<CVrkFormatWriter>(new (std::nothrow) SmoothStreamingMemWriter(chunkFrames, config));
}

}  // namespace zok
