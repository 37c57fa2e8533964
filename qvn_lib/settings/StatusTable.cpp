#include "qvn_lib/settings/StatusTable.h"

#include <cctype>
#include <climits>

#include <log4cxx/logger.h>

#include "toolbox/xmlpp/xmlwrapper.h"

namespace qvn {
namespace {

log4cxx::LoggerPtr Logger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  return logger;
}

// Leading decimal digits with an optional sign; 0 when there are none. Out
// of range values are clamped, as strtol does.
int LeadingInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

std::string ChildText(const MSXMLWrapper2::CXmlNode& node, const char* name) {
  auto child = node.GetChild(name);
  return !child || child->IsNull() ? std::string() : child->GetTextContent();
}

bool ReadEntries(MSXMLWrapper2::CXml& xml, const StatusEntrySink& sink) {
  xml.SetSelectionNamespaces(std::string("xmlns:vrk='") + kStatusNamespace + "'");
  auto list = xml.SelectNodes("//vrk:Status");
  size_t added = 0;
  for (size_t i = 0; list && i < list->GetLength(); ++i) {
    auto node = list->GetItem(i);
    StatusTableEntry e;
    e.code = LeadingInt(node->GetAttribute("internalCode"));
    e.retryable = node->GetAttribute("retryable") == "true";
    e.mediaRelated = node->GetAttribute("mediaRelated") == "true";
    e.mediaUsable = node->GetAttribute("mediaUsable") == "true";
    e.brief = ChildText(*node, "Brief");
    e.longText = ChildText(*node, "Long");
    e.tips = ChildText(*node, "Tips");
    if (sink(e)) {
      ++added;
    } else {
      LOG4CXX_WARN(Logger(), "Warning : Status code [" << e.code << "] already exists");
    }
  }
  LOG4CXX_INFO(Logger(), "Found [" << added << "] Status.");
  return true;
}

}  // namespace

bool ReadStatusTableFile(const std::string& path, const StatusEntrySink& sink) {
  MSXMLWrapper2::CXml xml;
  if (!xml.Load(path)) {
    LOG4CXX_ERROR(Logger(), "Failed to open [" << path << "]");
    return false;
  }
  return ReadEntries(xml, sink);
}

bool ReadStatusTableText(const std::string& text, const std::string& name, const StatusEntrySink& sink) {
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(text.c_str())) {
    LOG4CXX_ERROR(Logger(), "Failed to open [" << name << "]");
    return false;
  }
  return ReadEntries(xml, sink);
}

}  // namespace qvn
