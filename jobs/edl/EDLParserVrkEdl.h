#pragma once

#include <memory>

#include "edl/edl_document.h"
#include "jobs/edl/EDLElement.h"
#include "jobs/edl/MetaProcEDLParser.h"

namespace vrkedl {
class Element;
}

// The parser of EDL documents of the vrkedl model.
class COvxGbMetaProcEDLParser_VRKEDL : public COvxGbMetaProcEDLParser {
 public:
  explicit COvxGbMetaProcEDLParser_VRKEDL(std::unique_ptr<EDL> edl) : m_edl(std::move(edl)) {}

  int GetEDLType() override { return kVrkEdl; }
  int HasEDL() override { return m_edl != nullptr ? 1 : 0; }

  const EDL* Document() const { return m_edl.get(); }

  // Adds the element's markers to the clip's locators; positions are halved
  // to frames unless `frameCounted`. 0, or -1 with the status set.
  int GetEDLLocatorsFromVRKEDLElement(const vrkedl::Element* element, qvn::jobedl::CEDLElement& clip,
                                      bool frameCounted);

 private:
  std::unique_ptr<EDL> m_edl;
};
