#pragma once

// Reading and writing whole jobs as a client sends them: a "job" element
// declared as the job base, whose xsi:type names the kind.
#include <sstream>
#include <string>
#include <vector>

#include "services/generated/job/tests/JobFixture.h"
#include "testsupport/testsupport.h"

namespace jobtest {

inline const std::string kSchemaDir = QVN_SOAP_SCHEMA_DIR;
inline const std::string kGoldenDir = QVN_SOAP_JOB_GOLDEN_DIR;

// xmlns declarations of every prefix a job uses.
inline const std::string kJobNs =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\""
    " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\""
    " xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\""
    " xmlns:vrkedl=\"http://www.vrksystems.example/Vrk_EDL\""
    " xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\"";

// The three members every job holds, in written order.
inline const std::string kJobBase =
    "<CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
    "<Agents><Agent xsi:type=\"entities:JobInitiator\"><Name>n</Name><MachineName>m</MachineName></Agent></Agents>";

// Reads a top-level element as a holder of T's pointer does: T's
// instantiation creates the class that xsi:type names (T itself when none
// of its derived types is named), which then reads the element. Null on
// failure (the error in *error).
template <class T>
T* ReadAs(Context& ctx, const std::string& xml, T* (*instantiate)(struct soap*, int, const char*, const char*, size_t*),
          int* error) {
  ctx.BeginRead(xml);
  struct soap* soap = ctx.get();
  T* obj = nullptr;
  if (soap_element_begin_in(soap, nullptr, 1, nullptr) == SOAP_OK) {
    soap_revert(soap);
    obj = instantiate(soap, -1, soap->type, soap->arrayType, nullptr);
    if (obj) {
      obj->soap_default(soap);
      if (!obj->soap_in(soap, nullptr, nullptr) || soap_end_recv(soap) != SOAP_OK) obj = nullptr;
    }
  }
  *error = soap->error;
  return obj;
}

// A "job" element declared as the job base.
inline job::entities__Job* ReadJob(Context& ctx, const std::string& xml, int* error) {
  return ReadAs(ctx, xml, job::soap_instantiate_entities__Job, error);
}

// Writes an object of the unit as a top-level element with tag, the class
// adding its own xsi:type when it is a derived one.
template <class T>
std::string WriteAs(Context& ctx, const T& obj, const char* tag) {
  struct soap* soap = ctx.get();
  std::ostringstream out;
  soap->os = &out;
  soap_begin_send(soap);
  obj.soap_serialize(soap);
  int r = obj.soap_put(soap, tag, nullptr);
  if (r == SOAP_OK) r = soap_end_send(soap);
  soap->os = nullptr;
  return r == SOAP_OK ? out.str() : "error " + std::to_string(r);
}

// Exclusive canonical form without blank text between elements, so that an
// indented golden and the writer's unindented output compare equal.
inline std::string Canonical(qvn::testsupport::TempDir& dir, const std::string& name, const std::string& xml) {
  const auto path = dir.WriteFile(name, xml);
  const auto r = qvn::testsupport::RunCommand({"xmllint", "--noblanks", "--exc-c14n", path.string()});
  return r.Ok() ? r.out : "xmllint failed: " + r.err;
}

// xmllint's complaints about documents whose root is a "job" element of the
// job base; empty when all validate.
inline std::string JobValidationErrors(qvn::testsupport::TempDir& dir, const std::vector<std::string>& docs) {
  const std::string xsd =
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\">"
      "<xs:import namespace=\"http://www.vrksystems.example/XMLSchema/Quorvane/\" schemaLocation=\"" +
      kSchemaDir +
      "/qvn.xsd\"/>"
      "<xs:import namespace=\"http://www.vrksystems.example/XMLSchema/Entities/\" schemaLocation=\"" +
      kSchemaDir +
      "/entities.xsd\"/>"
      "<xs:element name=\"job\" type=\"entities:Job\"/></xs:schema>";
  std::vector<std::string> argv = {"xmllint", "--noout", "--schema", dir.WriteFile("job-root.xsd", xsd).string()};
  for (size_t i = 0; i < docs.size(); ++i)
    argv.push_back(dir.WriteFile("doc" + std::to_string(i) + ".xml", docs[i]).string());
  const auto r = qvn::testsupport::RunCommand(argv);
  return r.Ok() ? "" : r.err;
}

}  // namespace jobtest
