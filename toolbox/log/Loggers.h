#pragma once

#include <log4cxx/logger.h>

#include <cstddef>

// The program's log4cxx loggers, one accessor per logger name. Each is looked
// up once: log4cxx's lookup takes its repository's lock.
namespace VrkTbx::Log {

// A logger name usable as a template argument.
template <std::size_t N>
struct LoggerName {
  constexpr LoggerName(const char (&s)[N]) {  // NOLINT: implicit by design
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  char text[N];
};

template <LoggerName Name>
const log4cxx::LoggerPtr& Named() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger(Name.text);
  return logger;
}

inline const log4cxx::LoggerPtr& MainLog() { return Named<"quorvane">(); }
inline const log4cxx::LoggerPtr& CoreLog() { return Named<"quorvane.core">(); }
inline const log4cxx::LoggerPtr& JobsLog() { return Named<"quorvane.jobs">(); }
inline const log4cxx::LoggerPtr& SoapLog() { return Named<"quorvane.soap">(); }
inline const log4cxx::LoggerPtr& TranscoderLog() { return Named<"quorvane.transcoder">(); }

// Jobs by kind.
inline const log4cxx::LoggerPtr& TransferLog() { return Named<"quorvane.jobs.transfer">(); }
inline const log4cxx::LoggerPtr& EdlBackupLog() { return Named<"quorvane.jobs.edlbackup">(); }
inline const log4cxx::LoggerPtr& AvidStreamLog() { return Named<"quorvane.jobs.avidstream">(); }
inline const log4cxx::LoggerPtr& BackupLog() { return Named<"quorvane.jobs.backup">(); }
inline const log4cxx::LoggerPtr& GrabFieldLog() { return Named<"quorvane.jobs.grabfield">(); }
inline const log4cxx::LoggerPtr& RestoreLog() { return Named<"quorvane.jobs.restore">(); }
inline const log4cxx::LoggerPtr& DestinationReportLog() { return Named<"quorvane.CDestinationReport">(); }

// The job list and the window.
inline const log4cxx::LoggerPtr& GuiLog() { return Named<"quorvane.gui">(); }
inline const log4cxx::LoggerPtr& JobListLog() { return Named<"quorvane.gui.jobslist">(); }
inline const log4cxx::LoggerPtr& JobErrorsLog() { return Named<"quorvane.gui.jobserrors">(); }
inline const log4cxx::LoggerPtr& CsvLog() { return Named<"quorvane.csv">(); }

// The FTP client and the gateway protocol.
inline const log4cxx::LoggerPtr& AsyncSendSocketLog() { return Named<"quorvane.core.AsyncSendSocket">(); }
inline const log4cxx::LoggerPtr& FtpDataConnectionLog() { return Named<"quorvane.core.FtpDataConnection">(); }
inline const log4cxx::LoggerPtr& OvxRpcCommandLog() { return Named<"quorvane.core.OvxFtp_RPC_Command">(); }
inline const log4cxx::LoggerPtr& OvxFtpClientLog() { return Named<"quorvane.core.Qvn_OvxFtpClient">(); }
inline const log4cxx::LoggerPtr& ProtocolClientLog() { return Named<"Protocol.Client">(); }

// Media libraries.
inline const log4cxx::LoggerPtr& XmlDumpLog() { return Named<"vrkedit.vrkxmldump">(); }
inline const log4cxx::LoggerPtr& EditBlockReaderLog() { return Named<"vrkedit.editblockreader">(); }
inline const log4cxx::LoggerPtr& BlockPoolLog() { return Named<"vrkedit.blockpool">(); }
inline const log4cxx::LoggerPtr& MxftkLoaderLog() { return Named<"vrkedit.mxftkloader">(); }

}  // namespace VrkTbx::Log
