/*
 * Keeps job notifications in one process-wide memory pool and turns their report data into
 * key/value pairs or XML and back. Posting, storing and loading share the same Serialize walk over
 * the report, so the three forms use the same names. Creation and release both take the pool's
 * mutex, so notifications may be made and dropped on different threads.
 */
#include "reporting/engine/Notification.h"

#include "toolbox/xmlpp/xmlwrapper.h"

#include <boost/pool/object_pool.hpp>
#include <log4cxx/logger.h>

#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>

namespace reporting {

namespace {

struct Pool {
  std::mutex mutex;
  boost::object_pool<Notification> pool;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

const log4cxx::LoggerPtr& DumpLog() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.reporting.dump");
  return logger;
}

// Escapes one character at a time, so the "&" of an inserted entity is not escaped again: "a<b&c"
// becomes "a&lt;b&amp;c". Quotes stay as they are because values are written only as element text.
void WriteEscaped(std::ostream& out, const std::string& value) {
  for (char c : value) {
    switch (c) {
      case '&': out << "&amp;"; break;
      case '<': out << "&lt;"; break;
      case '>': out << "&gt;"; break;
      default: out << c; break;
    }
  }
}

}  // namespace

NotificationPtr Notification::Create() {
  Pool& p = ThePool();
  Notification* raw = nullptr;
  {
    std::lock_guard<std::mutex> lock(p.mutex);
    void* memory = p.pool.malloc();
    if (memory == nullptr) return {};
    try {
      raw = new (memory) Notification();
    } catch (...) {
      p.pool.free(static_cast<Notification*>(memory));
      throw;
    }
  }
  try {
    return NotificationPtr(raw, [](Notification* n) {
      // The last owner may let go on any thread, so the return to the pool locks again.
      Pool& pool = ThePool();
      std::lock_guard<std::mutex> lock(pool.mutex);
      pool.pool.destroy(n);
    });
  } catch (const std::bad_alloc&) {
    std::lock_guard<std::mutex> lock(p.mutex);
    p.pool.destroy(raw);
    return {};
  }
}

void Notification::GetKeyValues(KeyValues& out) {
  out.clear();
  report.Serialize([&out](const std::string& name, std::string& value) { out.emplace_back(name, value); }, true,
                   std::string());
}

void Notification::WriteXml(std::ostream& out) {
  KeyValues pairs;
  GetKeyValues(pairs);
  out << "\t<notification>\n";
  for (const auto& [name, value] : pairs) {
    out << "\t\t<" << name << ">";
    WriteEscaped(out, value);
    out << "</" << name << ">\n";
  }
  out << "\t</notification>\n";
}

void Notification::ReadXml(const MSXMLWrapper2::CXmlNode* node) {
  if (node == nullptr || node->IsNull()) throw std::runtime_error("Notification XML cannot be read");
  // The callback gets each value by reference and overwrites it only when a child element of that
  // name exists; a missing element leaves the report's value as it was.
  report.Serialize(
      [node](const std::string& name, std::string& value) {
        auto found = node->SelectSingleNode("./" + name);
        if (found && !found->IsNull()) value = found->GetText("");
      },
      false, std::string());
}

void Notification::WriteDocumentHead(std::ostream& out) {
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<notifications>\n";
}

void Notification::WriteDocumentTail(std::ostream& out) { out << "</notifications>\n"; }

void Notification::DumpToFile(int point) {
  // Only the posted point passes the mask: 16 & 16 is set, while 1, 2, 4 and 8 return at once.
  if ((point & kDumpPosted) == 0 || !DumpLog()->isTraceEnabled()) return;
  std::ostringstream doc;
  WriteDocumentHead(doc);
  WriteXml(doc);
  WriteDocumentTail(doc);
  LOG4CXX_TRACE(DumpLog(), doc.str());
}

// Job "17" in the started state gives "17s"; other states than these three add no letter.
std::string Notification::GetSequenceLabel() const {
  std::string label = report.jobid_morvic;
  switch (report.state) {
    case kStateStarted: label += 's'; break;
    case kStateProcessing: label += 'p'; break;
    case kStateFinished: label += 'f'; break;
    default: break;
  }
  return label;
}

}  // namespace reporting
