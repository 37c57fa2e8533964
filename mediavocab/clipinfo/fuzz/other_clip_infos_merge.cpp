// Other_Clip_Infos blocks merged as a destination's clip information merges
// them (its own block, the source's, the job's and the destination's, each
// into one Other_Clip_Infos element): blocks that each parse still parse
// merged, and the merged element written alone parses the same way.
//
// Input: up to four blocks, separated by 0x7F bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "mediavocab/clipinfo/XmlMerge.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

bool Parses(const std::string& text) {
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  try {
    parser.parse_memory(text);
  } catch (const std::exception&) {
    return false;
  }
  return parser->document && parser->document->get_root_node() != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  std::vector<std::string> blocks(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x7F) {
      if (blocks.size() == 4) return 0;
      blocks.emplace_back();
    } else {
      blocks.back().push_back(static_cast<char>(data[i]));
    }
  }
  // A block that does not parse is left out by the merge: only inputs whose
  // blocks all parse hold the merge to its word.
  bool allParse = true;
  for (const std::string& b : blocks) allParse = allParse && (b.empty() || Parses(b));

  xmlpp::Document doc;
  xmlpp::Element* root = doc.create_root_node("Other_Clip_Infos");
  for (const std::string& b : blocks) qvn::clipinfo::MergeXmlFragmentIntoNode(b, root);
  const std::string merged = root->write_to_string();
  if (allParse && !Parses(merged)) std::abort();

  // A merged element taken out of its block stands alone as well.
  for (const xmlpp::Node* n : root->get_children()) {
    const auto* e = dynamic_cast<const xmlpp::Element*>(n);
    if (e != nullptr && allParse && !Parses(e->write_to_string())) std::abort();
  }
  return 0;
}
