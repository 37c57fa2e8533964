#pragma once

#include <memory>
#include <vector>

#include "ftp/jobio/BlockInterfaces.h"
#include "transcoder/base/VideoDecoderEx.h"

// Adds the writer to a job frame target of M-JPEG and writes the frames
// through it until one is not answered 0; the answers, none when the target
// refuses the writer. (Lives with the unit that sees the format writers.)
std::vector<int> FeedThroughJobFrameTarget(std::unique_ptr<qvn::jobio::IFrameWriter> writer,
                               const std::vector<std::shared_ptr<zok::ISampleContainer>>& frames);
