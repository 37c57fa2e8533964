#pragma once

#include <string>

#include <log4cxx/layout.h>

// Every line log4cxx writes passes through VrkTbx::MaskSecrets: each
// appender's layout is wrapped in a MaskingLayout when the appender is added
// to a logger, whatever adds it (the XML configuration, the built-in one,
// a library's own file logs), and the appenders of an appender (an
// asynchronous one) with it.
namespace log4cxx::vrk {

// The layout of an appender with the secrets of each line it formats masked.
class MaskingLayout : public log4cxx::Layout {
 public:
  DECLARE_LOG4CXX_OBJECT(MaskingLayout)
  BEGIN_LOG4CXX_CAST_MAP()
  LOG4CXX_CAST_ENTRY(MaskingLayout)
  LOG4CXX_CAST_ENTRY_CHAIN(log4cxx::Layout)
  END_LOG4CXX_CAST_MAP()

  MaskingLayout() = default;
  explicit MaskingLayout(log4cxx::LayoutPtr inner) : m_inner(std::move(inner)) {}

  void format(log4cxx::LogString& output, const log4cxx::spi::LoggingEventPtr& event,
              log4cxx::helpers::Pool& pool) const override;
  log4cxx::LogString getContentType() const override;
  void appendHeader(log4cxx::LogString& output, log4cxx::helpers::Pool& pool) override;
  void appendFooter(log4cxx::LogString& output, log4cxx::helpers::Pool& pool) override;
  bool ignoresThrowable() const override;
  void activateOptions(log4cxx::helpers::Pool& pool) override;
  void setOption(const log4cxx::LogString& option, const log4cxx::LogString& value) override;

  const log4cxx::LayoutPtr& Inner() const { return m_inner; }

 private:
  log4cxx::LayoutPtr m_inner;
};
LOG4CXX_PTR_DEF(MaskingLayout);

}  // namespace log4cxx::vrk

namespace VrkTbx::Log {

// Makes the masking hold for the current log4cxx repository: the appenders
// it holds now are wrapped, and every appender added to one of its loggers
// from now on (also after a reset of the configuration). Called again, it
// only wraps what is not wrapped yet.
void MaskSecretsInLogs();

}  // namespace VrkTbx::Log
