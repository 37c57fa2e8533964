#pragma once

#include <string>

#include "toolbox/xmlpp/xmlpp.h"

namespace qvn::clipinfo {

// Each child element of the fragment's root replaces the node's child of the
// same name, or is appended; nothing when the text is empty or does not parse.
void MergeXmlFragmentIntoNode(const std::string& sFragment, xmlpp::Element* pNode);

}  // namespace qvn::clipinfo
