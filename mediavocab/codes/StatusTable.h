#pragma once

#include <functional>
#include <string>

// Reading the status-code tables ("Qvn_Status.xml", "Vrk_Status.xml"): every
// element "//vrk:Status" of the status namespace is one entry.
namespace qvn {

// The status schema's namespace, bound to the prefix "vrk" for the selection.
inline constexpr const char* kStatusNamespace = "http://www.vrksystems.example/status";

struct StatusTableEntry {
  int code = 0;  // "internalCode": leading decimal digits with an optional sign, else 0
  bool retryable = false;  // the flag attributes: exactly "true"
  bool mediaRelated = false;
  bool mediaUsable = false;
  std::string brief;  // texts of the children "Brief", "Long", "Tips"
  std::string longText;
  std::string tips;
};

// Called once per entry in document order; returns false when the table
// already holds the code (the entry is then dropped with a warning).
using StatusEntrySink = std::function<bool(const StatusTableEntry&)>;

// Loads a table file. False (logged "Failed to open [path]") when it cannot
// be opened or parsed; else true, also for a table without entries, after
// logging "Found [n] Status." with n the codes added.
bool ReadStatusTableFile(const std::string& path, const StatusEntrySink& sink);
// The same from the file's text (`name` stands for the path in the log).
bool ReadStatusTableText(const std::string& text, const std::string& name,
                         const StatusEntrySink& sink);

}  // namespace qvn
