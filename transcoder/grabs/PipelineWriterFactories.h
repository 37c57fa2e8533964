#pragma once

// The job plumbing's writer factories served by the transcoding pipeline:
// re-decoders, encoders per view, NLE thumbnail and automatic grab writers.
// The job plumbing only knows its own destination records; the program
// supplies how such a record maps onto the pipeline's transcode record.
// The writers made are handed to the job frame target (CJobFrameTarget),
// which serves them to the pipeline's frame target.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp/jobio/FrameTargetInitiator.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/FrameEncodersInitiator.h"

struct QUORVANE_DESTINATION;

// A pipeline decoder as the job plumbing holds it.
class CJobVideoDecoder : public qvn::jobio::IVideoDecoder {
 public:
  explicit CJobVideoDecoder(std::shared_ptr<CVideoDecoderEx> decoder) : m_pDecoder(std::move(decoder)) {}
  const std::shared_ptr<CVideoDecoderEx>& Decoder() const { return m_pDecoder; }
  // The pipeline decoder inside, or null for another kind.
  static std::shared_ptr<CVideoDecoderEx> Unwrap(const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder);

 private:
  std::shared_ptr<CVideoDecoderEx> m_pDecoder;
};

// The encoders of one view; destinations are looked up through the resolver.
class CJobEncodersInitiator : public qvn::jobio::IFrameEncodersInitiator {
 public:
  using Resolver = std::function<TranscodeDestination*(qvn::jobio::IQvnDestination&)>;
  CJobEncodersInitiator(int view, Resolver resolver, CFrameEncoder::Maker makeEncoder);
  // A destination the resolver does not know, or a decoder of another kind,
  // is logged and left out.
  void AddTrandscodeDestination(qvn::jobio::IQvnDestination& destination, const std::string& blockWriterConfig,
                                const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder,
                                int superMotionFactor) override;
  std::vector<std::unique_ptr<qvn::jobio::IFrameWriter>> TakeFormatWriters() override;
  CFrameEncodersInitiator& Initiator() { return m_initiator; }

 private:
  CFrameEncodersInitiator m_initiator;
  Resolver m_resolver;
};

class CPipelineWriterFactories : public qvn::jobio::IFrameWriterFactories {
 public:
  struct Resolvers {
    // Empty: the record behind the job model's destination adapter.
    std::function<QUORVANE_DESTINATION*(qvn::jobio::IQvnDestination&)> thumbnailDestination;
    CJobEncodersInitiator::Resolver transcodeDestination;
  };
  // Where the re-decoders and the encoders come from; empty: none is made.
  struct Makers {
    CVideoDecoderEx::Maker decoder;
    CFrameEncoder::Maker encoder;
  };
  // standardCode: the job's video standard, which sizes the grabs.
  // formatWriters: where format writers are asked for (null: the default
  // writer table).
  CPipelineWriterFactories(Resolvers resolvers, int standardCode, Makers makers,
                           std::unique_ptr<qvn::jobio::IFrameWriterFactories> formatWriters = nullptr);
  ~CPipelineWriterFactories() override;

  // Null when the pipeline has no decoder for the type.
  std::shared_ptr<qvn::jobio::IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec sourceCodec) override;
  std::unique_ptr<qvn::jobio::IFrameEncodersInitiator> CreateEncodersInitiator(int view) override;
  std::unique_ptr<qvn::jobio::IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec sourceCodec,
                                                                     const qvn::jobio::IClipInformation* clipInfo,
                                                                     qvn::jobio::WriterConfig& config,
                                                                     qvn::jobio::IQvnDestination& destination) override;
  // Null without a pipeline decoder, a known destination or its clip
  // information. The source codec picks the writer.
  std::unique_ptr<qvn::jobio::IFrameWriter> CreateNLEThumbnailWriter(
      qvn::media::OvxVideoCodec clipVideoCodec, qvn::media::OvxVideoCodec sourceCodec, qvn::jobio::IQvnDestination& destination,
      const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override;
  // Null without a pipeline decoder. Its grab options are the grab width and
  // height (0 or less: unset); its settings are given before the writer is
  // added to a frame target.
  std::unique_ptr<qvn::jobio::IAutoGrabWriter> CreateAutoGrabWriter(
      qvn::media::OvxVideoCodec sourceCodec, const std::string& path,
      const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override;

 private:
  Resolvers m_resolvers;
  int m_nStandardCode;
  Makers m_makers;
  std::unique_ptr<qvn::jobio::IFrameWriterFactories> m_pFormatWriters;
};
