#pragma once

// The audio source asrc_dv: the buffered audio decoder over the navigator of
// the framework's audio input, with the open options, the audio selection
// and the older "--audio" channel map.

#include <memory>
#include <string>

#include "plugins/sources/asrc_dv/AudioDvNavigator.h"
#include "plugins/sources/framework/AudioBufferizedDecoder.h"
#include "zok/core/media/audio_selection.h"

// Holds the navigator ahead of the decoder base, which keeps a reference.
struct CAudioDvNavigatorHolder {
  CAudioDvNavigator m_audioNavigator;
};

class CAudioDvDecoder : private CAudioDvNavigatorHolder, public CAudioBufferizedDecoder {
 public:
  explicit CAudioDvDecoder(const char* options);
  ~CAudioDvDecoder() override;

  bool Open(const char* path, const char* args) override;
  // A new "--audio_select" selection while open (a refused one mutes), or
  // the older "--audio" channel map.
  int SelectAudio(const std::string& selection) override;

  CAudioDvNavigator& Navigator() { return m_audioNavigator; }
  std::shared_ptr<const zok::IAudioSelection> Selection() const { return m_selection; }
  const int* ChannelMap() const { return m_legacyMap; }
  qvn::media::MediaFile OpenedFileType() const { return m_fileType; }

 private:
  void SetSelectionMap(const std::vector<int32_t>& matrix);

  std::shared_ptr<const zok::IAudioSelection> m_selection;
  std::string m_legacyOption;
  qvn::media::MediaFile m_fileType = qvn::media::MediaFile::kUnknown;
};
