#pragma once

#include <atomic>
#include <ostream>

#include "jobBasicHttpBinding_USCOREIMorvicServiceService.h"
#include "services/OvxGbSOAPMessagesHandler.h"
#include "services/ServiceHostOptions.h"
#include "services/WServer.h"

// The registered job service handler, shared by the listening service object
// and all its copies; null while none is registered, and then every
// operation ends the connection unanswered.
extern std::atomic<COvxGbSOAPMessagesHandler*> g_soapMessagesHandler;

namespace vrk {

inline constexpr const char* kJobServerPath = "/Services/Morvic/JobServer";
inline constexpr int kJobServerPort = 9000;

// A new job service object in the UTF-8 string and tree modes with the
// unit's namespace table; null when it cannot be allocated.
job::BasicHttpBinding_USCOREIMorvicServiceService* NewJobService();

// The serving loop of the job service.
class JobServer : public WServer<job::BasicHttpBinding_USCOREIMorvicServiceService> {
 public:
  JobServer(int port, std::ostream& log, const jobsv2::ServiceHostOptions& options = {});
  ~JobServer() override;
  static void SetCurrentHandler(COvxGbSOAPMessagesHandler* handler);
};

}  // namespace vrk
