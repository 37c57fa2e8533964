#include "vrkdatareader/targets/VideoTargetSample.h"

#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace zok {

std::shared_ptr<IVideoSample> ConvertVideoTargetToSample(const CVideoTarget& target) {
    auto parameters = std::make_shared<RawVideoParameters>();
    auto buffer = CreateBuffer();
    const CYUVFrame* frame = target.GetFrame();
    if (frame != nullptr) {
        parameters->SetFourCC(static_cast<FourCC>(frame->fourCC));
        parameters->SetVideoWidth(frame->width);
        parameters->SetVideoHeight(frame->height);
        parameters->SetScanMode(frame->progressive != 0 ? scan_mode_Progressive : scan_mode_Interlaced);
        if (frame->buffer != nullptr) buffer->Attach(frame->buffer, frame->TotalSize(), frame->TotalSize());
    }
    picture_structure structure = picture_structure_Frame;
    if (const CVideoFrameInfos* infos = target.GetInfos()) {
        if (infos->pictureStructure >= 1 && infos->pictureStructure <= 3)
            structure = static_cast<picture_structure>(infos->pictureStructure);
    }
    parameters->SetPictureStructure(structure);
    parameters->SetVideoSystem(target.timeCode.GetVideoSystem());
    static const auto track = CreateTrack("video target", 0, kContentVideo, 1, CreateTrackCreatorIdentifier("video target"));
    return CreateVideoSample(parameters, CreateChannelInfo(track, {0}), buffer, TimeLimits());
}

}  // namespace zok
