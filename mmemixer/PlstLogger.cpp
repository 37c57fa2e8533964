/*
 * Turns each playlist element into one text line and sends it to the "quorvane.core" logger at
 * info level. Each Log method builds a local CLine, writes the keyword prefix, appends its fields
 * in a fixed order and ends with Emit, which drops the line when info is off. No state is kept
 * between calls, so the order of lines in the log is simply the order of the calls.
 */
#include "mmemixer/PlstLogger.h"

#include <locale>
#include <sstream>

#include <log4cxx/logger.h>

#include "mmemixer/MMEPlayListEvent.h"

namespace {

log4cxx::LoggerPtr CoreLogger() { return log4cxx::Logger::getLogger("quorvane.core"); }

// A line under way: fixed notation with the default precision (six decimals).
class CLine {
 public:
  // Keeps the bare pointer to the method name, so it must outlive the line; the callers pass
  // string literals.
  explicit CLine(const char* pszMethod) : m_pszMethod(pszMethod), m_logger(CoreLogger()) {
    // The classic locale keeps a point as the decimal sign and puts no grouping in numbers,
    // whatever the global locale is: 1000 stays 1000 and 1.5 becomes 1.500000.
    m_os.imbue(std::locale::classic());
    m_os.setf(std::ios::fixed, std::ios::floatfield);
  }
  bool Enabled() const { return m_logger->isInfoEnabled(); }
  std::ostringstream& Out() { return m_os; }
  // One field: a tab, then the value.
  template <typename T>
  CLine& Field(const T& value) {
    // An empty string still writes its tab, so the fields after it keep their positions.
    m_os << '\t' << value;
    return *this;
  }
  // Empty text gives a pair of quotes rather than nothing, which keeps the field visible.
  CLine& Quoted(const std::string& text) {
    m_os << "\t\"" << text << '"';
    return *this;
  }
  void Emit() {
    if (!Enabled()) return;
    // forcedLog does not test the level again, hence the check above. The location carries the Log
    // method's name instead of Emit, with 0 for the line.
    m_logger->forcedLog(log4cxx::Level::getInfo(), m_os.str(),
                        log4cxx::spi::LocationInfo("PlstLogger", "PlstLogger", m_pszMethod, 0));
  }

 private:
  const char* m_pszMethod;
  log4cxx::LoggerPtr m_logger;
  std::ostringstream m_os;
};

// The element prefix: the leading blanks, "[PLST  ", the number, "]   ", the keyword.
void ElementPrefix(CLine& line, const char* pszBlanks, int nElement, const char* pszKeyword) {
  line.Out() << pszBlanks << "[PLST  " << nElement << "]   " << pszKeyword << ' ';
}

}  // namespace

void CPlstLogger::LogHeader() {
  CLine line("CPlstLogger::LogHeader");
  // The header has no fields, so this test before the text is written spares the whole line when
  // info is off.
  if (!line.Enabled()) return;
  line.Out() << "           [PLST    ]   VRK_PLAYLISTMIXER 12";
  line.Emit();
}

void CPlstLogger::LogSystem(int nVideoSystem) {
  CLine line("CPlstLogger::LogSystem");
  line.Out() << "           [PLST    ]   SYSTEM ";
  // System 3 ends the line as "SYSTEM ", a tab and 3. Lines for the playlist as a whole leave the
  // number in the brackets blank.
  line.Field(nVideoSystem).Emit();
}

void CPlstLogger::LogVideoResolution(int nResolution) {
  CLine line("CPlstLogger::LogVideoResolution");
  line.Out() << "  [PLST    ]   VIDEO_RESOLUTION ";
  line.Field(nResolution).Emit();
}

void CPlstLogger::LogVideoRatio(int32_t nRatio) {
  CLine line("CPlstLogger::LogVideoRatio");
  line.Out() << "       [PLST    ]   VIDEO_RATIO ";
  line.Field(nRatio).Emit();
}

void CPlstLogger::LogVideo(int nElement, const std::string& sPlugin, const std::string& sMediaPath,
                           double dMixerStart, double dMixerDuration, const CTimeCode& tcIn,
                           const CTimeCode& tcDuration, int nTcFlag) {
  CLine line("CPlstLogger::LogVideo");
  // Mixer times go out as decimals, but the two timecodes go out as their field counts. A start of
  // 2.5 reads 2.500000, while a timecode with a field count of 50 reads 50.
  ElementPrefix(line, "            ", nElement, "VIDEO");
  line.Quoted(sPlugin)
      .Quoted(sMediaPath)
      .Field(dMixerStart)
      .Field(dMixerDuration)
      .Field(tcIn.GetFieldCount())
      .Field(tcDuration.GetFieldCount())
      .Field(nTcFlag)
      .Emit();
}

void CPlstLogger::LogVideoFx(int nElement, const std::string& sLibrary, double dStart, double dDuration, int nValue,
                             const std::string& sParameters) {
  CLine line("CPlstLogger::LogVideoFx");
  ElementPrefix(line, "          ", nElement, "VIDEO_FX");
  // The parameters are written unquoted and unchanged. As the last field, any tabs inside them
  // cannot shift the fields before them.
  line.Quoted(sLibrary).Field(dStart).Field(dDuration).Field(nValue).Field(sParameters).Emit();
}

void CPlstLogger::LogVideoTransitionFx(int nElement, const std::string& sLibrary, double dStart, double dDuration,
                                       const std::string& sParameters) {
  CLine line("CPlstLogger::LogVideoTransitionFx");
  ElementPrefix(line, "", nElement, "VIDEO_TRANSITION_FX");
  // Carries no value field, so the parameters come fourth here and fifth in the VIDEO_FX and
  // VIDEO_CLIP_FX lines.
  line.Quoted(sLibrary).Field(dStart).Field(dDuration).Field(sParameters).Emit();
}

void CPlstLogger::LogVideoClipFx(int nElement, const std::string& sLibrary, double dStart, double dDuration,
                                 int nValue, const std::string& sParameters) {
  CLine line("CPlstLogger::LogVideoClipFx");
  ElementPrefix(line, "       ", nElement, "VIDEO_CLIP_FX");
  line.Quoted(sLibrary).Field(dStart).Field(dDuration).Field(nValue).Field(sParameters).Emit();
}

void CPlstLogger::LogAudio(int nElement, int32_t nTrack, const std::string& sPlugin, const std::string& sMediaPath,
                           double dMixerStart, double dMixerDuration, double dSourceStart, double dSourceDuration,
                           int32_t nAudioSelection) {
  CLine line("CPlstLogger::LogAudio");
  ElementPrefix(line, "            ", nElement, "AUDIO");
  // The track comes before the plugin, unlike in the VIDEO line. Source start and duration are
  // decimals here, where LogVideo writes field counts.
  line.Field(nTrack)
      .Quoted(sPlugin)
      .Quoted(sMediaPath)
      .Field(dMixerStart)
      .Field(dMixerDuration)
      .Field(dSourceStart)
      .Field(dSourceDuration)
      .Field(nAudioSelection)
      .Emit();
}

void CPlstLogger::LogAudioTrackFx(int nElement, int32_t nTrack, const std::string& sLibrary, double dStart,
                                  double dDuration, int nValue, const std::string& sParameters) {
  CLine line("CPlstLogger::LogAudioTrackFx");
  ElementPrefix(line, "     ", nElement, "AUDIO_TRACK_FX");
  // The track leads, and the rest follows the order of the AUDIO_CLIP_FX line, which has no track.
  line.Field(nTrack).Quoted(sLibrary).Field(dStart).Field(dDuration).Field(nValue).Field(sParameters).Emit();
}

void CPlstLogger::LogAudioClipFx(int nElement, const std::string& sLibrary, double dStart, double dDuration,
                                 int nValue, const std::string& sParameters) {
  CLine line("CPlstLogger::LogAudioClipFx");
  ElementPrefix(line, "      ", nElement, "AUDIO_CLIP_FX");
  line.Quoted(sLibrary).Field(dStart).Field(dDuration).Field(nValue).Field(sParameters).Emit();
}

void CPlstLogger::LogEvent(int nElement, const std::string& sClassName, double dMixerTime,
                           const std::string& sParameters) {
  CLine line("CPlstLogger::LogEvent");
  ElementPrefix(line, "            ", nElement, "EVENT");
  line.Quoted(sClassName).Field(dMixerTime).Field(sParameters).Emit();
}

void CPlstLogger::LogEvent(int nElement, const IMMEMixerEvent& event, double dMixerTime) {
  // Tested first so that the event is not asked to write itself, nor its class name looked up, for
  // a line that would be dropped.
  if (!CoreLogger()->isInfoEnabled()) return;
  std::ostringstream parameters;
  // This stream shares the line's locale but not its fixed notation: unless Write sets another
  // format, 1.5 reads 1.5 in the parameters and 1.500000 as the mixer time.
  parameters.imbue(std::locale::classic());
  event.Write(parameters);
  LogEvent(nElement, MixerEventClassName(event), dMixerTime, parameters.str());
}

void CPlstLogger::LogInitialTC(uint32_t nTimeCodeCount) {
  CLine line("CPlstLogger::LogInitialTC");
  line.Out() << "        [PLST    ]   INITIAL_TC ";
  // The count stays unsigned, so one above 2147483647 is not printed as negative.
  line.Field(nTimeCodeCount).Emit();
}

void CPlstLogger::LogAudioType(const std::vector<int>& audioTypes) {
  CLine line("CPlstLogger::LogAudioType");
  line.Out() << "        [PLST    ]   AUDIO_TYPE ";
  // The number of types comes first, so a reader knows how many follow: types 1 and 2 give 2, 1,
  // 2, and an empty list gives a single 0.
  line.Field(audioTypes.size());
  for (int type : audioTypes) line.Field(type);
  line.Emit();
}

void CPlstLogger::LogAudioConversionID(uint32_t nId) {
  CLine line("CPlstLogger::LogAudioConversionID");
  // The keyword's spelling is what the playlist reader expects.
  line.Out() << "[PLST    ]   AUDIO_CONVERIONS_ID ";
  line.Field(nId).Emit();
}

CPlstLogger& PlstLogger() {
  // C++ makes a local static once even when several threads arrive together, so the first call
  // needs no lock.
  static CPlstLogger logger;
  return logger;
}
