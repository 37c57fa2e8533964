#pragma once

// The reader under the audio source: a media file opened through the
// framework's audio input, every wanted channel delivered as its own 48 kHz
// mono stream, handed out read by read as 32-bit samples per channel.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mediavocab/codec/MediaCodes.h"
#include "plugins/sources/framework/AudioBufferizedDecoder.h"
#include "zok/core/media/audio_selection.h"
#include "zok/core/media/media_source.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/params/generic_parameters.h"

class CAudioDvNavigator : public IAudioChunkNavigator {
 public:
  CAudioDvNavigator() = default;
  ~CAudioDvNavigator() override;

  // OPTIONS go to the audio input unchanged.
  void SetOptions(std::string options) { m_options = std::move(options); }
  // Set by the decoder before Open.
  bool m_multitrack = false;
  int m_layoutGiven = 0;

  bool Open(const std::string& path, qvn::media::MediaFile fileType, std::shared_ptr<const zok::IAudioSelection> selection,
            std::shared_ptr<const zok::IGenericParameters> parameters);
  void Close() override;
  bool IsOpen() override;
  bool RefreshInOut() override;
  int GotoFirstTs(double* in) override;
  int GotoLastTs(double* out) override;
  // TIME is moved into the media and may be adjusted to the place reached.
  int GotoTs(double& time);
  int GetNextSamples(double* time, int* count) override;
  // 1 after an error, -1 for an empty read.
  int GetPrevSamples(double* time, int* count) override;
  int GetSamplesAt(double time, int* count, double* found) override;
  // False, with the output unchanged, when the selection leaves no channel.
  bool SelectAudio(std::shared_ptr<const zok::IAudioSelection> selection);
  const int32_t* GetDestBuffer(int channel) override;
  int GetChannelCount() override;
  std::vector<int> GetStreamChannels() override { return m_streamChannels; }
  int64_t InMs() override { return m_inMs; }
  int64_t OutMs() override { return m_outMs; }
  double In() const { return m_in; }
  double Out() const { return m_out; }

 private:
  void CheckSource() const;
  // The current read's samples as 32-bit integers, one vector per sample.
  void Convert();
  int Read(bool forward, double* time, int* count);

  std::string m_options;
  int64_t m_inMs = 0;
  int64_t m_outMs = 0;
  std::vector<int32_t> m_streamChannels;
  bool m_limitsValid = false;
  double m_in = 0;
  double m_out = 0;
  std::shared_ptr<zok::IMediaSource> m_source;
  bool m_outputDefined = false;
  std::shared_ptr<const zok::ISampleContainer> m_current;
  std::vector<std::vector<int32_t>> m_samples;
  int m_track = 0;
  std::map<int32_t, uint32_t> m_channelMap;
};
