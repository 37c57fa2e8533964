#pragma once

// Everything of the job unit: the generated types and serializers, the
// namespace table and the registry under its usual names.
#include "JobNamespaces.h"
#include "jobH.h"

namespace job {

// soapcpp2 names the unit's creator and deleter after the unit (-qjob); the
// engine and the rest of the program know them as the generic registry pair.
inline void* soap_instantiate(struct soap* soap, int type, const char* xsiType, const char* arrayType, size_t* n) {
  return job_instantiate(soap, type, xsiType, arrayType, n);
}

inline int soap_fdelete(struct soap* soap, struct soap_clist* p) { return job_fdelete(soap, p); }

}  // namespace job
