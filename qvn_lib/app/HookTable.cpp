/*
 * Builds a descriptive table of the program's setters, options and job processors, and answers
 * lookups and log lines from it. Small helpers shape the rows, the first call of HookTable builds
 * the list, and the finders, the log and the job admission all read that one constant vector. The
 * rows hold text, job types and codes only: nothing here installs or calls what they name, so a
 * row must be changed by hand together with the code that does. Whether a row counts as filled
 * rests on its implementation text alone, and the job admission can refuse a job over an unfilled
 * one.
 */
#include "qvn_lib/app/HookTable.h"

#include <log4cxx/logger.h>

#include "jobs/model/QvnJob.h"

namespace quorvane_app {
namespace {

// The base of every row: Option and Processor call it and then overwrite the kind. The defaults
// suit a filled row. A row with an empty implementation should also carry whyEmpty, which becomes
// the refusal text, and neededBy with refusalCode, since the job admission refuses only the job
// types listed there and answers with that code.
HookRow Setter(std::string hook, std::string header, std::string implementation, std::string whyEmpty = {},
               std::vector<QvnJobType> neededBy = {}, int32_t refusalCode = 0) {
  // The job type keeps its default of kNone here; only Processor sets another one.
  HookRow row;
  row.kind = HookKind::kSetter;
  row.hook = std::move(hook);
  row.header = std::move(header);
  row.implementation = std::move(implementation);
  row.whyEmpty = std::move(whyEmpty);
  row.neededBy = std::move(neededBy);
  row.refusalCode = refusalCode;
  return row;
}

// Takes no job types and no refusal code, so an option row keeps an empty neededBy and code 0.
// Were such a row unfilled, it would show as EMPTY in the log, but the job admission would refuse
// no job because of it.
HookRow Option(std::string hook, std::string header, std::string implementation, std::string whyEmpty = {}) {
  HookRow row = Setter(std::move(hook), std::move(header), std::move(implementation), std::move(whyEmpty));
  row.kind = HookKind::kOption;
  return row;
}

// A job type without processor is refused as "Invalid job type".
constexpr int32_t kInvalidJobType = 30;
// Ties a row to one job type twice: jobType is what FindProcessorRow compares, and neededBy holds
// the same type, so that an unfilled row refuses just the jobs of that type, with code 30.
HookRow Processor(QvnJobType type, std::string name, std::string header, std::string implementation,
                  std::string whyEmpty = {}) {
  // The hook text is a phrase, not an identifier: the name "copy" gives "processor of copy jobs
  // (N)", N being the numeric code of the type. A search by hook text would need the whole phrase,
  // which is why processor rows have a finder by job type.
  HookRow row = Setter("processor of " + std::move(name) + " jobs (" + std::to_string(Code(type)) + ")", std::move(header),
                       std::move(implementation), std::move(whyEmpty), {type}, kInvalidJobType);
  row.kind = HookKind::kProcessor;
  row.jobType = type;
  return row;
}

// An implementation text must not be empty unless the hook really lacks a filling. Hooks left at
// their default therefore say so in words, as the rows for MediaFileOptions::fs and
// makeOvxFtpClient do, and count as filled. Job types that share one Add function, such as copy
// and rewrap with AddRestoreProcessor, still get a row each, because the lookup goes by job type.
// Row order decides the order of the log lines and which unfilled row the job admission would
// report first.
std::vector<HookRow> BuildTable() {
  const std::string jobHandler = "jobs/handler/JobHandler.h";
  return {
      // Process-wide setters.
      Setter("SetFormatHandlerIdentifier", "formathandlers/handlers/FormatHandlerFactory.h",
             "the readers' media identifier, the default; tests give their own"),
      Setter("qvn::platform::crash::InstallFatalSignalHandlers", "platform/crash/crash_signals.h",
             "MiniDump's top-level filter (a dump, then the end of the process), installed by the application "
             "object's crash set-up"),
      Setter("InstallFaultHandlers", "isolation/AmtHostServer.h",
             "amthost's own fault report (the critical-error text, the faulting call stack with source lines and "
             "every thread on standard error, exit 255), installed by amthost's main; the program itself never "
             "calls it"),
      // Options of the job handler and the processors.
      Option("ProgramContext::makeDecoder", "qvn_lib/app/ProgramContext.h",
             "VideoDecoderExUtils::MakeVideoDecoderEx: the re-decoding decoders (M-JPEG, MPEG-2 intra and IMX, "
             "DNxHD, ProRes, DVCPRO, AVC-Intra and XAVC-Intra, XDCAM HD; types 1 to 18 but 14, and 31), given to "
             "the job writer factories and to the grab processor (GrabFieldOptions::makeDecoder)"),
      Option("ProgramContext::makeEncoder", "qvn_lib/app/ProgramContext.h",
             "MakeFrameEncoder: re-decoded frames pushed into the profile's encoder plug-in (a bare name in the "
             "program context's plug-in folders, loaded by its encoder loader) through the transcoder module, "
             "given to the job writer factories"),
      Option("GrabFieldOptions::makeDecoder", "transcoder/processors/grabfield/GrabFieldProcessor.h",
             "ProgramContext::makeDecoder"),
      Option("MediaFileOptions::fs", "vrkdatareader/factory/MediaFileOps.h",
             "null, the real file system (VrkDataReader::SystemMediaFileSystem), as the job handler's media "
             "operations pass it; tests give their own"),
      Option("MediaInfo::gatewayTimeoutMs", "vrkdatareader/base/MediaFileTypes.h",
             "qvn::Settings::GetOvxGatewayTimeOutMs: the \"Ovx Gateway TimeOut\" setting, given by the program's "
             "gateway entry (QvnOpenGatewayReader) to each server-clip reader a source plug-in asks for"),
      Option("MediaFileOptions::playlistReader", "vrkdatareader/factory/MediaFileOps.h",
             "MakePlaylistReader: zok::GetM3u8ElementsFromPlayListFile of zokMuxerUtils (HLS playlists and their "
             "segments), given to the processors through JobHandlerOptions::media"),
      Option("MediaFileOptions::makeOvxFtpClient", "vrkdatareader/factory/MediaFileOps.h",
             "empty, the plain COvxFtpClient, as JobHandlerOptions::media passes it; tests give their own"),
      Option("SideFileReadOptions::ftpOpener", "mediavocab/clipinfo/MetadataFileOpener.h",
             "MakeMetadataFtpOpener: \"ftp:\" side files read through the readers' FTP file reader, given to every "
             "job through JobHandlerOptions::metadata"),
      Option("JobHandlerOptions::makeSoapReporter", jobHandler,
             "reporting::COvxGbReportSOAP: reporting mode 2 starts the notification engine, which posts job "
             "reports to the notification center and caches them on disk while it is away"),
      Option("JobHandlerOptions::makeNotificationHandler", jobHandler,
             "reporting::CJobNotificationSender::Maker: each processor's start, progress and end reports with the "
             "parts it asks for, to the job handler's reporter"),
      Option("JobHandlerOptions::transcodeProbe", jobHandler,
             "MakeReaderTranscodeProbe: a transcode of a server clip or of a rewrappable file is re-typed"),
      Option("BackupProcessorOptions::makeNavigator", "jobs/processors/backup/BackupProcessor.h",
             "QvnBackup::MakeBlockNavigator"),
      Option("BackupProcessorOptions::makeWriterFactories", "jobs/processors/backup/BackupProcessor.h",
             "MakeJobWriterFactories: the transcoding pipeline's decoders, encoders and grabs over the format "
             "writers of the program context's writer table"),
      Option("RestoreProcessorOptions::writerFactories", "transcoder/processors/restore/RestoreProcessor.h",
             "MakeJobWriterFactories over the restore's format writers (copy and rewrap) of the program context's "
             "writer table"),
      Option("GenericProcessorOptions::shutdownHook", "jobs/processors/generic/GenericProcessor.h",
             "the application object's shutdown (as a remote shutdown)"),
      Option("GenericProcessorOptions::mediaTool", "jobs/processors/generic/GenericProcessor.h",
             "ProgramMediaTool of the program context: the media tool program fluxbench run on the file "
             "(QvnFluxbench)"),
      Option("GrabFieldOptions::mediaInfo", "transcoder/processors/grabfield/GrabFieldProcessor.h",
             "DescribeByMediaTool: the media tool program fluxbench run on the file (QvnFluxbench)"),
      Option("GrabFieldOptions::sourceDecoders", "transcoder/processors/grabfield/GrabFieldProcessor.h",
             "ProgramContext::sourceDecoders: the source plug-ins from the program context's plug-in folders"),
      Option("EdlBackupProcessorOptions::mediaTool", "jobs/edl/MetaProcEDLBackup.h",
             "ProgramEdlMediaTool of the program context: the media tool program fluxbench run on the file "
             "(QvnFluxbench)"),
      Option("TranscodeProcessorOptions::media", "transcoder/processors/transcode/TranscodeProcessor.h",
             "DescribeTranscodeSource: the media tool beside the program, else the source plug-in of the program "
             "context's source decoders; encoder modules loading the destinations' profiles' libraries with the "
             "program context's encoder loader; growing sources followed through the program context's "
             "media tool library"),
      Option("TranscodeProcessorOptions::splicer", "transcoder/processors/transcode/TranscodeProcessor.h",
             "ProgramContext::splicer: the smart-rendering library of edit renders from the program context's "
             "plug-in folders"),
      // The processor table.
      Processor(QvnJobType::kBackup, "backup", "jobs/processors/backup/BackupProcessor.h", "AddBackupProcessor"),
      Processor(QvnJobType::kAvidIngest, "Avid stream", "jobs/processors/avidstream/AvidStreamProcessor.h",
                "AddAvidStreamProcessor"),
      Processor(QvnJobType::kCopy, "copy", "transcoder/processors/restore/RestoreProcessor.h", "AddRestoreProcessor"),
      Processor(QvnJobType::kOvxTransfer, "transfer", "jobs/handler/TransferProcessor.h", "AddTransferProcessor"),
      Processor(QvnJobType::kCancel, "cancel", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kDelete, "delete", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kGrabField, "grab", "transcoder/processors/grabfield/GrabFieldProcessor.h", "AddGrabFieldProcessor"),
      Processor(QvnJobType::kUpdate, "update", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kRewrap, "rewrap", "transcoder/processors/restore/RestoreProcessor.h", "AddRestoreProcessor"),
      Processor(QvnJobType::kTranscode, "transcode", "transcoder/processors/transcode/TranscodeProcessor.h", "AddTranscodeProcessor"),
      Processor(QvnJobType::kEdlBackup, "EDL backup", "jobs/edl/MetaProcEDLBackup.h", "AddEdlBackupProcessor"),
      Processor(QvnJobType::kShutdown, "shutdown", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kMove, "move", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kMetadata, "metadata", "jobs/processors/generic/GenericProcessor.h", "AddGenericProcessors"),
      Processor(QvnJobType::kReferencing, "referencing", "jobs/processors/referencing/ReferencingProcessor.h",
                "AddReferencingProcessor"),
  };
}

}  // namespace

// The local static is built on the first call, and the language makes that safe when several
// threads come at once. Nothing changes the vector afterwards, so readers need no lock and the row
// pointers handed out by the finders stay valid until the program's statics are destroyed.
const std::vector<HookRow>& HookTable() {
  static const std::vector<HookRow> table = BuildTable();
  return table;
}

// Scans the rows in order and returns the first one whose kind and text both match. The text must
// be equal to the letter, qualifier included: "GrabFieldOptions::makeDecoder" and
// "ProgramContext::makeDecoder" are two different rows. The pointer belongs to the table and must
// not be deleted.
const HookRow* FindHook(HookKind kind, const std::string& hook) {
  for (const HookRow& row : HookTable()) {
    if (row.kind == kind && row.hook == hook) return &row;
  }
  return nullptr;
}

// The kind is tested as well as the type because setter and option rows carry kNone as their job
// type; without that test a search for kNone would return the first setter. A type without a row
// gives null, for which the job admission words its own reason.
const HookRow* FindProcessorRow(QvnJobType jobType) {
  for (const HookRow& row : HookTable()) {
    if (row.kind == HookKind::kProcessor && row.jobType == jobType) return &row;
  }
  return nullptr;
}

// Both prefixes are seven characters wide, hence the two blanks after EMPTY, so hook names line up
// in the log. A filled row reads like "filled BackupProcessorOptions::makeNavigator <-
// QvnBackup::MakeBlockNavigator".
std::string DescribeHook(const HookRow& row) {
  if (row.Filled()) return "filled " + row.hook + " <- " + row.implementation;
  return "EMPTY  " + row.hook + ": " + row.whyEmpty;
}

// Writes at debug level, so the rows appear only when the "quorvane" logger lets that level
// through. The macro builds its message only in that case, which spares the string work of
// DescribeHook otherwise.
void LogHookTable() {
  const log4cxx::LoggerPtr log = log4cxx::Logger::getLogger("quorvane");
  for (const HookRow& row : HookTable()) LOG4CXX_DEBUG(log, "Hook " << DescribeHook(row));
}

}  // namespace quorvane_app
