/*
 * Masks at the layout, the step that turns an event into text, so the appender receives a line
 * that is already masked. MaskSecretsInLogs adds a listener to the repository and then walks the
 * loggers that exist; both ways end in Wrap, which replaces an appender's layout with a
 * MaskingLayout holding the old one.
 */
#include "toolbox/log/SecretMasking.h"

#include <mutex>

#include <log4cxx/appender.h>
#include <log4cxx/helpers/object.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/spi/appenderattachable.h>
#include <log4cxx/spi/hierarchyeventlistener.h>
#include <log4cxx/spi/loggerrepository.h>

#include "toolbox/text/Secrets.h"

namespace log4cxx::vrk {

IMPLEMENT_LOG4CXX_OBJECT(MaskingLayout)

void MaskingLayout::format(::log4cxx::LogString& output, const ::log4cxx::spi::LoggingEventPtr& event,
                           ::log4cxx::helpers::Pool& pool) const {
  // A default-constructed MaskingLayout has no inner layout and adds nothing to the output.
  if (!m_inner) return;
  ::log4cxx::LogString line;
  // Formatted into a string of its own, so that the mask sees the whole line, with what the inner
  // layout adds to the message, and leaves text already in output alone.
  m_inner->format(line, event, pool);
  output += VrkTbx::MaskSecrets(line, VrkTbx::BareServers::kWords);
}

::log4cxx::LogString MaskingLayout::getContentType() const {
  return m_inner ? m_inner->getContentType() : ::log4cxx::Layout::getContentType();
}

void MaskingLayout::appendHeader(::log4cxx::LogString& output, ::log4cxx::helpers::Pool& pool) {
  if (m_inner) m_inner->appendHeader(output, pool);
}

void MaskingLayout::appendFooter(::log4cxx::LogString& output, ::log4cxx::helpers::Pool& pool) {
  if (m_inner) m_inner->appendFooter(output, pool);
}

bool MaskingLayout::ignoresThrowable() const { return m_inner ? m_inner->ignoresThrowable() : true; }

void MaskingLayout::activateOptions(::log4cxx::helpers::Pool& pool) {
  if (m_inner) m_inner->activateOptions(pool);
}

void MaskingLayout::setOption(const ::log4cxx::LogString& option, const ::log4cxx::LogString& value) {
  if (m_inner) m_inner->setOption(option, value);
}

}  // namespace log4cxx::vrk

namespace VrkTbx::Log {
namespace {

using ::log4cxx::vrk::MaskingLayout;
namespace helpers = ::log4cxx::helpers;

// Wraps the layout of the appender and of the appenders attached to it.
void Wrap(::log4cxx::Appender* appender, int depth = 0) {
  // Logger appenders are depth 0 and their children depth 1; stopping past 8 also ends a cycle of
  // appenders that hold each other.
  if (!appender || depth > 8) return;
  // The cast keeps a second pass from putting a mask around a mask. A GuardAppender hands
  // getLayout and setLayout on to the appender it holds, so wrapping works through it too.
  if (::log4cxx::LayoutPtr layout = appender->getLayout(); layout && !::log4cxx::cast<MaskingLayout>(layout))
    appender->setLayout(std::make_shared<MaskingLayout>(layout));
  if (auto* attachable = dynamic_cast<::log4cxx::spi::AppenderAttachable*>(appender))
    for (const ::log4cxx::AppenderPtr& child : attachable->getAllAppenders()) Wrap(child.get(), depth + 1);
}

class MaskingListener : public virtual ::log4cxx::spi::HierarchyEventListener, public virtual ::log4cxx::helpers::Object {
 public:
  DECLARE_ABSTRACT_LOG4CXX_OBJECT(MaskingListener)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(::log4cxx::spi::HierarchyEventListener)
  END_LOG4CXX_CAST_MAP()

  void addAppenderEvent(const ::log4cxx::Logger*, const ::log4cxx::Appender* appender) override {
    // The event hands out the appender as const; its layout is ours to set.
    Wrap(const_cast<::log4cxx::Appender*>(appender));
  }
  // Nothing to undo: a removed appender keeps its wrapped layout.
  void removeAppenderEvent(const ::log4cxx::Logger*, const ::log4cxx::Appender*) override {}
};

IMPLEMENT_LOG4CXX_OBJECT(MaskingListener)

void WrapAll(const ::log4cxx::LoggerPtr& logger) {
  if (!logger) return;
  for (const ::log4cxx::AppenderPtr& appender : logger->getAllAppenders()) Wrap(appender.get());
}

}  // namespace

void MaskSecretsInLogs() {
  static std::mutex mutex;
  static ::log4cxx::spi::LoggerRepository* listened = nullptr;
  ::log4cxx::spi::LoggerRepositoryPtr repository = ::log4cxx::LogManager::getLoggerRepository();
  if (!repository) return;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // One listener per repository, however often this is called. It is added before the walk
    // below, so an appender added between the two steps is not missed.
    if (listened != repository.get()) {
      repository->addHierarchyEventListener(std::make_shared<MaskingListener>());
      listened = repository.get();
    }
  }
  // The root logger is walked separately because getCurrentLoggers leaves it out.
  WrapAll(repository->getRootLogger());
  for (const ::log4cxx::LoggerPtr& logger : repository->getCurrentLoggers()) WrapAll(logger);
}

}  // namespace VrkTbx::Log
