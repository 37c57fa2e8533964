#pragma once

#include <memory>
#include <string>

struct Namespace;

// The namespace table of the center's messages. The service namespace (ns1)
// is configurable; the SOAP actions follow it.
namespace notif {

inline constexpr const char* kDefaultServiceNamespace = "http://www.vrksystems.example/NotificationCenter";

// Owns the table's texts: keep it alive while a context uses the table.
class NamespaceTable {
 public:
  explicit NamespaceTable(std::string serviceNamespace = kDefaultServiceNamespace);
  ~NamespaceTable();
  NamespaceTable(const NamespaceTable&) = delete;
  NamespaceTable& operator=(const NamespaceTable&) = delete;

  Namespace* Table() const { return m_table.get(); }
  const std::string& ServiceNamespace() const { return m_ns1; }
  // ns1 + "/INotificationCenter/" + operation.
  std::string Action(const char* operation) const;

 private:
  std::string m_ns1;
  std::unique_ptr<Namespace[]> m_table;
};

}  // namespace notif
