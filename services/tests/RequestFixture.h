#pragma once

// Job requests as the job service reads them: a "job" element whose xsi:type
// names the kind, read by the generated readers on a lenient context.
#include <fstream>
#include <sstream>
#include <string>

#include "JobUnit.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"

namespace reqtest {

// A data root of the test whose share table mounts the folders the request
// fixtures name as POSIX paths ("/media/a.mxf", "/out"), so that they are
// paths of this machine's shares.
class RequestRoot : public qvn::testsupport::ScopedRoot {
 public:
  RequestRoot() {
    std::ofstream conf(qvn::platform::UncShareTable());
    for (const char* folder : {"a", "b", "c", "g", "j", "m", "in", "out", "media", "meta", "side", "edl", "grabs",
                               "archive", "left", "second"})
      conf << "\\\\fixtures\\" << folder << " = /" << folder << "\n";
  }
};

inline const std::string kNs =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\""
    " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\""
    " xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\""
    " xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\"";

// A lenient context of the services, reading one "job" element of the kind
// its xsi:type names.
class Request {
 public:
  explicit Request(const std::string& xml) : m_soap(SOAP_C_UTFSTRING) {
    soap_set_namespaces(&m_soap, job::kJobNamespaces);
    m_in.str(xml);
    m_soap.is = &m_in;
    soap_begin_recv(&m_soap);
    if (soap_element_begin_in(&m_soap, "job", 1, nullptr) == SOAP_OK) {
      soap_revert(&m_soap);
      m_job = job::soap_instantiate_entities__Job(&m_soap, -1, m_soap.type, m_soap.arrayType, nullptr);
      if (m_job) {
        m_job->soap_default(&m_soap);
        if (!m_job->soap_in(&m_soap, "job", nullptr) || soap_end_recv(&m_soap) != SOAP_OK) m_job = nullptr;
      }
    }
  }
  ~Request() {
    soap_destroy(&m_soap);
    soap_end(&m_soap);
    soap_done(&m_soap);
  }
  job::entities__Job* Job() const { return m_job; }
  int Error() const { return m_soap.error; }

 private:
  struct soap m_soap;
  std::istringstream m_in;
  job::entities__Job* m_job = nullptr;
};

}  // namespace reqtest
