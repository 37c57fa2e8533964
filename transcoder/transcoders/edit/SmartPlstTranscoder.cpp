/*
 * Puts the object made by the smart-rendering library behind the mixer-driven transcoder. The
 * constructor obtains it through the splicer loader and gives its transcoder face to the base
 * class; edit calls then go to its edit handler face and smart calls to its control face. Video
 * and audio media paths are mapped before they are forwarded. When the library gave no object,
 * calls with a result answer with a fixed value and the others do nothing.
 */
#include "transcoder/transcoders/edit/SmartPlstTranscoder.h"

#include <log4cxx/logger.h>

#include <cctype>
#include <string>

#include "platform/paths/paths.h"
#include "transcoder/splicerloader/SplicerLoader.h"
#include "transcoder/transcoders/TranscodersLog.h"

namespace {

// A media path in Windows form (drive or UNC) is mapped and confined as a
// job's paths are; any other media text (a colour, a plug-in's own address)
// goes on as it is. False, logged, for a path that cannot be mapped.
bool MapMediaPath(const char* text, std::string& out) {
  // Null becomes an empty text, which is neither form below and so goes on as empty.
  out = text != nullptr ? text : "";
  // The size is tested first so that the three characters can be read. C:\a.dv and C:/a.dv both
  // count as drive paths; "RGB 0 0 0" does not. The cast matters because isalpha is undefined for
  // negative char values.
  const bool drive = out.size() >= 3 && std::isalpha(static_cast<unsigned char>(out[0])) && out[1] == ':' &&
                     (out[2] == '\\' || out[2] == '/');
  // rfind from position 0 can match only at the very start, so a double backslash further on does
  // not make a UNC path.
  const bool unc = out.rfind("\\\\", 0) == 0;
  if (!drive && !unc) return true;
  try {
    // When the mapping throws, the assignment does not happen and out still holds the unmapped
    // text; the callers drop the element on false and do not use it.
    out = qvn::platform::MapRequestPath(out).string();
    return true;
  } catch (const std::exception& e) {
    // text cannot be null here, since a null has already returned as an empty text above.
    LOG4CXX_ERROR(qvn::transcoders::Logger(), "CSmartPlstTranscoder media path [" << text << "] refused: " << e.what());
    return false;
  }
}

}  // namespace

CSmartPlstTranscoder::CSmartPlstTranscoder(IMMEEditMixer* mixer, VrkCommon::IReportHandler* report,
                                           std::shared_ptr<CSplicerLoader> splicer) {
  // The loader's deleter keeps the library loaded while the object lives.
  std::shared_ptr<void> made = CreateSmartTranscoder(splicer ? splicer : GetSplicerLoader(), mixer, report);
  // The new pointer shares the count and deleter of made but has the right type. The cast relies
  // on the library having handed out an ISmartTranscoder* as its void*.
  if (made) m_smart = std::shared_ptr<ISmartTranscoder>(made, static_cast<ISmartTranscoder*>(made.get()));
  // The face shares the same ownership, so whoever holds it keeps the whole library object alive,
  // not just the face. Without the object the base class is given null.
  SetTranscoder(m_smart ? std::shared_ptr<ITranscoder>(m_smart, m_smart->TranscoderFace()) : nullptr);
}

// Gives up both shares of the library's object: the one in m_smart, then the one given to the base
// class.
CSmartPlstTranscoder::~CSmartPlstTranscoder() {
  m_smart.reset();
  SetTranscoder(nullptr);
}

void CSmartPlstTranscoder::EnableSmartTarget(int moduleId, bool enable) {
  if (auto* c = Control()) c->EnableSmartTarget(moduleId, enable);
}
// The -1 makes CQvnEditTranscoder::Start fail with -3 before an observer or the clock is set.
int CSmartPlstTranscoder::PrepareSmart(int mode) {
  auto* c = Control();
  return c ? c->PrepareSmart(mode) : -1;
}
void CSmartPlstTranscoder::ResetSmart() {
  if (auto* c = Control()) c->ResetSmart();
}
// Initialize takes the longer of this and the mixer's length, so 0.0 never shortens an edit.
double CSmartPlstTranscoder::GetSmartDuration() {
  auto* c = Control();
  return c ? c->GetSmartDuration() : 0.0;
}

// The answer tells three cases apart: -1 without the library, 0 for a path that was refused, else
// what the library's handler returned. A refused path thus loses one element while the reader can
// go on. The path is looked at only when there is a handler to pass it to.
int CSmartPlstTranscoder::AddVideo(int nReserved, const char* pszMediaPath, const char* pszSource,
                                   double dMixerTimeIn, double dMixerDuration, const CTimeCode* pTcIn,
                                   const CTimeCode* pTcDuration, int nPlayMode, int nFieldParam, int nReserved2) {
  auto* h = Handler();
  std::string media;
  if (h && !MapMediaPath(pszMediaPath, media)) return 0;
  return h ? h->AddVideo(nReserved, media.c_str(), pszSource, dMixerTimeIn, dMixerDuration, pTcIn, pTcDuration,
                         nPlayMode, nFieldParam, nReserved2)
           : -1;
}
// Effect names and settings are forwarded as they came, here and in the other effect calls; only
// media paths are mapped.
int CSmartPlstTranscoder::AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                                     const char* pszConfig) {
  auto* h = Handler();
  return h ? h->AddVideoFx(pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig) : -1;
}
int CSmartPlstTranscoder::AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                               const char* pszConfig) {
  auto* h = Handler();
  return h ? h->AddVideoTransitionFx(pszFxDll, dMixerTimeIn, dMixerDuration, pszConfig) : -1;
}
int CSmartPlstTranscoder::AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn,
                                         double dMixerDuration, int nLayer, const char* pszConfig) {
  auto* h = Handler();
  return h ? h->AddVideoClipFx(nVideoIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig) : -1;
}
// Same answers as AddVideo. The handler gets the text of a local string, so that pointer is good
// only during the call, and it is not null even when pszMediaPath is.
int CSmartPlstTranscoder::AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                                   double dMixerDuration, double dSourceTimeIn, double dSourceDuration,
                                   int nChannelParam, int nReserved) {
  auto* h = Handler();
  std::string media;
  if (h && !MapMediaPath(pszMediaPath, media)) return 0;
  return h ? h->AddAudio(nTrack, media.c_str(), pszSource, dMixerTimeIn, dMixerDuration, dSourceTimeIn,
                         dSourceDuration, nChannelParam, nReserved)
           : -1;
}
int CSmartPlstTranscoder::AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn,
                                         double dMixerDuration, int nLayer, const char* pszConfig) {
  auto* h = Handler();
  return h ? h->AddAudioClipFx(nAudioIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig) : -1;
}
int CSmartPlstTranscoder::AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn,
                                          double dMixerDuration, int nLayer, const char* pszConfig) {
  auto* h = Handler();
  return h ? h->AddAudioTrackFx(nTrack, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig) : -1;
}
int CSmartPlstTranscoder::AddMixerEvent(const char* pszEventName, double dMixerTime, const char* pszParameters) {
  auto* h = Handler();
  return h ? h->AddMixerEvent(pszEventName, dMixerTime, pszParameters) : -1;
}
int CSmartPlstTranscoder::AddAudioEffect(int nAudioIndex, double dStart, double dDuration, int nDbStart,
                                         int nDbStop) {
  auto* h = Handler();
  return h ? h->AddAudioEffect(nAudioIndex, dStart, dDuration, nDbStart, nDbStop) : -1;
}
void CSmartPlstTranscoder::SetVideoAspectRatio(int nRatio) {
  if (auto* h = Handler()) h->SetVideoAspectRatio(nRatio);
}
// The base class's setter is not called, so GetVideoSystem goes on answering the clock's earlier
// value.
void CSmartPlstTranscoder::SetVideoSystem(int nVideoSystem) {
  if (auto* h = Handler()) h->SetVideoSystem(nVideoSystem);
}
void CSmartPlstTranscoder::SetVideoResolution(int nResolution) {
  if (auto* h = Handler()) h->SetVideoResolution(nResolution);
}
void CSmartPlstTranscoder::SetInitialTC(int nFields) {
  if (auto* h = Handler()) h->SetInitialTC(nFields);
}
void CSmartPlstTranscoder::SetAudioType(const std::vector<int>* pTypes) {
  if (auto* h = Handler()) h->SetAudioType(pTypes);
}
void CSmartPlstTranscoder::SetAudioConversionID(int nId) {
  if (auto* h = Handler()) h->SetAudioConversionID(nId);
}
int CSmartPlstTranscoder::GetAppMode() { return m_smart ? 1 : -1; }
