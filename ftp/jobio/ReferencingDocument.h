#pragma once

#include <cstdint>
#include <string>

#include "ftp/jobio/BackupRecords.h"

namespace qvn::jobio {

inline constexpr const char* kReferencingNamespace = "http://www.vrksystems.example/XMLSchema/Referencing/";

std::string GetWrapperDisplayName(int32_t nWrapperCode);
int32_t WrapperTypeToWrapperCode(int32_t nWrapperType);
std::string GetWrapperCodeFromProfileName(const std::string& sWrapperName);
std::string GetDestinationFormatName(const IReportJob* pJob, IReportDestination* pDestination);

// Check-in passwords are written masked.
std::string BuildReferencingXml(const IReferencingProcessor* pProcessor, const std::string& sReferenceValue);
std::string GetNleReferencingXml(const IReportDestination* pDestination);
// The clip's UmID, "--UmID--" when the destination has none.
std::string GetDestinationUmid(IReportDestination* pDestination);
// The address with the password of every "user:password@" part masked.
std::string MaskAddressPassword(const std::string& sAddress);

// The destination values of the report that need no timecode or date.
// Passwords of ftp:// addresses in "destination" are masked.
void FillDestinationReport(IReportJob& job, IReportDestination& destination, const IJobStateText& states,
                           IReportRecord& record);

}  // namespace qvn::jobio
