#include "qvn_lib/app/ProgramProcessors.h"

#include <memory>
#include <utility>

#include "ftp/ovx/OvxFtpClient.h"
#include "vrkdatareader/fileio/SideFileOpener.h"
#include "jobs/handler/ReaderTranscodeProbe.h"
#include "jobs/handler/TransferProcessor.h"
#include "jobs/processors/avidstream/AvidStreamProcessor.h"
#include "transcoder/processors/backup/blocknav/BackupBlockNavigator.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "jobs/processors/referencing/ReferencingProcessor.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"
#include "qvn_lib/app/JobWriterFactories.h"
#include "qvn_lib/app/MediaToolWiring.h"
#include "qvn_lib/app/PlaylistReader.h"
#include "qvn_lib/app/SourceMediaInfo.h"
#include "mediavocab/settings/InstallDefaults.h"
#include "qvn_lib/settings/LogFolders.h"
#include "qvn_lib/settings/Settings.h"
#include "reporting/engine/ReportSOAP.h"
#include "reporting/jobs/JobNotificationHandler.h"

namespace quorvane_app {

ProgramProcessorOptions MakeProgramProcessorOptions(const ProgramContext& context, std::function<void()> shutdown) {
  ProgramProcessorOptions options;
  const ProgramContext* program = &context;
  options.backup.makeNavigator = QvnBackup::MakeBlockNavigator;
  options.backup.makeWriterFactories = [program](QUORVANE_JOB& job) { return MakeJobWriterFactories(job, *program); };
  options.restore.writerFactories = [program](QUORVANE_JOB& job) {
    return MakeJobWriterFactories(job, *program, std::make_unique<CRestoreWriterFactories>(program->writers));
  };
  options.generic.shutdownHook = std::move(shutdown);
  // Files no format handler opens: described by the media tool program.
  options.generic.mediaTool = context.mediaTool;
  options.grab.mediaInfo = DescribeByMediaTool;
  options.grab.makeDecoder = context.makeDecoder;
  options.grab.sourceDecoders = context.sourceDecoders;
  options.edlBackup.mediaTool = context.edlMediaTool;
  // Server clip locations without a login use the installation's default
  // video server login, read when an EDL first needs it.
  options.edlBackup.serverLogin = [] {
    const qvn::InstallationDefaults defaults = qvn::ReadInstallationDefaults();
    return COvxGbMetaProcEDLParser_VRKEDL::ServerLogin{defaults.videoServerUser, defaults.videoServerPassword};
  };
  options.transcode.media.describe = [program](const std::string& path, XStatusInterface& status,
                                               MediaDescription& out) {
    return DescribeTranscodeSource(path, status, out, *program->sourceDecoders);
  };
  // The transcodes' encoder modules load their libraries with the context's loader.
  options.transcode.media.moduleMaker = [encoders = context.encoders] {
    return std::make_unique<CMMETranscoderModule>(encoders);
  };
  options.transcode.splicer = context.splicer;
  options.transcode.media.mixerPlugins = context.mixerPlugins;
  // A growing source is followed through the context's media tool library
  // (null when it cannot be loaded).
  options.transcode.media.growingClient = [library = context.mediaToolLibrary]() -> std::unique_ptr<VrkFluxbench> {
    if (!library) return nullptr;
    try {
      return library->MakeClient();
    } catch (const std::exception&) {
      return nullptr;
    }
  };
  return options;
}

JobProcessorTable ProgramProcessors(const ProgramProcessorOptions& options) {
  JobProcessorTable table;
  AddBackupProcessor(table, options.backup);
  AddAvidStreamProcessor(table);
  AddTransferProcessor(table);
  AddGenericProcessors(table, options.generic);
  AddGrabFieldProcessor(table, options.grab);
  AddReferencingProcessor(table);
  AddRestoreProcessor(table, options.restore);
  AddTranscodeProcessor(table, options.transcode);
  AddEdlBackupProcessor(table, options.edlBackup);
  return table;
}

JobHandlerOptions ProgramJobHandlerOptions() {
  JobHandlerOptions options;
  // Read at each use: the configuration may change while jobs run.
  options.settings = [] { return qvn::Settings::Snapshot(); };
  options.transcodeProbe = MakeReaderTranscodeProbe();
  // Every job reads "ftp:" side files with the readers' FTP file reader.
  options.metadata.sideFiles.ftpOpener = MakeMetadataFtpOpener();
  // An unreadable clip description is kept in the log folder's "XmlDump".
  options.metadata.logsFolder = [] { return GetLogsFolder("Quorvane"); };
  // A playlist moved or deleted takes its segments along; server clips are
  // deleted with the plain client, waiting for the server as "FTP TimeOut"
  // says when the delete starts.
  options.media.playlistReader = MakePlaylistReader();
  options.media.makeOvxFtpClient = [settings = options.settings] {
    auto client = std::make_unique<COvxFtpClient>("");
    client->SetTimings(WithAnswerWait(client->Timings(), qvn::ReadSnapshot(settings).ftpTimeOutMs));
    return client;
  };
  // Reporting mode 2 posts the job reports to the notification center; the
  // machine's name and the application's callback as they are when a
  // report starts.
  options.makeSoapReporter = [] {
    return std::make_unique<reporting::COvxGbReportSOAP>(qvn::Settings::GetMachineName(),
                                                         qvn::Settings::StatusMessageCallback);
  };
  // Each processor's start, progress and end reports.
  options.makeNotificationHandler = reporting::CJobNotificationSender::Maker();
  return options;
}

}  // namespace quorvane_app
