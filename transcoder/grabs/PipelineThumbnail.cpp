// Kept apart from the unit that sees the frame format writers: the job model's
// destination record and the format writers declare clashing writer
// parameter records.
#include "jobs/model/JobIoAdapters.h"
#include "transcoder/grabs/NLEThumbnailWriter.h"

namespace qvn::grabs {

std::unique_ptr<IFrameWriter> CreatePipelineThumbnailWriter(qvn::media::OvxVideoCodec codec, QUORVANE_DESTINATION* destination,
                                                            std::shared_ptr<CVideoDecoderEx> decoder) {
  return CreateNLEThumbnailWriter(codec, destination, std::move(decoder));
}

QUORVANE_DESTINATION* JobDestinationRecord(qvn::jobio::IQvnDestination& destination) {
  auto* adapter = dynamic_cast<qvn::jobmodel::JobIoDestination*>(&destination);
  return adapter ? &adapter->Record() : nullptr;
}

}  // namespace qvn::grabs
