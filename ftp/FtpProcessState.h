#pragma once

#include <cstdint>

#include "ftp/FtpTimings.h"
#include "qvn_ftpstate_export.h"

// The FTP clients' process-wide state, in a shared library of their own:
// the program and every module it loads (source plug-ins, writer modules)
// link a copy of the FTP client each, and all of them see this one store.
// CVrkFtpClient's static settings functions are its interface.
namespace ftpstate {

// Whether a broken transfer is reconnected and resumed (on at first).
QVN_FTPSTATE_API void SetRecoveryAllowed(bool allowed);
QVN_FTPSTATE_API bool RecoveryAllowed();

// The data connection mode new clients start with (passive at first).
QVN_FTPSTATE_API void SetDefaultPassive(bool passive);
QVN_FTPSTATE_API bool DefaultPassive();

// The waits new clients start with (the built-in FtpTimings at first).
QVN_FTPSTATE_API void SetDefaultTimings(const FtpTimings& timings);
QVN_FTPSTATE_API FtpTimings DefaultTimings();

// The next number of the Ovx servers' RPC requests, counted for the whole
// process (1 first; wraps).
QVN_FTPSTATE_API uint32_t NextRpcRequestNumber();

}  // namespace ftpstate
