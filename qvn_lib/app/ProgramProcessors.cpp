#include "qvn_lib/app/ProgramProcessors.h"

#include <memory>
#include <utility>

#include "jobs/handler/MetadataOpener.h"
#include "jobs/handler/ReaderTranscodeProbe.h"
#include "jobs/handler/TransferProcessor.h"
#include "jobs/processors/avidstream/AvidStreamProcessor.h"
#include "transcoder/processors/backup/blocknav/BackupBlockNavigator.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "jobs/processors/referencing/ReferencingProcessor.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"
#include "qvn_lib/app/JobWriterFactories.h"
#include "qvn_lib/app/MediaToolWiring.h"
#include "qvn_lib/app/SourceMediaInfo.h"
#include "qvn_lib/settings/Settings.h"

namespace quorvane_app {

ProgramProcessorOptions MakeProgramProcessorOptions(const ProgramContext& context, std::function<void()> shutdown) {
  ProgramProcessorOptions options;
  const CWriterConstructorTable* writers = &context.writers;
  options.backup.makeNavigator = QvnBackup::MakeBlockNavigator;
  options.backup.makeWriterFactories = [writers](QUORVANE_JOB& job) { return MakeJobWriterFactories(job, *writers); };
  options.restore.writerFactories = [writers](QUORVANE_JOB& job) {
    return MakeJobWriterFactories(job, *writers, std::make_unique<CRestoreWriterFactories>(*writers));
  };
  options.generic.shutdownHook = std::move(shutdown);
  // Files no format handler opens: described by the media tool program.
  options.generic.mediaTool = context.mediaTool;
  options.grab.mediaInfo = DescribeByMediaTool;
  options.edlBackup.mediaTool = context.edlMediaTool;
  options.transcode.media.describe = DescribeTranscodeSource;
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
  return options;
}

}  // namespace quorvane_app
