/*
 * Joins the audio navigator, the channel layouts and the audio selection to the buffered decoder
 * it derives from. Open reads the options, stops and empties the old buffering, opens the
 * navigator with or without a selection, settles the layout and then starts buffering. SelectAudio
 * changes the selection while the media is open, or reads the older channel map. Both ways end in
 * m_legacyMap, where -1 silences a channel.
 */
#include "plugins/sources/asrc_dv/AudioDvDecoder.h"

#include <algorithm>

#include "plugins/sources/framework/AudioOpenOptions.h"
#include "plugins/sources/framework/SourceLog.h"
#include "zok/core/params/generic_parameters.h"

// Null options reach the navigator as an empty string, while the base receives the pointer as it
// came.
CAudioDvDecoder::CAudioDvDecoder(const char* options) : CAudioBufferizedDecoder(options, m_audioNavigator) {
  m_audioNavigator.SetOptions(options != nullptr ? options : "");
}

// The navigator's holder is the first base and so is destroyed last, which means Close still finds
// a live navigator here.
CAudioDvDecoder::~CAudioDvDecoder() { Close(); }

// Fills all 16 entries: a matrix of {1, 0} gives 1, 0 and then fourteen times -1. Entries past the
// sixteenth are ignored.
void CAudioDvDecoder::SetSelectionMap(const std::vector<int32_t>& matrix) {
  for (int i = 0; i < 16; ++i) m_legacyMap[i] = i < static_cast<int>(matrix.size()) ? matrix[size_t(i)] : -1;
}

bool CAudioDvDecoder::Open(const char* path, const char* args) {
  CAudioOpenOptions options;
  std::string error;
  // Refused options return before anything is changed, so media that was already open keeps its
  // buffers and map.
  if (!ReadAudioOpenOptions(path, args, options, error)) {
    LOG4CXX_ERROR(AudioSourceLogger(), "Opening media '" << LoggedMedia(path) << "' refused: " << error);
    return false;
  }
  auto parameters = zok::CreateGenericParameters();
  parameters->AddBool("is0BasedTC", options.zeroBasedTc);
  if (!options.groups.empty()) {
    SetLayoutGroups(&options.groups);
    SetOutputLayout(&options.groups);
  }
  if (options.forceLegacy) LOG4CXX_INFO(AudioSourceLogger(), "--forcelegacy used");
  // The navigator is reused from one Open to the next, so both flags are cleared first. A
  // selection leaves both off, and multitrack wins over a given layout.
  m_audioNavigator.m_multitrack = false;
  m_audioNavigator.m_layoutGiven = 0;
  if (!options.hasSelection) {
    if (options.multitrack)
      m_audioNavigator.m_multitrack = true;
    else if (!options.groups.empty())
      m_audioNavigator.m_layoutGiven = 1;
  }
  LOG4CXX_INFO(AudioSourceLogger(), "Opening media '" << LoggedMedia(options.mediaPath) << "' with args='" << (args ? args : "")
                                                       << "'");
  // Preloading has to end before the buffers are emptied and the navigator is reopened. It starts
  // again only at the end, after a successful open.
  TerminatePreloadThread();
  EmptyBuffers();
  SetLimits(-1, -1);
  const std::string text = args != nullptr ? args : "";
  if (options.fileType == qvn::media::MediaFile::kHdXdcam && text.find("--tce") != std::string::npos)
    LOG4CXX_INFO(AudioSourceLogger(), "--tce=TCE_HDXDCAM used");
  else if (text.find("--filetype") != std::string::npos)
    LOG4CXX_INFO(AudioSourceLogger(), "--filetype=" << options.fileType << " used");
  m_fileType = options.fileType;
  // Starts with each channel mapped to itself; a selection replaces this further down.
  for (int i = 0; i < 16; ++i) m_legacyMap[i] = i;
  bool opened = false;
  if (!options.hasSelection) {
    m_selection.reset();
    opened = m_audioNavigator.Open(options.mediaPath, options.fileType, nullptr, parameters);
    if (!opened) return false;
    // A negative count is raised to 0 first, since -1 as unsigned would be over four thousand
    // million channels.
    const unsigned channels = static_cast<unsigned>(std::max(m_audioNavigator.GetChannelCount(), 0));
    AudioLayoutGroups groups = options.groups;
    if (groups.empty()) {
      groups = CAudioLayoutSuffixes::DefaultLayout(channels);
      SetLayoutGroups(&groups);
    }
    // Only this local copy is fitted to the real channel count. It becomes the output layout,
    // while the layout groups set before stay as they were.
    FitLayoutGroups(groups, channels);
    SetOutputLayout(&groups);
  } else {
    m_selection = zok::CreateAudioSelection(std::string(zok::kAudioSelectOption) + options.selection);
    const auto sorted = m_selection->GetSortedAndFilteredCanalList();
    opened = m_audioNavigator.Open(options.mediaPath, options.fileType, sorted, parameters);
    if (!opened) return false;
    // Needs the stream channels, which the navigator works out during Open, so it cannot move
    // ahead of it.
    SetSelectionMap(m_selection->GetChanMatrix(sorted, static_cast<int32_t>(m_audioNavigator.GetStreamChannels().size())));
    const unsigned channels = static_cast<unsigned>(std::max(m_audioNavigator.GetChannelCount(), 0));
    // A layout already set is kept. Otherwise the larger count decides: 2 delivered but 6 selected
    // channels give the default layout for 6.
    if (GetLayoutGroupCount() == 0) {
      AudioLayoutGroups groups = CAudioLayoutSuffixes::DefaultLayout(
          std::max<unsigned>(channels, m_selection->GetNbSelectedCh()));
      SetLayoutGroups(&groups);
      SetOutputLayout(&groups);
    }
  }
  StartBuffering();
  return true;
}

// Answers 0 on every path, even when the navigator refuses the selection; that failure shows in
// the log and as silence.
int CAudioDvDecoder::SelectAudio(const std::string& text) {
  LOG4CXX_INFO(AudioSourceLogger(), "CBaseAudioMapBufferizedDecoder::SelectAudio(" << text << ")");
  if (m_selection && m_selection->IsUsed() && text.find("--audio_select") != std::string::npos) {
    const auto wanted = zok::CreateAudioSelection(text);
    if (!wanted->IsNotEqual(m_selection)) return 0;
    // Read before the buffers are emptied, so the position can be restored afterwards; -1 means
    // there is none to return to.
    const double resume = ResumeTime();
    const auto sorted = wanted->GetSortedAndFilteredCanalList();
    // The lock spans the emptying, the switch and the new map, so that samples of the new
    // selection are not paired with the old map. It is released before GotoTS.
    m_navigator.Lock();
    EmptyBuffers();
    LOG4CXX_INFO(AudioSourceLogger(), "m_AudioNavigator.SelectAudio..");
    const bool ok = m_audioNavigator.SelectAudio(sorted);
    LOG4CXX_INFO(AudioSourceLogger(), "m_AudioNavigator.SelectAudio --> " << ok);
    if (ok) {
      SetSelectionMap(wanted->GetChanMatrix(sorted, static_cast<int32_t>(m_audioNavigator.GetStreamChannels().size())));
      m_selection = wanted;
    } else {
      LOG4CXX_WARN(AudioSourceLogger(), "m_AudioNavigator.SelectAudio FAILED --> mute all ch");
      // Storing the mute selection, not the refused one, makes a repeat of the refused request
      // count as different, so it is tried again.
      m_selection = zok::CreateAudioSelection(std::string(zok::kAudioSelectOption) + std::string(zok::kAudioSelectMute));
      // Every buffered channel silent from now on.
      for (int i = 0; i < 16; ++i) m_legacyMap[i] = -1;
    }
    m_navigator.Unlock();
    if (resume != -1) {
      LOG4CXX_INFO(AudioSourceLogger(), "GotoTS.. tsBufferIn= " << resume);
      double found = 0;
      const int r = GotoTS(resume, &found);
      LOG4CXX_INFO(AudioSourceLogger(), "GotoTS --> " << r << " " << found);
    }
    return 0;
  }
  if (text.find("--audio") != std::string::npos) {
    m_legacyOption = text;
    ParseLegacyAudioMap(text, m_legacyMap);
  }
  return 0;
}
