/*
 * Parses the fragment in a document of its own before the first change, so text that does not
 * parse leaves the target element as it was.
 */
#include "mediavocab/clipinfo/XmlMerge.h"

#include <exception>

namespace qvn::clipinfo {

void MergeXmlFragmentIntoNode(const std::string& sFragment, xmlpp::Element* pNode) {
  if (sFragment.empty() || pNode == nullptr) return;
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  try {
    parser.parse_memory(sFragment);
  } catch (const std::exception&) {
    return;
  }
  const xmlpp::Element* root = parser->document->get_root_node();
  if (root == nullptr) return;
  for (xmlpp::Node* n : root->get_children()) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(n);
    if (e == nullptr) continue;
    xmlpp::Element* old = nullptr;
    // Looked up again for each child, so a repeated name replaces itself: two A elements merged
    // into an empty node leave one, the second.
    for (xmlpp::Node* c : pNode->get_children(e->name)) {
      if ((old = dynamic_cast<xmlpp::Element*>(c)) != nullptr) break;
    }
    if (old != nullptr) {
      old->copy_from(*e);  // replaced in its place
    } else {
      pNode->import_node(e, true);
    }
  }
}

}  // namespace qvn::clipinfo
