#include "toolbox/xmlpp/processinginstructionnode.h"

#include "toolbox/xmlpp/exception.h"
#include "toolbox/xmlpp/output.h"

#include <utility>

namespace xmlpp {

ProcessingInstructionNode::ProcessingInstructionNode(std::string pi_target, std::string data, Element* node_parent)
    : Node(std::move(data), node_parent), target(std::move(pi_target))
{
}

ProcessingInstructionNode::~ProcessingInstructionNode() = default;

ProcessingInstructionNode* ProcessingInstructionNode::clone(bool) const
{
    return new ProcessingInstructionNode(target, name);
}

bool ProcessingInstructionNode::equals(const Node& other) const
{
    const auto* pi = dynamic_cast<const ProcessingInstructionNode*>(&other);
    return pi && pi->target == target && pi->name == name;
}

void ProcessingInstructionNode::write(std::ostream& out, bool formatted, int depth) const
{
    if (name.find("?>") != std::string::npos || target.find("?>") != std::string::npos)
        throw Exception("ProcessingInstructionNode::write: the instruction " + target + " cannot hold \"?>\"");
    detail::check_characters(target, "ProcessingInstructionNode::write");
    detail::check_characters(name, "ProcessingInstructionNode::write");
    detail::write_indent(out, formatted, depth);
    out << "<?" << target << ' ' << name << "?>";
    if (formatted)
        out << '\n';
    detail::check_stream(out, "ProcessingInstructionNode::write exception");
}

}  // namespace xmlpp
