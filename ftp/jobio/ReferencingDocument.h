#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "ftp/jobio/BackupRecords.h"

namespace qvn::jobio {

inline constexpr const char* kReferencingNamespace = "http://www.vrksystems.example/XMLSchema/Referencing/";

std::string GetWrapperDisplayName(int32_t nWrapperCode);
int32_t WrapperTypeToWrapperCode(qvn::media::WrapperType nWrapperType);
std::string GetWrapperCodeFromProfileName(const std::string& sWrapperName);
std::string GetDestinationFormatName(const IReportJob* pJob, IReportDestination* pDestination);

// Check-in passwords are written masked.
std::string BuildReferencingXml(const IReferencingProcessor* pProcessor, const std::string& sReferenceValue);
std::string GetNleReferencingXml(const IReportDestination* pDestination);
// The clip's UmID, "--UmID--" when the destination has none.
std::string GetDestinationUmid(IReportDestination* pDestination);

// A timecode number, timecode text (format 4098) and date text of a position.
struct ReportPosition {
  std::string tcNumber;
  std::string tcText;
  std::string date;
};

// The grabbed field of a grab job: of a server-clip source, the source clip
// at the grabbed field; otherwise the requested timecode, or the grabbed
// field when none was requested, in the job's video system. No date.
ReportPosition GetGrabPosition(IReportJob& job);
// The destination at its start (a grab job: the grabbed field).
ReportPosition GetDestinationStart(IReportJob& job, IReportDestination& destination);
// "current_tc", "current_tc_str" and "current_date" of a destination in a
// report of state nState (a destination in error counts as Finished).
ReportPosition GetDestinationCurrent(IReportJob& job, IReportDestination& destination, int32_t nState);

// Every destination value of the report. Passwords of ftp:// addresses in
// "destination" are masked.
void FillDestinationReport(IReportJob& job, IReportDestination& destination, const IJobStateText& states,
                           IReportRecord& record);
// The job values of the report this code owns ("status_end_datetime").
void FillJobReport(IReportJob& job, IReportRecord& record);

}  // namespace qvn::jobio
