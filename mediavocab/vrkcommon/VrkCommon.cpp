#include "mediavocab/vrkcommon/VrkCommon.h"
#include "mediavocab/clipinfo/ClipProperties.h"
#include "mediavocab/paths/ServerList.h"

#include <algorithm>
#include <cctype>

namespace VrkCommon {

const char* FileFormatName(std::int32_t code) { return qvn::clipinfo::GetFormatName(code); }

void IReportHandler::ReportObject(const std::shared_ptr<IReportable>&) {}
void IReportHandler::SetValue(std::int32_t, std::int64_t) {}
void IReportHandler::SetValue(std::int32_t, const std::string&) {}
void IReportHandler::ReportError(const IErrors& error) { Report(kError, error.GetText(), error.GetCode()); }
bool IReportHandler::HandleManageableError(const std::string&, std::int32_t) { return true; }
bool IReportHandler::Query(std::int32_t, std::int32_t) { return true; }

}  // namespace VrkCommon
