#pragma once
// A clip link file around BODY, as the Ovx client writes one.

#include <string>

namespace ovxtest {

inline std::string LinkXml(const std::string& body) { return "<?xml version=\"1.0\"?>\n<OvxLink>" + body + "</OvxLink>\n"; }

}  // namespace ovxtest
