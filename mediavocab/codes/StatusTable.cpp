/*
 * Turns a status table, loaded from a file or from text in memory, into StatusTableEntry values.
 * Both readers go on to ReadEntries only after the document has loaded, so a failed load never
 * reaches the sink. ReadEntries selects the status elements, fills one entry for each and hands it
 * to the caller's sink, which does the storing and decides what counts as a duplicate.
 */
#include "mediavocab/codes/StatusTable.h"

#include <cctype>
#include <climits>

#include <log4cxx/logger.h>

#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "mediavocab/settings/LeadingInt.h"

namespace qvn {
namespace {

using VrkTbx::Log::CoreLog;

using qvn::settings_detail::LeadingInt;

// A child that is absent or null gives an empty text, so an entry may lack any of the three.
std::string ChildText(const MSXMLWrapper2::CXmlNode& node, const char* name) {
  auto child = node.GetChild(name);
  return !child || child->IsNull() ? std::string() : child->GetTextContent();
}

bool ReadEntries(MSXMLWrapper2::CXml& xml, const StatusEntrySink& sink) {
  xml.SetSelectionNamespaces(std::string("xmlns:vrk='") + kStatusNamespace + "'");
  auto list = xml.SelectNodes("//vrk:Status");
  size_t added = 0;
  // A null list ends the loop at once: the count logged is 0 and the load still succeeds.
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
      LOG4CXX_WARN(CoreLog(), "Warning : Status code [" << e.code << "] already exists");
    }
  }
  LOG4CXX_INFO(CoreLog(), "Found [" << added << "] Status.");
  return true;
}

}  // namespace

bool ReadStatusTableFile(const std::string& path, const StatusEntrySink& sink) {
  MSXMLWrapper2::CXml xml;
  if (!xml.Load(path)) {
    LOG4CXX_ERROR(CoreLog(), "Failed to open [" << path << "]");
    return false;
  }
  return ReadEntries(xml, sink);
}

bool ReadStatusTableText(const std::string& text, const std::string& name, const StatusEntrySink& sink) {
  MSXMLWrapper2::CXml xml;
  if (!xml.LoadXml(text.c_str())) {
    LOG4CXX_ERROR(CoreLog(), "Failed to open [" << name << "]");
    return false;
  }
  return ReadEntries(xml, sink);
}

}  // namespace qvn
