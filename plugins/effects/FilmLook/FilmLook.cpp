/*
 * Copies the first field of a pair into m_Held and writes it over the second, with m_nPhase at 1
 * while a held field awaits its partner.
 */
#include "plugins/effects/FilmLook/FilmLook.h"

void CFilmLook_586::Config(double /*fxDurationMs*/, const char* /*configXml*/, int /*width*/, int /*height*/,
                           VrkTbx::VideoSystem /*videoSystem*/) {
  m_nPhase = 0;
}

void CFilmLook_586::Process(CVideoTarget* target, double /*positionMs*/) {
  if (target == nullptr || target->GetFrame() == nullptr) return;
  const CVideoFrameInfos* infos = target->GetInfos();
  // Without picture information the target counts as a whole frame, which drops any pending pair.
  const int structure = infos != nullptr ? infos->pictureStructure : 3;
  if (structure != 1 && structure != 2) {
    m_nPhase = 0;
    return;
  }
  if (m_nPhase == 0) {
    m_Held.CopyFrom(target->GetFrame());
    m_nPhase = 1;
  } else {
    target->GetFrame()->CopyFrom(&m_Held);
    m_nPhase = 0;
  }
}
