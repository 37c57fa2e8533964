/*
 * Puts a per-job cache of transcode records in front of the transcoding pipeline's writer
 * factories. The overrides forward to the pipeline member, which reaches back through two
 * callbacks: one finds the job model's record behind a destination interface, the other supplies
 * its transcode record, built on demand by TranscodeRecordOf. That record points into the
 * destination, so a destination must stay at its address as long as the factories may use it.
 */
#include "qvn_lib/app/JobWriterFactories.h"

#include <map>
#include <utility>

#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/NleProcessor.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/grabs/PipelineWriterFactories.h"
#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

namespace quorvane_app {
namespace {

// The cast gives null for an implementation of the interface other than the job model's adapter,
// so callers have to test the result.
QUORVANE_DESTINATION* RecordOf(qvn::jobio::IQvnDestination& destination) {
  auto* adapter = dynamic_cast<qvn::jobmodel::JobIoDestination*>(&destination);
  return adapter != nullptr ? &adapter->Record() : nullptr;
}

class JobWriterFactories : public qvn::jobio::IFrameWriterFactories {
 public:
  // The second callback captures this, so the object has to stay at one address.
  // MakeJobWriterFactories constructs it in place on the heap for that.
  JobWriterFactories(QUORVANE_JOB& job, int standardCode, CPipelineWriterFactories::Makers makers,
                     std::unique_ptr<qvn::jobio::IFrameWriterFactories> formatWriters)
      : m_job(job),
        m_pipeline({RecordOf, [this](qvn::jobio::IQvnDestination& d) { return Transcode(d); }}, standardCode,
                   std::move(makers), std::move(formatWriters)) {}

  std::shared_ptr<qvn::jobio::IVideoDecoder> CreateVideoDecoderEx(qvn::media::OvxVideoCodec sourceCodec) override {
    return m_pipeline.CreateVideoDecoderEx(sourceCodec);
  }
  std::unique_ptr<qvn::jobio::IFrameEncodersInitiator> CreateEncodersInitiator(int view) override {
    return m_pipeline.CreateEncodersInitiator(view);
  }
  std::unique_ptr<qvn::jobio::IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec sourceCodec,
                                                                     const qvn::jobio::IClipInformation* clipInfo,
                                                                     qvn::jobio::WriterConfig& config,
                                                                     qvn::jobio::IQvnDestination& destination) override {
    return m_pipeline.CreateFrameFormatWriter(sourceCodec, clipInfo, config, destination);
  }
  std::unique_ptr<qvn::jobio::IFrameWriter> CreateNLEThumbnailWriter(
      qvn::media::OvxVideoCodec clipVideoCodec, qvn::media::OvxVideoCodec sourceCodec, qvn::jobio::IQvnDestination& destination,
      const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override {
    return m_pipeline.CreateNLEThumbnailWriter(clipVideoCodec, sourceCodec, destination, decoder);
  }
  std::unique_ptr<qvn::jobio::IAutoGrabWriter> CreateAutoGrabWriter(
      qvn::media::OvxVideoCodec sourceCodec, const std::string& path,
      const std::shared_ptr<qvn::jobio::IVideoDecoder>& decoder) override {
    return m_pipeline.CreateAutoGrabWriter(sourceCodec, path, decoder);
  }

 private:
  // Only destinations of this job have a record.
  TranscodeDestination* Transcode(qvn::jobio::IQvnDestination& destination) {
    QUORVANE_DESTINATION* record = RecordOf(destination);
    // A record that belongs to another job is turned away as well, which keeps its status and
    // limiter out of this job's cache.
    if (record == nullptr || record->job != &m_job) return nullptr;
    auto it = m_records.find(record);
    // Inserting into a std::map leaves its elements where they are, so pointers handed out earlier
    // stay valid as further destinations are added. A cached record is not rebuilt, so a profile
    // changed after the first request is not picked up.
    if (it == m_records.end()) it = m_records.emplace(record, TranscodeRecordOf(*record)).first;
    return &it->second;
  }

  QUORVANE_JOB& m_job;
  std::map<QUORVANE_DESTINATION*, TranscodeDestination> m_records;
  // Declared after m_records, so it is destroyed first and its callback cannot reach a map that is
  // already gone.
  CPipelineWriterFactories m_pipeline;
};

}  // namespace

std::string WithNleWriterSetup(QUORVANE_DESTINATION& d) {
  // The editing system's clip record gives the writer what it must carry
  // (an embedded XMP packet, clip identifiers), as a rewrap gets it.
  if (d.nleProcessor == nullptr || d.nleReferenceIndex < 0 || d.encoderProfileXml.empty()) return d.encoderProfileXml;
  MSXMLWrapper2::CXml setup;
  if (!setup.LoadXml(d.encoderProfileXml.c_str())) return d.encoderProfileXml;
  // The node is only tested for. The processor below is handed the whole document, not this
  // element.
  const auto encoder = setup.SelectSingleNode("//VrkEncoderCfg");
  if (!encoder || encoder->IsNull()) return d.encoderProfileXml;
  // Anything but 0 is a failure. The original text is returned then, so whatever was already
  // appended to the parsed copy is dropped.
  if (d.nleProcessor->AppendWriterInitializationXML(&setup, d.nleReferenceIndex) != 0) return d.encoderProfileXml;
  const auto root = setup.GetRootNode();
  return root && !root->IsNull() ? root->GetXml() : d.encoderProfileXml;
}

TranscodeDestination TranscodeRecordOf(QUORVANE_DESTINATION& d) {
  TranscodeDestination t;
  t.status = &d.xStatus;
  t.targetPath = d.szMediaPath.GetLocalPath();
  // This is the profile with the clip record's additions, not the bare encoderProfileXml.
  t.encoder.profileText = WithNleWriterSetup(d);
  // Without a summary the library name, channel map, mix-down matrix and writer type keep the
  // defaults of a new record.
  if (d.profileSummary) {
    t.encoder.libraryName = d.profileSummary->dllName;
    t.encoder.audioChannelMap = d.profileSummary->channelsOut;
    t.encoder.mixDownMatrix = d.profileSummary->audioMixDown;
    t.transcode.writerType = d.profileSummary->fileTypeName;
  }
  t.clipInfo = d.metadataHandler.UnlockedClipInfo();
  t.closeMode = &d.closeMode;
  t.limiter = &d.limiter;
  t.report = &d.report;
  // The same report is reachable from the record and from its transcode settings, so both write to
  // one object.
  t.transcode.report = &d.report;
  return t;
}

std::unique_ptr<qvn::jobio::IFrameWriterFactories> MakeJobWriterFactories(
    QUORVANE_JOB& job, const ProgramContext& context,
    std::unique_ptr<qvn::jobio::IFrameWriterFactories> formatWriters) {
  if (!formatWriters) formatWriters = std::make_unique<CJobWriterFactories>(context.writers);
  // Read once, here: clip information that arrives later does not change the standard, which stays
  // 0 for a job without any.
  const int standard = job.metaDataHandler.HasClipInfo() ? job.metaDataHandler.GetClipInfo().m_nVideoStandard : 0;
  return std::make_unique<JobWriterFactories>(job, standard,
                                              CPipelineWriterFactories::Makers{context.makeDecoder, context.makeEncoder},
                                              std::move(formatWriters));
}

}  // namespace quorvane_app
