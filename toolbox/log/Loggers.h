#pragma once

#include <log4cxx/logger.h>

#include <cstddef>
#include <string>

// The program's log4cxx loggers, one accessor per logger name. Each is looked
// up once: log4cxx's lookup takes its repository's lock.
namespace VrkTbx::Log {

namespace detail {
inline log4cxx::LoggerPtr Lookup(const char* name) { return log4cxx::Logger::getLogger(name); }
}  // namespace detail

inline const log4cxx::LoggerPtr& MainLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane");
  return logger;
}
inline const log4cxx::LoggerPtr& CoreLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.core");
  return logger;
}
inline const log4cxx::LoggerPtr& JobsLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs");
  return logger;
}
inline const log4cxx::LoggerPtr& SoapLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.soap");
  return logger;
}
inline const log4cxx::LoggerPtr& TranscoderLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.transcoder");
  return logger;
}

// Jobs by kind.
inline const log4cxx::LoggerPtr& TransferLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.transfer");
  return logger;
}
inline const log4cxx::LoggerPtr& EdlBackupLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.edlbackup");
  return logger;
}
inline const log4cxx::LoggerPtr& AvidStreamLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.avidstream");
  return logger;
}
inline const log4cxx::LoggerPtr& BackupLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.backup");
  return logger;
}
inline const log4cxx::LoggerPtr& GrabFieldLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.grabfield");
  return logger;
}
inline const log4cxx::LoggerPtr& RestoreLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.jobs.restore");
  return logger;
}
inline const log4cxx::LoggerPtr& DestinationReportLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.CDestinationReport");
  return logger;
}

// The job list and the window.
inline const log4cxx::LoggerPtr& GuiLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.gui");
  return logger;
}
inline const log4cxx::LoggerPtr& JobListLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.gui.jobslist");
  return logger;
}
inline const log4cxx::LoggerPtr& JobErrorsLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.gui.jobserrors");
  return logger;
}
inline const log4cxx::LoggerPtr& CsvLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.csv");
  return logger;
}

// The FTP client and the gateway protocol.
inline const log4cxx::LoggerPtr& AsyncSendSocketLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.core.AsyncSendSocket");
  return logger;
}
inline const log4cxx::LoggerPtr& FtpDataConnectionLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.core.FtpDataConnection");
  return logger;
}
inline const log4cxx::LoggerPtr& OvxRpcCommandLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.core.OvxFtp_RPC_Command");
  return logger;
}
inline const log4cxx::LoggerPtr& OvxFtpClientLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("quorvane.core.Qvn_OvxFtpClient");
  return logger;
}
inline const log4cxx::LoggerPtr& ProtocolClientLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("Protocol.Client");
  return logger;
}

// Media libraries.
inline const log4cxx::LoggerPtr& XmlDumpLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("vrkedit.vrkxmldump");
  return logger;
}
inline const log4cxx::LoggerPtr& EditBlockReaderLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("vrkedit.editblockreader");
  return logger;
}
inline const log4cxx::LoggerPtr& BlockPoolLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("vrkedit.blockpool");
  return logger;
}
inline const log4cxx::LoggerPtr& MxftkLoaderLog() {
  static const log4cxx::LoggerPtr logger = detail::Lookup("vrkedit.mxftkloader");
  return logger;
}

}  // namespace VrkTbx::Log

namespace VrkTbx::Log {

// True when every byte of the text is 7-bit: such a text reads the same in
// every character set log4cxx may convert from.
inline bool IsAsciiText(const std::string& text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// True when an event of LEVEL from LOGGER would be written somewhere: the
// level is enabled and the logger, or an ancestor its events go up to, holds
// an appender. Without one, log4cxx builds the event only to drop it.
inline bool ReachesAppender(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level) {
  if (!logger || !logger->isEnabledFor(level)) return false;
  for (log4cxx::LoggerPtr at = logger; at; at = at->getParent()) {
    if (!at->getAllAppenders().empty()) return true;
    if (!at->getAdditivity()) return false;
  }
  return false;
}

namespace detail {
struct InfoVerdict {
  const log4cxx::Logger* logger = nullptr;
  bool reaches = false;
};
inline thread_local InfoVerdict t_infoVerdict;
}  // namespace detail

inline bool InfoReachesAppender(const log4cxx::LoggerPtr& logger) {
  const detail::InfoVerdict& kept = detail::t_infoVerdict;
  if (logger && logger.get() == kept.logger) return kept.reaches;
  static const log4cxx::LevelPtr info = log4cxx::Level::getInfo();
  return ReachesAppender(logger, info);
}

// While it lives, InfoReachesAppender answers for LOGGER on this thread
// with the verdict taken when it was made: the events of one request ask
// once. A change of the configuration meanwhile is seen after it ends.
class ScopedInfoVerdict {
 public:
  explicit ScopedInfoVerdict(const log4cxx::LoggerPtr& logger) : m_saved(detail::t_infoVerdict) {
    detail::t_infoVerdict = {};
    const bool reaches = InfoReachesAppender(logger);
    detail::t_infoVerdict = {logger.get(), reaches};
  }
  ~ScopedInfoVerdict() { detail::t_infoVerdict = m_saved; }
  ScopedInfoVerdict(const ScopedInfoVerdict&) = delete;
  ScopedInfoVerdict& operator=(const ScopedInfoVerdict&) = delete;

 private:
  detail::InfoVerdict m_saved;
};

}  // namespace VrkTbx::Log

// LOG4CXX_INFO for an event no appender may take: its text is not built.
#define QVN_LOG_INFO(logger, message)                                       \
  do {                                                                      \
    if (::VrkTbx::Log::InfoReachesAppender(logger)) LOG4CXX_INFO(logger, message); \
  } while (false)

// An INFO event of a long text, the same as LOG4CXX_INFO: a text of 7-bit
// characters is handed over as it stands (log4cxx keeps UTF-8 internally),
// without its conversion from the locale's character set one character at a
// time; any other text is converted as LOG4CXX_INFO does.
#if LOG4CXX_LOGCHAR_IS_UTF8
#define QVN_LOG_INFO_TEXT(logger, text)                                                  \
  do {                                                                                   \
    const std::string& qvnLogText_ = (text);                                             \
    if (::VrkTbx::Log::IsAsciiText(qvnLogText_)) {                                       \
      if ((logger)->isInfoEnabled())                                                     \
        (logger)->forcedLogLS(::log4cxx::Level::getInfo(), qvnLogText_, LOG4CXX_LOCATION); \
    } else {                                                                             \
      LOG4CXX_INFO(logger, qvnLogText_);                                                 \
    }                                                                                    \
  } while (false)
#else
#define QVN_LOG_INFO_TEXT(logger, text) LOG4CXX_INFO(logger, text)
#endif
