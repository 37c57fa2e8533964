#pragma once

// Rates of the video systems and the codec parameters that only the coded
// frame tells.

#include <cstdint>
#include <memory>

#include "toolbox/timecode/VideoSystem.h"

namespace zok {
class ISample;
class Mpeg2VideoParameters;
}

// A time base: one unit lasts numerator / denominator seconds. Never reduced.
struct Rational {
  uint32_t numerator;
  uint32_t denominator;

  // Throws std::runtime_error ("numerator is 0" / "denominator is 0").
  Rational(uint32_t num, uint32_t den);
  // Equal quotients (within 2^-52): 1/50 == 2/100.
  bool operator==(const Rational& other) const;
};

// Time base of one unit of a video system: fields, or frames when FRAME is
// set, each divided into MULTIPLIER slow-motion phases. MULTIPLIER 0 throws.
Rational MakeRateFromVideoSystem(VrkTbx::VideoSystem system, bool frame, uint32_t multiplier);

// Completes the codec parameters of a video sample from its bytes: VC-3
// quality, size and scan mode from the compression id; MPEG-2 temporal
// reference, picture type and GOP type from the last complete picture and GOP
// headers before the slices of a frame picture (a field picture is read to
// its end: its second field's header is the last). Throws std::runtime_error when the sample does not match its
// content type or has no parameters.
void CompleteFrameParameters(const std::shared_ptr<zok::ISample>& sample);
// The MPEG-2 part of CompleteFrameParameters, over a picture's bytes where
// they lie (no sample to build, nothing copied); a malformed picture leaves
// what was read before the fault.
void CompleteMpeg2Parameters(zok::Mpeg2VideoParameters& params, const uint8_t* data, uint32_t size);

// ---- Timecodes, audio selection and parameter factories ----

#include "toolbox/timecode/TimeCode.h"
#include "zok/core/params/audio_parameters.h"
#include "zok/core/params/video_parameters.h"

#include <string>
#include <vector>

namespace zok {
class IVideoSample;
class IBuffer;
}  // namespace zok
namespace VrkEditBlockReader {
class IBlockReader;
}

// The timecode at the start of the sample: field phases when its time base is
// that of its video system and SSLM factor, else seconds.
CTimeCode TimeCodeFromVideoSample(const std::shared_ptr<const zok::IVideoSample>& sample);

// The audio fields of a job destination that size its audio selection.
struct QvnDestinationAudio {
  std::string text1;
  std::string text2;
  std::uint8_t audioChannels1 = 0;
  std::uint8_t audioChannels2 = 0;
  std::uint8_t useSecond = 0;
};

// The largest destination channel count; COUNT unchanged without destinations.
int GetDestinationsAudioChannelCount(const std::vector<QvnDestinationAudio>& destinations, int& count);
// BASE + ";--audio_select=0_1_..._k-1", k = min(available, wanted or 1).
std::string AppendAudioSelectOption(const std::string& base, unsigned available, int wanted);

std::shared_ptr<zok::OvxAudioParameters> MakeOvxAudioParameters();
std::shared_ptr<zok::OvxAudioParameters> MakeOvxAudioParametersWithCodecs(const std::vector<int>& codecs);
std::shared_ptr<zok::IVideoParameters> MakeMJPEGVideoParameters(int variant, std::uint8_t decimation);
std::shared_ptr<zok::IVideoParameters> MakeVC3VideoParameters(int quality);
std::shared_ptr<zok::IVideoParameters> MakeProResVideoParameters(int variant);
std::shared_ptr<zok::IVideoParameters> MakeDvVideoParameters(int codec);
std::shared_ptr<zok::IVideoParameters> MakeH264VideoParameters(int codec);
std::shared_ptr<zok::IVideoParameters> MakeMpeg2VideoParameters(int codec);

// 3, 4 or 5 for IMX 30, 40 or 50 from the sequence header's bit rate, else 0.
int GetImxCodecFromSequenceHeader(const std::shared_ptr<const zok::IBuffer>& frame);
// The parameters of an edit's blocks, empty for an unknown codec.
std::shared_ptr<zok::IVideoParameters> MakeVideoParametersFromBlockReader(VrkEditBlockReader::IBlockReader& reader);
