// A module linking the FTP client, as the source plug-ins and writer modules
// do: it reports the process-wide settings its clients start with.
#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxRpcCommand.h"

extern "C" __attribute__((visibility("default"))) void qvnFtpStateSeen(bool* passive, bool* recovery,
                                                                        FtpTimings* timings) {
  *passive = CVrkFtpClient::DefaultPassive();
  *recovery = CVrkFtpClient::IsRecoveryEnabled();
  *timings = CVrkFtpClient::DefaultTimings();
}

extern "C" __attribute__((visibility("default"))) uint16_t qvnFtpNextRpcRequestId() {
  return OvxFtpClient::COvxRPCCommand::NextRequestId();
}
