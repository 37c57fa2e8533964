// What a backup gives its destinations before any media is written: the
// encoder profile summaries of the transcoding ones, and the source's audio
// channel codecs.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/backup/BackupInitiator.h"
#include "jobs/processors/backup/BackupNavigator.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "jobs/processors/backup/BackupSource.h"
#include "ftp/tests/OvxSimPeer.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

// The same skeleton serves every profile in this test, with only the FType text changing, so a
// difference between destinations comes from their flags and not from their XML.
std::string Profile(const std::string& fileType) {
  return "<?xml version=\"1.0\"?><Profile><VrkEncoder><DllName>enc_dv.dll</DllName><FType>" + fileType +
         "</FType><VrkEncoderCfg><MXFSamplesPath>/s</MXFSamplesPath></VrkEncoderCfg></VrkEncoder></Profile>";
}

TEST(BackupSetup, TranscodingDestinationsGetTheirProfileSummaryBeforeTheSourceOpens) {
  qvn::testsupport::ScopedRoot root;
  COvxGbJobHandler handler(nullptr);
  COvxGbProcBackup processor(&handler);
  QUORVANE_JOB job;
  job.jobId = 9;
  job.jobType = QvnJobType::kBackup;
  // The server has no such clip: the job fails once the destinations are checked.
  ovxtest::OvxSim sim;
  job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("ftp://" + sim.Server() + "/clips/110A_NONE.MXF"));
  // The references returned here are used again after later AddDestinationPath calls and after the
  // job has run, so the list of destinations must not move its elements when it grows.
  QUORVANE_DESTINATION& file = job.AddDestinationPath("/tmp/");
  file.bTranscode = true;
  file.encoderProfileXml = Profile("QT");
  QUORVANE_DESTINATION& clip = job.AddDestinationPath("/tmp/");
  clip.bTranscode = true;
  // With the same profile text as the first destination, the clip flag alone has to turn the
  // target format into kServerClip instead of kQuickTime.
  clip.bDestIsClip = true;
  clip.encoderProfileXml = Profile("QT");
  QUORVANE_DESTINATION& broken = job.AddDestinationPath("/tmp/");
  broken.bTranscode = true;
  broken.encoderProfileXml = "<not a profile";
  // Set beforehand so that the check after the run can tell an untouched format from one
  // overwritten while the profile failed to parse.
  broken.fileSettings.targetFormat = qvn::media::WrapperType::kMxfOp1a;
  QUORVANE_DESTINATION& plain = job.AddDestinationPath("/tmp/");
  plain.fileSettings.targetFormat = qvn::media::WrapperType::kMxfOp1a;
  // A valid QT profile on purpose: if it were read in spite of the missing bTranscode, the target
  // format would change from kMxfOp1a to kQuickTime.
  plain.encoderProfileXml = Profile("QT");  // not transcoding: its profile is not read

  processor.DoProcessJob(&job);
  // The set-up went on past the destinations (a broken profile does not
  // refuse them) and failed at the missing clip.
  EXPECT_TRUE(job.xStatus.IsError());
  EXPECT_NE(job.xStatus.GetCode(), 41);
  EXPECT_NE(job.xStatus.GetCode(), 56);
  // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
  // when it is empty.
  ASSERT_TRUE(file.profileSummary.has_value());
  EXPECT_EQ(file.profileSummary->fileType, qvn::media::WrapperType::kQuickTime);
  EXPECT_EQ(file.fileSettings.targetFormat, qvn::media::WrapperType::kQuickTime);
  ASSERT_TRUE(clip.profileSummary.has_value());
  EXPECT_EQ(clip.fileSettings.targetFormat, qvn::media::WrapperType::kServerClip);  // a server clip
  EXPECT_FALSE(broken.profileSummary.has_value());
  EXPECT_EQ(broken.fileSettings.targetFormat, qvn::media::WrapperType::kMxfOp1a);
  EXPECT_FALSE(plain.profileSummary.has_value());
  EXPECT_EQ(plain.fileSettings.targetFormat, qvn::media::WrapperType::kMxfOp1a);
}

// A navigator that only answers the channel codecs.
class CodecNavigator : public QvnBackup::IBackupNavigator {
 public:
  explicit CodecNavigator(std::vector<int32_t> codecs) : m_codecs(std::move(codecs)) {}
  int32_t PushBlock(IBlock*) override { return 1; }
  void Flush() override {}
  int32_t Seek(uint32_t&) override { return 1; }
  uint32_t GetFirstField() const override { return 0; }
  uint32_t GetEndField() const override { return 0; }
  int32_t GetAudioChannelCodec(uint32_t channel) const override {
    // With a list of eight codecs, channel 7 answers the last entry and channel 8 already answers
    // 7, so the bounds check also supplies the unusable value for the remaining channels.
    return channel < m_codecs.size() ? m_codecs[channel] : 7;
  }
  // There are no samples to return a reference to, so a call that strays here ends the test with
  // an exception instead of passing unnoticed.
  qvn::jobio::IBlockNavigator& Samples() override { throw std::logic_error("no samples"); }

 private:
  std::vector<int32_t> m_codecs;
};

TEST(BackupSetup, SourceAudioCodecsGoToTheJobAndEveryDestinationClipInformation) {
  // Channels past the list answer 7, which is no codec kept.
  const CodecNavigator navigator({1, 2, 0, 3, 2, 1, -1, 255});
  // Only 0, 1 and 2 are kept from the list. The 3, the -1 and the 255 become 0, as do the channels
  // from 8 on, which the navigator answers with 7.
  const int32_t expected[16] = {1, 2, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  QUORVANE_JOB job;
  VrkMXFInfoEx seeded;
  // The value 9 occurs neither in the input nor in the expected result, so a channel that was
  // never written shows up as 9 and cannot pass for a 0.
  for (int32_t& c : seeded.m_AudioSignalTypes) c = 9;
  job.AddDestinationPath("/a/").metadataHandler.SetClipInfo(seeded);
  job.AddDestinationPath("/b/").metadataHandler.SetClipInfo(seeded);
  // This destination gets no clip information, to show that taking the codecs fills existing ones
  // and does not create a new one.
  QUORVANE_DESTINATION& without = job.AddDestinationPath("/c/");
  for (int32_t& c : job.metaDataHandler.GetClipInfo().m_AudioSignalTypes) c = 9;

  QvnBackup::TakeSourceAudioCodecs(navigator, job);
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(job.metaDataHandler.GetClipInfo().m_AudioSignalTypes[ch], expected[ch]);
    for (QUORVANE_DESTINATION& d : job.Dests) {
      // There is no clip information to dereference for this one; it is checked once after the
      // loop.
      if (&d == &without) continue;
      EXPECT_EQ(d.metadataHandler.UnlockedClipInfo()->m_AudioSignalTypes[ch], expected[ch]) << d.szPath;
    }
  }
  EXPECT_FALSE(without.metadataHandler.HasClipInfo());
}


// The destination's wrapper choices are what its writers are configured with.
TEST(BackupSetup, WrapperChoicesOfTheDestinationReachItsWriters) {
  QUORVANE_JOB job;
  QUORVANE_DESTINATION& d = job.AddDestinationPath("/out/");
  d.fileSettings.targetFormat = qvn::media::WrapperType::kWav;
  // Stereo and the broadcast-wave headers are switched off because both are on by default, as the
  // plain destination below shows; a choice that got lost on the way would come out true.
  d.fileSettings.wrapper.stereo = false;
  d.fileSettings.wrapper.channelsOut = "3,4";
  d.fileSettings.wrapper.broadcastWaveHeaders = false;
  d.fileSettings.wrapper.bigEndianAudio = true;
  d.fileSettings.wrapper.writerType = 0;
  qvn::jobmodel::JobIoDestination base(d);
  // The choices must be in the destination before this point: the settings are read from the
  // initiator's side from here on, no longer from the job model.
  QvnBackup::InitiatorDestination initiator(d, base);
  const qvn::jobio::DestinationWrapperSettings& s = initiator.GetWrapperSettings();
  EXPECT_EQ(s.sChannelsOut, "3,4");
  EXPECT_FALSE(s.bBroadcastWaveHeaders);
  qvn::jobio::WriterConfig config;
  // Second stage of the way: first the destination's choices become wrapper settings, then these
  // are copied into the configuration a writer gets.
  qvn::jobio::CopyWrapperSettingsToWriterConfig(s, config);
  EXPECT_FALSE(config.bStereo);
  EXPECT_TRUE(config.bBigEndianAudio);
  EXPECT_EQ(config.nWriterType, 0);
  // The target format travels along with the wrapper choices: kWav set on the destination arrives
  // as wrapper code 20.
  EXPECT_EQ(qvn::media::Code(config.nWrapperType), 20);

  // Without a profile: stereo pairs and broadcast-wave headers.
  QUORVANE_DESTINATION& plain = job.AddDestinationPath("/plain/");
  qvn::jobmodel::JobIoDestination plainBase(plain);
  QvnBackup::InitiatorDestination plainInitiator(plain, plainBase);
  EXPECT_TRUE(plainInitiator.GetWrapperSettings().bStereo);
  EXPECT_TRUE(plainInitiator.GetWrapperSettings().bBroadcastWaveHeaders);
}

}  // namespace
