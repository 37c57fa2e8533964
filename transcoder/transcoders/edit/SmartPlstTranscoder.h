#pragma once

// The mixer-driven transcoder of edit renders: its transcoder is the smart
// library's, and it is the edit handler the edit readers fill, forwarding
// every element to the library's edit handler.

#include <memory>
#include <vector>

#include "mmemixer/editreaders/EditHandler.h"
#include "transcoder/splicerloader/SplicerLoader.h"
#include "transcoder/transcoders/MMETranscoderEx.h"
#include "transcoder/transcoders/edit/SmartTranscoder.h"

class IMMEEditMixer;

class CSmartPlstTranscoder : public CMMETranscoderEx, public IEditHandler {
 public:
  // Both words go to the library's CreateSmartTranscoder as they are.
  // SPLICER: the library's loader; null: the process's (GetSplicerLoader).
  CSmartPlstTranscoder(IMMEEditMixer* mixer, VrkCommon::IReportHandler* report,
                       std::shared_ptr<CSplicerLoader> splicer = nullptr);
  ~CSmartPlstTranscoder() override;

  bool HasSmartTranscoder() const { return m_smart != nullptr; }

  void EnableSmartTarget(int moduleId, bool enable);
  // -1 without the library.
  int PrepareSmart(int mode);
  void ResetSmart();
  // 0.0 without the library.
  double GetSmartDuration();

  // Edit handler: -1 (or nothing) without the library.
  int AddVideo(int nReserved, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
               double dMixerDuration, const CTimeCode* pTcIn, const CTimeCode* pTcDuration, int nPlayMode,
               int nFieldParam, int nReserved2) override;
  int AddVideoFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                 const char* pszConfig) override;
  int AddVideoTransitionFx(const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                           const char* pszConfig) override;
  int AddVideoClipFx(int nVideoIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                     const char* pszConfig) override;
  int AddAudio(int nTrack, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
               double dMixerDuration, double dSourceTimeIn, double dSourceDuration, int nChannelParam,
               int nReserved) override;
  int AddAudioClipFx(int nAudioIndex, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                     const char* pszConfig) override;
  int AddAudioTrackFx(int nTrack, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration, int nLayer,
                      const char* pszConfig) override;
  int AddMixerEvent(const char* pszEventName, double dMixerTime, const char* pszParameters) override;
  int AddAudioEffect(int nAudioIndex, double dStart, double dDuration, int nDbStart, int nDbStop) override;
  void SetVideoAspectRatio(int nRatio) override;
  // The clock's and the edit handler's: reaches the library's edit handler
  // only (the mixer learns it from there).
  void SetVideoSystem(int nVideoSystem) override;
  void SetVideoResolution(int nResolution) override;
  void SetInitialTC(int nFields) override;
  void SetAudioType(const std::vector<int>* pTypes) override;
  void SetAudioConversionID(int nId) override;
  // 1 with the library, else -1.
  int GetAppMode() override;

 private:
  IEditHandler* Handler() const { return m_smart ? m_smart->EditHandlerFace() : nullptr; }
  ISmartTranscoder_ctrl* Control() const { return m_smart ? m_smart->ControlFace() : nullptr; }

  std::shared_ptr<ISmartTranscoder> m_smart;
};
