#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edl/edl_document.h"
#include "jobs/edl/EDLElement.h"
#include "jobs/edl/MetaProcEDLParser.h"

namespace vrkedl {
class Element;
class Dictionary;
class TransitionEffect;
class Value;
class Effect;
}  // namespace vrkedl

// The parser of EDL documents of the vrkedl model.
class COvxGbMetaProcEDLParser_VRKEDL : public COvxGbMetaProcEDLParser {
 public:
  // The login of server clip locations that carry no password.
  struct ServerLogin {
    std::string user;
    std::string password;
  };

  explicit COvxGbMetaProcEDLParser_VRKEDL(std::unique_ptr<EDL> edl) : m_edl(std::move(edl)) {}

  int GetEDLType() override { return kVrkEdl; }
  int Parse(COvxGbMetaProcEDLHandler* handler, int updateIds) override;
  int HasEDL() override { return m_edl != nullptr ? 1 : 0; }
  int Save(const char* path) override;
  int UpdateSourceEDL(COvxGbMetaProcEDLHandler* handler) override;

  static int32_t GetIntValue(const vrkedl::Value* value);
  static double GetRealValue(const vrkedl::Value* value);

  const EDL* Document() const { return m_edl.get(); }
  EDL* Document() { return m_edl.get(); }

  // Fills `clip` from the element: its source medias, track counts, speed,
  // name, insertion and markers. 0, or -1 with the status set.
  int VRKEDLElementToCEDLElement(vrkedl::Element* element, COvxGbMetaProcEDLHandler* handler,
                                 qvn::jobedl::CEDLElement& clip);
  // Adds the element's markers to the clip's locators; positions are halved
  // to frames unless `frameCounted`. 0, or -1 with the status set.
  int GetEDLLocatorsFromVRKEDLElement(const vrkedl::Element* element, qvn::jobedl::CEDLElement& clip,
                                      bool frameCounted);
  // Writes the clip's internal ids into the element for the later update.
  int UpdatedVRKEDLElementInternalID(vrkedl::Element* element, const qvn::jobedl::CEDLElement& clip);

  // The duration of a transition or effect from its parameters, -1 when
  // none; with `alignment` also where it lies against the cut.
  int32_t ComputeEffectDuration(const vrkedl::Dictionary* parameters, int32_t* alignment);

  // Receives the target clip's metadata at the end of a parse; none: the
  // timeline only keeps the text.
  IAvidClipRecordBuilder* avidClipRecord = nullptr;

  // Null until the configured login is first needed; tests set it.
  std::optional<ServerLogin> serverLogin;
  // Gives the configured login when it is first needed; empty: no login
  // (user and password empty).
  std::function<ServerLogin()> loginSource;
  // Fields added before the in point and after the out point of an element
  // for its transitions (timeline mode).
  std::map<const vrkedl::Element*, std::pair<int32_t, int32_t>> transitionOffsets;

 private:
  struct TrackState;

  int ParseEdit(COvxGbMetaProcEDLHandler* handler, vrkedl::Edit& edit, bool updateIds, int32_t& editSystem);
  int ParseTrack(COvxGbMetaProcEDLHandler* handler, vrkedl::Edit& edit, vrkedl::Track& track, int index,
                 bool updateIds);
  int ProcessElement(TrackState& state, std::vector<vrkedl::TrackItem*>& items, size_t at);
  int ProcessTransition(TrackState& state, vrkedl::TransitionEffect& transition);
  int PlacePendingAtTrackEnd(TrackState& state);
  void ExtendForTransitions(TrackState& state, std::vector<vrkedl::TrackItem*>& items, size_t at,
                            vrkedl::Element& element, qvn::jobedl::CEDLElement& clip);

  // Effects.
  int AddTransitionEffectToList(COvxGbMetaProcEDLHandler* handler, vrkedl::TransitionEffect* transition,
                                std::vector<_sSeqElem>& pending, int trackType, int32_t fieldsAvailable);
  int ProcessElementEffect(TrackState& state, const vrkedl::Effect& effect, qvn::jobedl::CEDLElement& clip,
                           bool silencedBySwap);
  bool GetFlagParam(const vrkedl::Dictionary* parameters, const std::string& name);
  int32_t GetIntParam(const vrkedl::Dictionary* parameters, const std::string& name);

  ServerLogin LoginForLocations();

  std::unique_ptr<EDL> m_edl;
  bool m_timelineMode = false;
  bool m_hasAuxiliaryTrack = false;
};
