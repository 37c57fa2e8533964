/*
 * Turns a configuration text into the playlist mixer's settings and prints them for a log. Values
 * are laid down in layers: the Reset defaults, then a second set for three fields once the mixer's
 * element is found, then whatever its children give. The discard limit is settled last because it
 * can be derived from the resync limit read before it.
 */
#include "mmemixer/playlist/MMEPlaylistMixerConfig.h"

#include <cstdint>
#include <sstream>
#include <stdexcept>

#include "mmemixer/MMEMixerLog.h"
#include "toolbox/xmlpp/xmlwrapper.h"

// The video_defaults and audio_defaults parts are not read by ReadFromXML; they travel on only
// inside configText. Settings absent here fall back, so maxVideoPreloaded becomes 8 and
// videoPreloadSize stays 12.
const char* const kEditRenderPlaylistMixerConfig =
    "<config>"
    "<playlistmixer2>"
    "<playoutonly>1</playoutonly>"
    "<minpreloadscope_ms>1000</minpreloadscope_ms>"
    "<mindurationbetweenpreload_ms>0</mindurationbetweenpreload_ms>"
    "<lowclipduration_ms>500</lowclipduration_ms>"
    "<addoffset_ms>0</addoffset_ms>"
    "<missbeforeresync>4</missbeforeresync>"
    "<missbeforediscard>1</missbeforediscard>"
    "<dumpsourcetimeout>300000</dumpsourcetimeout>"
    "</playlistmixer2>"
    "<video_defaults><ubuffersize>12</ubuffersize><ubackguardsize>2</ubackguardsize></video_defaults>"
    "<audio_defaults><ubufferduration_ms>250</ubufferduration_ms>"
    "<ubackguardduration_ms>80</ubackguardduration_ms></audio_defaults>"
    "</config>";

void CMMEPlaylistMixerConfig::Reset() {
  playoutOnly = false;
  minPreloadScope_ms = 2000.0;
  minDurationBetweenPreload_ms = 200.0;
  lowClipDuration_ms = 400.0;
  addOffset_ms = 240.0;
  missBeforeHardResync = 12;
  // Four times the 12 above, the same ratio ReadFromXML uses when it derives this limit.
  missBeforeDiscard = 48;
  videoPreloadSize = 12;
  audioPreloadDuration_ms = 500.0;
  maxVideoPreloaded = 10;
  maxAudioPreloaded = 30;
  dumpSourceTimeout = 20000;
  configText.clear();
}

namespace {

// The child's text read as a T; no child, no text or text that does not
// read keeps the value.
template <class T>
void ReadChild(const MSXMLWrapper2::CXmlNodePtr& node, const char* pszName, T& value) {
  MSXMLWrapper2::CXmlNodePtr child = node->GetChild(pszName);
  if (!child || child->IsNull()) return;
  const std::string text = child->GetText();
  if (text.empty()) return;
  if constexpr (std::is_same_v<T, bool>) {
    // A flag has no unreadable text: anything but exactly "true" or "1", such as "yes", sets it to
    // false.
    value = text == "true" || text == "1";
  } else {
    std::istringstream is(text);
    // Read into a local first, because a failed extraction writes to its target and would
    // overwrite the default. Trailing text is ignored, so "500ms" gives 500.
    T read{};
    if (is >> read) value = read;
  }
}

}  // namespace

void CMMEPlaylistMixerConfig::ReadFromXML(const char* pszText) {
  Reset();
  if (pszText == nullptr) return;
  // Kept before parsing, so the text is available even when it turns out not to load.
  configText = pszText;
  try {
    MSXMLWrapper2::CXml xml;
    if (!xml.LoadXml(pszText)) {
      // Both throws only jump to the log line below; the fields then hold the Reset values, such
      // as 10 and 30 for the preload maxima.
      throw std::runtime_error("CMMEPlaylistMixer::CConfig::ReadFromXML - xmlParseMemory failed " + xml.GetLastError());
    }
    MSXMLWrapper2::CXmlNodePtr node = xml.SelectSingleNode("//config/playlistmixer2");
    if (!node || node->IsNull()) {
      throw std::runtime_error("CMMEPlaylistMixer::CConfig::ReadFromXML - No Result from xpath search " +
                               xml.GetLastError());
    }
    // Zero marks the limit as not given until the children are read. An explicit 0 in the text is
    // therefore treated like a missing child.
    missBeforeDiscard = 0;
    maxVideoPreloaded = 8;
    maxAudioPreloaded = 48;
    ReadChild(node, "playoutonly", playoutOnly);
    ReadChild(node, "minpreloadscope_ms", minPreloadScope_ms);
    ReadChild(node, "mindurationbetweenpreload_ms", minDurationBetweenPreload_ms);
    ReadChild(node, "lowclipduration_ms", lowClipDuration_ms);
    ReadChild(node, "addoffset_ms", addOffset_ms);
    ReadChild(node, "videopreloadsize", videoPreloadSize);
    ReadChild(node, "audiopreloadduration_ms", audioPreloadDuration_ms);
    ReadChild(node, "missbeforeresync", missBeforeHardResync);
    ReadChild(node, "missbeforediscard", missBeforeDiscard);
    ReadChild(node, "maxvideopreloaded", maxVideoPreloaded);
    ReadChild(node, "maxaudiopreloaded", maxAudioPreloaded);
    ReadChild(node, "dumpsourcetimeout", dumpSourceTimeout);
    // Saturated: a wrapped product could be 0 again, and a source that never
    // delivers would never be dropped.
    if (missBeforeDiscard == 0) {
      // With missbeforeresync at 5 the limit becomes 20; at 2000000000, which is above UINT32_MAX
      // / 4, it becomes UINT32_MAX.
      missBeforeDiscard = missBeforeHardResync > UINT32_MAX / 4 ? UINT32_MAX : 4 * missBeforeHardResync;
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(MixerMainLogger(), "CMMEPlaylistMixer::CConfig::ReadFromXML - exception " << e.what());
  }
}

void CMMEPlaylistMixerConfig::Dump(std::ostream& os) const {
  os << "CMMEPlaylistMixer::CConfig::" << '\n'
     << "    playoutOnly : " << playoutOnly << '\n'
     << "    minPreloadScope_ms : " << minPreloadScope_ms << '\n'
     << "    minDurationBetweenPreload_ms : " << minDurationBetweenPreload_ms << '\n'
     << "    lowClipDuration_ms : " << lowClipDuration_ms << '\n'
     << "    addOffset_ms : " << addOffset_ms << '\n'
     << "    missBeforeHardResync : " << missBeforeHardResync << '\n'
     << "    missBeforeDiscard : " << missBeforeDiscard << '\n'
     << "    videoPreloadSize : " << videoPreloadSize << '\n'
     << "    audioPreloadDuration_ms : " << audioPreloadDuration_ms << '\n'
     << "    maxVideoPreloaded : " << maxVideoPreloaded << '\n'
     << "    maxAudioPreloaded : " << maxAudioPreloaded << '\n'
     << std::endl;
}
