/*
 * Builds the sample container for one frame from what a format handler gives out. ReadNextSamples
 * wraps Read, so that a std::exception reaches the caller as a ReadStatus. Read makes one pass, or
 * two for field-recorded codecs read by field, and in each pass takes the video first, with its
 * ancillary and private data, and then the audio. MakeVideoParameters is called anew for each
 * video element, because the picture structure may differ between them. The container is returned
 * only after the last pass; a failure in the second drops what the first collected.
 */
#include "formathandlers/handlers/FormatHandlerSampleReader.h"

#include <log4cxx/logger.h>

#include <exception>

#include "formathandlers/HandlerLog.h"
#include "mediavocab/codec/CodecHelpers.h"
#include "formathandlers/handlers/FormatHandler.h"
#include "mediavocab/codec/CodecTraits.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "mediavocab/vrkcommon/RecordingMode.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/private_anc.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_sample.h"

namespace {

// Code 100 while the source is still open means that more data may come, so the caller can try
// again; with a closed source, or with another code, reading is over.
[[noreturn]] void ThrowForFailure(CFormatHandler* pHandler, int e) {
  if (e == 100 && !pHandler->IsSrcClosed()) throw FormatHandlerSampleReader::ReadStatusNotReady;
  throw FormatHandlerSampleReader::ReadStatusEnd;
}

}  // namespace

int FormatHandlerSampleReader::ReadsPerCall(const SampleReadRequest& request) {
  return (request.recordingMode == 1 && qvn::media::IsReadByField(request.codec)) ? 2 : 1;
}

// The codec picks the factory and its argument; the settings after the switch are common to every
// codec. The picture structure is left out here and set by Read, since it depends on the element
// and the pass.
std::shared_ptr<zok::IVideoParameters> FormatHandlerSampleReader::MakeVideoParameters(const SampleReadRequest& r) {
  std::shared_ptr<zok::IVideoParameters> p;
  using qvn::media::OvxVideoCodec;
  switch (r.codec) {
    case OvxVideoCodec::kMjpeg:
    case OvxVideoCodec::kMjpegHd:
      p = MakeMJPEGVideoParameters(r.codec == OvxVideoCodec::kMjpegHd ? 2 : 1, r.decimated ? 2 : 1);
      break;
    case OvxVideoCodec::kMpeg2Intra:
    case OvxVideoCodec::kImx:
      // A rate of 40 gives 4; rates other than 30, 40 and 50 give 0.
      p = MakeMpeg2VideoParameters(r.bitRate == 30 ? 3 : r.bitRate == 40 ? 4 : r.bitRate == 50 ? 5 : 0);
      break;
    case OvxVideoCodec::kDnxhd:
      p = MakeVC3VideoParameters((r.dnxVariant >= 1 && r.dnxVariant <= 3) ? r.dnxVariant : 0);
      break;
    case OvxVideoCodec::kProRes:
      // The factory counts its variants differently from the request: 1, 2 and 3 become 3, 4 and
      // 2, so the value cannot be handed on unchanged as for DNxHD above.
      p = MakeProResVideoParameters(r.proResVariant == 1 ? 3 : r.proResVariant == 2 ? 4 : r.proResVariant == 3 ? 2 : 0);
      break;
    case OvxVideoCodec::kDvcProHdP:
    case OvxVideoCodec::kDvcProHdI:
      p = MakeDvVideoParameters(4);
      break;
    case OvxVideoCodec::kDvcPro50:
      p = MakeDvVideoParameters(3);
      break;
    case OvxVideoCodec::kAvcIntra100P:
    case OvxVideoCodec::kAvcIntra100I:
    case OvxVideoCodec::kXavcIntra100A:
    case OvxVideoCodec::kXavcIntra100B:
      p = MakeH264VideoParameters(2);
      break;
    case OvxVideoCodec::kAvcIntra50P:
    case OvxVideoCodec::kAvcIntra50I:
    case OvxVideoCodec::kXavcIntra50A:
    case OvxVideoCodec::kXavcIntra50B:
      p = MakeH264VideoParameters(3);
      break;
    case OvxVideoCodec::kXdcamHd:
      p = MakeMpeg2VideoParameters(2);
      break;
    default:
      // No codec factory: the generic parameters describe the picture.
      p = std::make_shared<zok::VideoParameters>();
      break;
  }
  p->SetVideoAspectRatio(static_cast<zok::VideoAspectRatio>(r.aspectRatio));
  // Coded heights are padded to a multiple of 16 lines; the parameters carry the picture's own
  // height, so 1088 becomes 1080 and 544 becomes 540.
  const int32_t height = r.height == 544 ? 540 : r.height == 1088 ? 1080 : r.height;
  p->SetVideoHeight(static_cast<uint32_t>(height));
  p->SetVideoWidth(static_cast<uint32_t>(r.width));
  p->SetCodecVariant(static_cast<zok::CodecVariant>(1));
  p->SetVideoSystem(VrkTbx::ClampVideoSystem(r.videoSystem));
  p->SetScanMode(static_cast<zok::scan_mode>(r.recordingMode));
  // Read multiplies field positions by this factor, so 0 is raised to 1; otherwise every field
  // would start at the same place.
  p->SetNsslm(r.sslmFactor == 0 ? 1 : r.sslmFactor);
  return p;
}

std::shared_ptr<zok::ISampleContainer> FormatHandlerSampleReader::ReadNextSamples(CFormatHandler* pHandler,
                                                                                  const SampleReadRequest& request,
                                                                                  CTimeCode timecode) {
  if (pHandler == nullptr) throw ReadStatusEnd;
  try {
    return Read(pHandler, request, timecode);
  } catch (ReadStatus) {
    throw;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(FormatHelperLogger(), "FormatHandlerSampleReader::ReadNextSamples (FormatHandlerSampleReader): " << e.what());
    throw ReadStatusEnd;
  }
}

std::shared_ptr<zok::ISampleContainer> FormatHandlerSampleReader::Read(CFormatHandler* pHandler,
                                                                       const SampleReadRequest& request,
                                                                       CTimeCode timecode) {
  auto container = zok::CreateSampleContainer();
  // Also the divisor that splits element numbers into picture and view below, so it must not be 0.
  const uint32_t views = request.viewCount == 0 ? 1 : request.viewCount;
  auto videoTrack =
      zok::CreateTrack("Video Track", 0, zok::kContentVideo, views, zok::CreateTrackCreatorIdentifier(""));
  auto ancTrack =
      zok::CreateTrack("Ancillary Track", 0, zok::kContentAncillary, views, zok::CreateTrackCreatorIdentifier(""));
  auto audioTrack = zok::CreateTrack("Audio Track", 0, zok::kContentAudio,
                                     static_cast<uint32_t>(std::max(request.audioChannels, 0)),
                                     zok::CreateTrackCreatorIdentifier(""));
  const int reads = ReadsPerCall(request);
  const auto mode = CreateRecordingMode(static_cast<uint8_t>(request.sslmFactor), request.recordingMode,
                                        qvn::media::IsReadByField(request.codec) ? 0 : 1);
  for (int r = 0; r < reads; ++r) {
    int count = 0;
    BlockVideoInfo* infos = nullptr;
    uint8_t* data = nullptr;
    AncillarySampleList ancillary;
    const int e = pHandler->GetNextVideoData(&count, &infos, &data, &ancillary, true);
    if (e != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), "FormatHandlerSampleReader::ReadNextSamples (FormatHandlerSampleReader):  "
                                          "GetNextVideoData FAILED ["
                                              << e << "] !!");
      ThrowForFailure(pHandler, e);
    }
    // The elements lie back to back in the data; each step moves on by the element's full size,
    // private data included.
    uint8_t* element = data;
    for (int i = 0; i < count && infos != nullptr; ++i) {
      const uint32_t whole = static_cast<uint32_t>(std::max(infos[i].nSize, 0));
      uint8_t* essence = element;
      uint32_t size = whole;
      // Only essence and size move past the private data; element and whole keep the full extent,
      // which ExtractVrkPrivateData and the step to the next element need.
      zok::SkipVrkPrivateData(essence, size);
      infos[i].nSize = static_cast<int32_t>(size);
      auto buffer = zok::CreateBuffer(essence, size);
      auto params = MakeVideoParameters(request);
      // The views of one picture follow each other: with 2 views, element 3 is picture 1, channel
      // 1.
      const uint32_t k = static_cast<uint32_t>(i) / views;
      const int32_t channel = static_cast<int32_t>(static_cast<uint32_t>(i) % views);
      params->SetPictureStructure(static_cast<zok::picture_structure>(mode->GetPictureStructure(static_cast<uint8_t>(k), r)));
      zok::TimeLimits limits = TimeLimitsFromTimecode(params, timecode);
      // The start is the field position times the factor, plus the picture's index: field count
      // 10, the second pass and a factor of 3 give 33 plus the index.
      limits.start = (static_cast<int64_t>(timecode.GetFieldCount()) + r) * params->GetNsslm() + mode->GetPictureIndex(static_cast<uint8_t>(k), r);
      auto channelInfo = zok::CreateChannelInfo(videoTrack, {channel});
      auto video = zok::CreateVideoSample(params, channelInfo, buffer, limits);
      container->AddSample(video);
      for (const auto& anc : ancillary) {
        if (!anc) continue;
        auto ancParams = anc->GetParameters();
        auto copyParams = ancParams ? zok::CreateAncillaryParameters(ancParams) : nullptr;
        auto copyBuffer = anc->GetData() ? zok::CreateBuffer(anc->GetData()) : zok::CreateBuffer();
        auto copy = zok::CreateAncillarySample(copyParams, zok::CreateChannelInfo(channelInfo), copyBuffer, limits);
        container->AddSample(copy);
      }
      // The handler's ancillary samples go with the first element of the pass; without the clear,
      // each further element would add them again.
      ancillary.clear();
      std::vector<std::shared_ptr<zok::IAncillarySample>> extracted;
      // Stays -1 when the extraction throws, so an exception ends the read just as an error result
      // does.
      int x = -1;
      try {
        x = zok::ExtractVrkPrivateData(element, whole, extracted, ancTrack, video);
      } catch (const std::exception& ex) {
        LOG4CXX_ERROR(FormatHelperLogger(), "FormatHandlerSampleReader::ReadNextSamples (FormatHandlerSampleReader): "
                                                << ex.what());
      }
      if (x != 0) throw ReadStatusEnd;
      for (const auto& s : extracted) container->AddSample(s);
      element += whole;
    }
    AudioSampleList audio;
    const int a = pHandler->GetNextAudioSamples(audio, audioTrack);
    if (a != 0) {
      LOG4CXX_ERROR(FormatHelperLogger(), "FormatHandlerSampleReader::ReadNextSamples (FormatHandlerSampleReader):  "
                                          "GetNextAudioData FAILED ["
                                              << a << "] !!");
      ThrowForFailure(pHandler, a);
    }
    for (const auto& s : audio) container->AddSample(s);
  }
  return container;
}
