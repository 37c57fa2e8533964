#pragma once

#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "mmemixer/editreaders/EditHandler.h"

// Writes every handler call as one text line and answers additions with a
// running index per element family, so that ids passed on show in the lines.
class CRecordingEditHandler : public IEditHandler {
 public:
  explicit CRecordingEditHandler(int nAppMode = -1) : m_nAppMode(nAppMode) {}

  std::vector<std::string> calls;

  int AddVideo(int, const char* media, const char* source, double in, double duration, const CTimeCode* tcIn,
               const CTimeCode* tcDuration, int playMode, int fieldParam, int) override {
    Call("AddVideo").Text(media).Text(source).Num(in).Num(duration).Tc(tcIn).Tc(tcDuration).Num(playMode).Num(
        fieldParam);
    return Done(m_video);
  }
  int AddVideoFx(const char* fx, double in, double duration, int layer, const char* config) override {
    Call("AddVideoFx").Text(fx).Num(in).Num(duration).Num(layer).Text(config);
    return Done(m_videoFx);
  }
  int AddVideoTransitionFx(const char* fx, double in, double duration, const char* config) override {
    Call("AddVideoTransitionFx").Text(fx).Num(in).Num(duration).Text(config);
    return Done(m_transition);
  }
  int AddVideoClipFx(int video, const char* fx, double in, double duration, int layer, const char* config) override {
    Call("AddVideoClipFx").Num(video).Text(fx).Num(in).Num(duration).Num(layer).Text(config);
    return Done(m_videoClipFx);
  }
  int AddAudio(int track, const char* media, const char* source, double in, double duration, double sourceIn,
               double sourceDuration, int channelParam, int) override {
    Call("AddAudio").Num(track).Text(media).Text(source).Num(in).Num(duration).Num(sourceIn).Num(sourceDuration).Num(
        channelParam);
    return Done(m_audio);
  }
  int AddAudioClipFx(int audio, const char* fx, double in, double duration, int layer, const char* config) override {
    Call("AddAudioClipFx").Num(audio).Text(fx).Num(in).Num(duration).Num(layer).Text(config);
    return Done(m_audioClipFx);
  }
  int AddAudioTrackFx(int track, const char* fx, double in, double duration, int layer, const char* config) override {
    Call("AddAudioTrackFx").Num(track).Text(fx).Num(in).Num(duration).Num(layer).Text(config);
    return Done(m_audioTrackFx);
  }
  int AddMixerEvent(const char* name, double time, const char* parameters) override {
    Call("AddMixerEvent").Text(name).Num(time).Text(parameters);
    return Done(m_event);
  }
  int AddAudioEffect(int audio, double start, double duration, int dbStart, int dbStop) override {
    Call("AddAudioEffect").Num(audio).Num(start).Num(duration).Num(dbStart).Num(dbStop);
    return Done(m_audioEffect);
  }
  void SetVideoAspectRatio(int ratio) override { Call("SetVideoAspectRatio").Num(ratio).Done(); }
  void SetVideoSystem(int vs) override { Call("SetVideoSystem").Num(vs).Done(); }
  void SetVideoResolution(int resolution) override { Call("SetVideoResolution").Num(resolution).Done(); }
  void SetInitialTC(int fields) override { Call("SetInitialTC").Num(fields).Done(); }
  void SetAudioType(const std::vector<int>* types) override {
    CLine& line = Call("SetAudioType");
    line.os << " [";
    for (std::size_t i = 0; types && i < types->size(); ++i) line.os << (i ? " " : "") << (*types)[i];
    line.os << ']';
    line.Done();
  }
  void SetAudioConversionID(int id) override { Call("SetAudioConversionID").Num(id).Done(); }
  int GetAppMode() override { return m_nAppMode; }

 private:
  struct CLine {
    std::vector<std::string>* out = nullptr;
    std::ostringstream os;
    CLine& Text(const char* s) {
      os << " \"" << (s ? s : "(null)") << '"';
      return *this;
    }
    template <typename T>
    CLine& Num(T v) {
      os << ' ' << v;
      return *this;
    }
    CLine& Tc(const CTimeCode* tc) {
      if (tc) os << " tc(" << tc->GetFieldCount() << '/' << static_cast<int>(tc->GetVideoSystem()) << ')';
      else os << " tc(null)";
      return *this;
    }
    void Done() { out->push_back(os.str()); }
  };
  CLine& Call(const char* name) {
    m_line.out = &calls;
    m_line.os.str({});
    m_line.os.clear();
    m_line.os.imbue(std::locale::classic());
    m_line.os.precision(12);
    m_line.os << name;
    return m_line;
  }
  int Done(int& counter) {
    m_line.Done();
    return ++counter;
  }

  int m_nAppMode;
  CLine m_line;
  int m_video = 0, m_videoFx = 0, m_transition = 0, m_videoClipFx = 0, m_audio = 0, m_audioClipFx = 0,
      m_audioTrackFx = 0, m_event = 0, m_audioEffect = 0;
};
