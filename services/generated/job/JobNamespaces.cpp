#include "JobNamespaces.h"

namespace job {

// The third column is the pattern also accepted on input.
const struct Namespace kJobNamespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"qvn", "http://www.vrksystems.example/XMLSchema/Quorvane/", nullptr, nullptr},
    {"ns4", "http://www.vrksystems.example/XMLSchema/ComplexJobConfiguration/", nullptr, nullptr},
    {"ns3", "http://www.vrksystems.example/XMLSchema/SourceElection/", nullptr, nullptr},
    {"vrkstat", "http://www.vrksystems.example/XMLSchema/Status/", nullptr, nullptr},
    {"vrktyp", "http://www.vrksystems.example/XMLSchema/Types/", nullptr, nullptr},
    {"vrkmeta", "http://www.vrksystems.example/XMLSchema/Metadatas/", nullptr, nullptr},
    {"ns2", "http://www.vrksystems.example/XMLSchema/Referencing/", nullptr, nullptr},
    {"vrkedl", "http://www.vrksystems.example/Vrk_EDL", "http://www.vrksystems.example/VRK_EDL", nullptr},
    {"entities", "http://www.vrksystems.example/XMLSchema/Entities/", nullptr, nullptr},
    {"qvnservices", "http://www.vrksystems.example/XMLSchema/Quorvane/Services/", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};

}  // namespace job
