#pragma once

// The writer factories of a job's frame-target set-up in the program: the
// transcoding pipeline's decoders, per-view encoders, NLE thumbnail and
// automatic grab writers, over the default format writers.

#include <memory>
#include <string>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "qvn_lib/app/ProgramContext.h"
#include "transcoder/grabs/FrameEncodersInitiator.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

namespace quorvane_app {

// The transcode record an encoder of the destination is made from; it
// borrows the destination's status, clip information, close mode and
// limiter.
TranscodeDestination TranscodeRecordOf(QUORVANE_DESTINATION& destination);

// The destination's encoder profile with the writer set-up of its editing
// system's clip record added to its "VrkEncoderCfg"; the profile as it is
// without a record, or when it or the set-up cannot be read.
std::string WithNleWriterSetup(QUORVANE_DESTINATION& destination);

// Made once per job, when its source clip information is known (it sizes
// the grabs); the job outlives it. Destinations reach it through the job
// model's adapters; each is mapped to its transcode record on first use.
// The decoders and encoders come from the context's makers.
// formatWriters: where the format writers are asked for (null: the
// context's writer table, as a backup's destinations take them), which
// outlives the factories, as CONTEXT does.
std::unique_ptr<qvn::jobio::IFrameWriterFactories> MakeJobWriterFactories(
    QUORVANE_JOB& job, const ProgramContext& context,
    std::unique_ptr<qvn::jobio::IFrameWriterFactories> formatWriters = nullptr);

}  // namespace quorvane_app
