#pragma once

// The media attributes document the toolkit OP-Atom writer hands the
// editing system's toolkit: a fixed template edited by text substitution.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

class CAvidOPAtomWriterException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AmtWriterState {
  qvn::media::OvxVideoCodec videoCodec = qvn::media::OvxVideoCodec::kNotSet;
  std::int32_t audioType = 1;  // 1 PCM, 3 MPEG-1 Layer II
  std::uint16_t audioBits = 16;
};

// Throws CAvidOPAtomWriterException ("Unsupported video format", "Unsupported
// audio format", "Unsupported video system", "Trying to create OPAtom
// containing more than 24 hours of video !!"). The tape name is XML-escaped.
std::string BuildAmtMediaAttributesXml(const AmtWriterState& state, const std::string& tapeName,
                                       const WriterInit& init);
