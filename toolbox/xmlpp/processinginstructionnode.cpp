/*
 * Writes a processing instruction as its target, a blank and its data between "<?" and "?>". The
 * data lives in the inherited `name`, so comparing and cloning must handle `name` and `target`
 * together.
 */
#include "toolbox/xmlpp/processinginstructionnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

ProcessingInstructionNode::ProcessingInstructionNode(std::string pi_target, std::string data, Element* node_parent)
    : Node(std::move(data), node_parent), target(std::move(pi_target))
{
    kind_ = detail::NodeKind::processing_instruction;
}

ProcessingInstructionNode::~ProcessingInstructionNode() = default;

// An instruction has no children, so the depth flag changes nothing; the copy starts without a
// parent.
ProcessingInstructionNode* ProcessingInstructionNode::clone(bool) const
{
    return new ProcessingInstructionNode(target, name);
}

bool ProcessingInstructionNode::equals(const Node& other) const
{
    const auto* pi = dynamic_cast<const ProcessingInstructionNode*>(&other);
    return pi && pi->target == target && pi->name == name;
}

void ProcessingInstructionNode::write_to(detail::XmlOutput& out, bool formatted, int depth) const
{
    constexpr const char* kWhere = "ProcessingInstructionNode::write";
    // "?>" would end the instruction early and turn the rest into markup. This test and the target
    // check run before anything is appended.
    if (name.find("?>") != std::string::npos || target.find("?>") != std::string::npos)
        throw Exception("ProcessingInstructionNode::write: the instruction " + target + " cannot hold \"?>\"");
    detail::check_characters(target, kWhere);
    out.indent(formatted, depth);
    out.append("<?");
    out.append(target);
    out.put(' ');
    out.raw(name, kWhere);
    out.append("?>");
    if (formatted)
        out.put('\n');
    out.node_done("ProcessingInstructionNode::write exception");
}

}  // namespace xmlpp
