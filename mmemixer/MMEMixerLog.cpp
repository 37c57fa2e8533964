#include "mmemixer/MMEMixerLog.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <log4cxx/asyncappender.h>
#include <log4cxx/helpers/class.h>
#include <log4cxx/helpers/pool.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/rolling/fixedwindowrollingpolicy.h>
#include <log4cxx/rolling/rollingfileappender.h>
#include <log4cxx/rolling/sizebasedtriggeringpolicy.h>
#include <log4cxx/spi/loggingevent.h>

#include "platform/paths/paths.h"
#include "toolbox/log/TbxLog4cxx.h"

namespace {

using namespace log4cxx;

// Rolls over before a line that would take the file past its size, so that
// no file grows beyond the limit (a single line longer than the limit still
// gets a file of its own).
class CSizeBeforeWriteTriggeringPolicy : public rolling::SizeBasedTriggeringPolicy {
 public:
  bool isTriggeringEvent(Appender* appender, const spi::LoggingEventPtr& event, const LogString& filename,
                         size_t fileLength) override {
    if (fileLength == 0) return false;
    LayoutPtr layout = appender ? appender->getLayout() : LayoutPtr();
    size_t lineLength = 0;
    if (layout) {
      LogString line;
      helpers::Pool pool;
      layout->format(line, event, pool);
      lineLength = line.size();
    }
    (void)filename;
    return fileLength + lineLength > getMaxFileSize();
  }
};

// An object of a log4cxx class made by the library itself, through its class
// loader: the library's own build decides the object's size, so that it is
// freed with the size it was made with.
template <typename T>
std::shared_ptr<T> MakeByClassName(const char* pszClassName) {
  helpers::ObjectPtr object(helpers::Class::forName(pszClassName).newInstance());
  std::shared_ptr<T> typed = log4cxx::cast<T>(object);
  if (!typed) throw std::runtime_error(std::string("log4cxx class not found: ") + pszClassName);
  return typed;
}

// log4cxx 1.0 frees a FixedWindowRollingPolicy with another size than it was
// made with (its own deleting destructor): the policies are kept for the life
// of the process instead, a few bytes per mixer name.
void KeepForever(const std::shared_ptr<rolling::FixedWindowRollingPolicy>& policy) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::shared_ptr<rolling::FixedWindowRollingPolicy>>();
  std::lock_guard<std::mutex> g(mutex);
  kept->push_back(policy);
}

std::mutex& UsesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, int>& Uses() {
  static std::map<std::string, int> uses;
  return uses;
}

std::string AppenderName(const std::string& sLoggerName) { return sLoggerName + "_appender"; }
std::string AsyncName(const std::string& sLoggerName) { return AppenderName(sLoggerName) + "_async"; }

bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.lexically_normal();
  auto f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi) {
    if (fi->empty()) continue;  // the trailing separator of a folder
    if (pi == p.end() || *pi != *fi) return false;
    ++pi;
  }
  return true;
}

}  // namespace

log4cxx::LoggerPtr MixerMainLogger() { return log4cxx::Logger::getLogger("quorvane.core"); }

log4cxx::LoggerPtr SetUpMixerLogger(const std::filesystem::path& folder, const std::string& sLoggerName) {
  LoggerPtr logger = Logger::getLogger(sLoggerName);
  const std::string sAppender = AppenderName(sLoggerName);
  const std::string sAsync = AsyncName(sLoggerName);
  if (logger->getAppender(sAsync)) return logger;

  helpers::Pool pool;
  auto layout = MakeByClassName<PatternLayout>("log4cxx.PatternLayout");
  layout->setConversionPattern("%d{yyyy-MM-dd HH:mm:ss,SSS} %-5p %c - %C::%M - %m [%F(%L) - %t]%n");
  layout->activateOptions(pool);

  auto file = MakeByClassName<rolling::RollingFileAppender>("log4cxx.RollingFileAppender");
  file->setFile((folder / (sAsync + ".log")).string());
  file->setAppend(true);
  file->setBufferedIO(false);
  file->setBufferSize(0);
  file->setLayout(layout);
  file->setName(sAppender);

  auto rolling = MakeByClassName<rolling::FixedWindowRollingPolicy>("log4cxx.FixedWindowRollingPolicy");
  rolling->setFileNamePattern((folder / (sAsync + "~%i.log")).string());
  rolling->setMaxIndex(kMixerLogMaxIndex);
  rolling->setMinIndex(1);
  rolling->activateOptions(pool);
  KeepForever(rolling);
  file->setRollingPolicy(rolling);

  auto trigger = std::make_shared<CSizeBeforeWriteTriggeringPolicy>();
  trigger->setMaxFileSize(kMixerLogMaxFileSize);
  trigger->activateOptions(pool);
  file->setTriggeringPolicy(trigger);
  file->activateOptions(pool);

  auto async = MakeByClassName<AsyncAppender>("log4cxx.AsyncAppender");
  async->setName(sAsync);
  async->addAppender(file);
  async->activateOptions(pool);
  logger->addAppender(async);
  return logger;
}

void ReleaseMixerLogger(const std::string& sLoggerName) {
  LoggerPtr logger = Logger::getLogger(sLoggerName);
  AppenderPtr async = logger->getAppender(AsyncName(sLoggerName));
  if (!async) return;
  logger->removeAppender(async);
  // Closing the asynchronous appender writes what it still holds.
  async->close();
  if (auto a = std::dynamic_pointer_cast<AsyncAppender>(async)) {
    if (AppenderPtr file = a->getAppender(AppenderName(sLoggerName))) file->close();
    a->removeAllAppenders();
  }
}

std::string MixerNameLastPart(const std::string& sName) {
  const size_t pos = sName.find_last_of("\\/");
  return pos == std::string::npos ? sName : sName.substr(pos + 1);
}

std::filesystem::path MixerLogFolder(const std::string& sName, const std::filesystem::path& programLogFolder) {
  try {
    std::filesystem::path mapped = qvn::platform::MapWindowsPath(sName);
    if (mapped.is_absolute() && IsInside(mapped, programLogFolder)) return mapped.lexically_normal();
  } catch (const qvn::platform::PathError&) {
    // Falls back to the program's log folder below.
  }
  std::string part;
  for (char c : MixerNameLastPart(sName)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-') {
      part += c;
    }
  }
  if (part.find_first_not_of('.') == std::string::npos) part += "_";  // never "", "." or ".."
  return programLogFolder / part;
}

CMMENamedLogger::~CMMENamedLogger() { Drop(); }

void CMMENamedLogger::Drop() {
  if (m_sLoggerName.empty()) return;
  {
    // Under the lock, so that a set-up of the same name on another thread
    // waits until the old appenders are gone.
    std::lock_guard<std::mutex> g(UsesMutex());
    auto it = Uses().find(m_sLoggerName);
    if (it != Uses().end() && --it->second <= 0) {
      Uses().erase(it);
      ReleaseMixerLogger(m_sLoggerName);
    }
  }
  m_sLoggerName.clear();
}

log4cxx::LoggerPtr CMMENamedLogger::SetName(const std::string& sName, const log4cxx::LoggerPtr& current) {
  m_sName = sName;
  if (sName.empty()) {
    Drop();
    return MixerMainLogger();
  }
  const std::string sBase = current ? current->getName() : MixerMainLogger()->getName();
  const std::string sLoggerName = sBase + "." + MixerNameLastPart(sName);
  const std::filesystem::path programFolder =
      m_programLogFolder.empty() ? std::filesystem::path(log4cxx::vrk::DefaultLogFolder()) : m_programLogFolder;
  LoggerPtr logger;
  {
    // The count and the set-up go together, so that a release of the same
    // name on another thread cannot take the new appenders away.
    std::lock_guard<std::mutex> g(UsesMutex());
    logger = SetUpMixerLogger(MixerLogFolder(sName, programFolder), sLoggerName);
    ++Uses()[sLoggerName];
  }
  Drop();
  m_sLoggerName = sLoggerName;
  return logger;
}
