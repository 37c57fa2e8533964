#include "reporting/notifcenter/NotifNamespaces.h"

#include "stdsoap2.h"

namespace notif {

namespace {
constexpr int kEntries = 9;
}

NamespaceTable::NamespaceTable(std::string serviceNamespace)
    : m_ns1(std::move(serviceNamespace)), m_table(new Namespace[kEntries]) {
  const Namespace fixed[kEntries] = {
      {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", nullptr, nullptr},
      {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", nullptr, nullptr},
      {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
      {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
      {"ns4", "http://schemas.microsoft.com/2003/10/Serialization/Arrays", nullptr, nullptr},
      {"ns3", "http://schemas.microsoft.com/2003/10/Serialization/", nullptr, nullptr},
      // What a service without a set namespace gets; declared, unused.
      {"ns2", "http://tempuri.org/", nullptr, nullptr},
      {"ns1", m_ns1.c_str(), nullptr, nullptr},
      {nullptr, nullptr, nullptr, nullptr}};
  for (int i = 0; i < kEntries; ++i) m_table[i] = fixed[i];
}

NamespaceTable::~NamespaceTable() = default;

std::string NamespaceTable::Action(const char* operation) const {
  return m_ns1 + "/INotificationCenter/" + operation;
}

}  // namespace notif
