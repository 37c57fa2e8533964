// The program's parts as main() builds them from the program context: the
// processors' makers are the context's, and the job service's door refuses
// the jobs that need a part the program lacks.
#include <gtest/gtest.h>
#include <log4cxx/logmanager.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ftp/ovx/OvxFtpClient.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "jobs/handler/JobReporting.h"
#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/readers/GatewayReaderEntry.h"
#include "qvn_lib/app/NleExportWiring.h"
#include "qvn_lib/app/ProgramProcessors.h"
#include "qvn_lib/app/ServiceFactories.h"
#include "qvn_lib/app/Wiring.h"
#include "platform/plugin/Plugin.h"
#include "platform/registry/registry.h"
#include "qvn_lib/settings/Settings.h"
#include "qvn_lib/settings/tests/Isolated.h"
#include "services/NleProcessorFactory.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "transcoder/base/FrameEncoder.h"
#include "transcoder/base/VideoDecoderEx.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"
#include "vrkdatareader/factory/MediaFileOps.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "zok/core/media/time_utils.h"

using qvn::media::MediaFile;

namespace {


class Wiring : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root;
  const quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  quorvane_app::ProgramParts parts{context};
};

// The program's NLE factory hands its options to the processors of the NLE
// export: the Final Cut Pro 7 and Adobe records are dated by its clock, and
// the program's own factory (default options) by the system's.
TEST_F(Wiring, TheNleFactoryGivesItsIdClockToTheFinalCutAndAdobeProcessors) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = 3;
  info.m_nIn = 2000;
  info.m_nOut = 2200;
  info.SetLongClipName("clip01");
  // The clip id the writer's set-up is given: "ID_" and the id text.
  const auto firstId = [&info](jobsv2::INLEProcessorFactory& factory, const std::string& name) -> std::string {
    auto processor = factory.CreateNLEProcessor("<NLE name='" + name + "'/>");
    if (!processor) return "no processor";
    if (processor->AddUnfinishedClip(&info, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kQuickTime) != 0) return "no clip";
    MSXMLWrapper2::CXml setup;
    if (processor->AppendWriterInitializationXML(&setup, 0) != 0) return "no set-up";
    const auto id = setup.SelectSingleNode("//VideoUMIDs/FCPClipID");
    return id ? id->GetText() : "no id";
  };
  nle_export::NleProcessorOptions options;
  options.idClock = {[] { return 0x12345678u; }, [] { return 0x0102u; }};
  const auto fixed = quorvane_app::MakeProgramNleProcessorFactory(options);
  for (const char* name : {"FinalCutPro", "Adobe"})
    EXPECT_EQ(firstId(*fixed, name), "ID_12345678-0102-0000-060E-2B347F7F2A80") << name;
  const auto program = quorvane_app::MakeProgramNleProcessorFactory();
  const std::string id = firstId(*program, "FinalCutPro");
  ASSERT_EQ(id.size(), 39u) << id;
  const auto seconds = static_cast<uint32_t>(std::stoul(id.substr(3, 8), nullptr, 16));
  const auto now = static_cast<uint32_t>(std::time(nullptr));
  EXPECT_LE(seconds, now);
  EXPECT_GE(seconds + 60, now);
}

// The program's job handler reports over SOAP in mode 2, and each of its
// processors gets a report builder; a handler without the program's options
// has neither.
TEST_F(Wiring, TheProgramsHandlerHasTheReportersOfTheNotificationEngine) {
  COvxGbJobHandler& handler = parts.JobHandler();
  const int32_t two = 2, zero = 0;
  handler.ResetJobReporter(&two);
  EXPECT_TRUE(handler.GetJobReporter().HasReporter());
  handler.ResetJobReporter(&zero);
  ASSERT_TRUE(handler.Options().makeNotificationHandler);
  EXPECT_NE(handler.Options().makeNotificationHandler(handler), nullptr);
  COvxGbJobHandler plain(nullptr);
  plain.ResetJobReporter(&two);
  EXPECT_FALSE(plain.GetJobReporter().HasReporter());
  EXPECT_FALSE(plain.Options().makeNotificationHandler);
}

// The program's gateway entry gives each request "Ovx Gateway TimeOut";
// a request with its own wait keeps it.
TEST_F(Wiring, TheGatewayEntryGivesTheGatewayTimeOut) {
  struct Case {
    std::optional<uint32_t> asked;
    uint32_t given;
  } cases[] = {{std::nullopt, qvn::Settings::GetOvxGatewayTimeOutMs()}, {1234u, 1234u}};
  for (const Case& c : cases) {
    VrkDataReader::MediaInfo info;
    info.mediaFileType = MediaFile::kOvxLink;
    info.path = "not a server clip";
    info.gatewayTimeoutMs = c.asked;
    EXPECT_EQ(QvnOpenGatewayReader(&info, 1), nullptr);
    EXPECT_EQ(info.gatewayTimeoutMs, std::optional<uint32_t>(c.given));
  }
}

// The program's processors list a playlist's segments with the framework's
// reader; without it only the playlist is listed.
TEST_F(Wiring, TheProcessorsMediaOptionsReadPlaylists) {
  const std::string playlist = root.Dir().WriteFile("p.m3u8", "#EXTINF:2.00000,\r\nseg0.ts").string();
  VrkDataReader::FileList files;
  EXPECT_EQ(VrkDataReader::ListMediaFiles(playlist.c_str(), files, 0, parts.JobHandler().Options().media), 0);
  EXPECT_EQ(files, (VrkDataReader::FileList{playlist, root.Dir().FileString("seg0.ts")}));
  files.clear();
  EXPECT_EQ(VrkDataReader::ListMediaFiles(playlist.c_str(), files, 0), -1);
  EXPECT_EQ(files, VrkDataReader::FileList{playlist});
}

// Every job the program's handler takes reads side files with the readers'
// file reader: the opener reads what the file holds and nothing of a file
// that is not there.
TEST_F(Wiring, JobsReadSideFilesThroughTheReadersFileReader) {
  const JobHandlerOptions options = quorvane_app::ProgramJobHandlerOptions();
  ASSERT_NE(options.metadata.sideFiles.ftpOpener, nullptr);
  const std::string text = "<Vrk_Metadatas/>\n";
  const std::string path = root.Dir().WriteFile("side.vrk.xml", text).string();
  std::unique_ptr<qvn::clipinfo::IMetadataFile> file = options.metadata.sideFiles.ftpOpener->Open(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), static_cast<int64_t>(text.size()));
  std::string got(64, '\0');
  got.resize(static_cast<size_t>(file->Read(got.data(), got.size())));
  EXPECT_EQ(got, text);
  EXPECT_EQ(options.metadata.sideFiles.ftpOpener->Open(root.Dir().FileString("missing.vrk.xml")), nullptr);
}

// The transfer log's banner names test mode when the product key had it on
// at start-up, and only then. Each start runs in a child: the settings are
// the process's.
TEST_F(Wiring, TheTransferBannerNamesTestModeAsTheRegistryHasIt) {
  using qvn::platform::RegHive;
  for (const uint32_t testMode : {0u, 1u}) {
    SCOPED_TRACE(testMode);
    qvn::platform::Registry reg;
    ASSERT_TRUE(reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane")->SetDword("TestMode", testMode));
    RunIsolated([&] {
      qvn::Settings::Initialize(true);
      // Earlier cases may have sent the transfer log to a file of its own.
      log4cxx::LogManager::resetConfiguration();
      LogCapture log("quorvane.jobs.transfer");
      LogTransferBanner();
      EXPECT_EQ(log.Text(), testMode != 0 ? "Quorvane v3.2.7.119 [TEST MODE (+jobsV2)] \n" : "Quorvane v3.2.7.119\n");
    });
  }
}

// "Passive FTP" of the product key decides how the FTP clients made once
// the job handler runs connect their data. Each start runs in a child.
TEST_F(Wiring, FtpClientsConnectTheirDataAsPassiveFtpSays) {
  using qvn::platform::RegHive;
  for (const uint32_t passive : {0u, 1u}) {
    SCOPED_TRACE(passive);
    qvn::platform::Registry reg;
    ASSERT_TRUE(reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane")->SetDword("Passive FTP", passive));
    RunIsolated([&] {
      qvn::Settings::Initialize(true);
      qvn::AppWiring w = parts.Wiring();
      w.startJobHandler();
      EXPECT_EQ(COvxFtpClient("server").IsPassive(), passive != 0);
      w.stopJobHandler();
    });
  }
}

// "FTP TimeOut" reaches the job side's server clients through the settings
// snapshot: the clients of the processors and the server-clip delete's. Each
// start runs in a child.
TEST_F(Wiring, ServerClientsWaitForAnswersAsFtpTimeOutSays) {
  using qvn::platform::RegHive;
  qvn::platform::Registry reg;
  ASSERT_TRUE(reg.CreateKey(RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane")->SetDword("FTP TimeOut", 3));
  RunIsolated([&] {
    qvn::Settings::Initialize(true);
    const JobHandlerOptions options = quorvane_app::ProgramJobHandlerOptions();
    const qvn::SettingsSnapshot snapshot = qvn::ReadSnapshot(options.settings);
    EXPECT_EQ(snapshot.ftpTimeOutMs, 3000u);
    COvxFtpClientEx processors(nullptr, OvxJobSettings::FromSnapshot(snapshot));
    EXPECT_EQ(processors.Timings().controlTimeout, std::chrono::milliseconds(3000));
    EXPECT_EQ(processors.Timings().dataTimeout, std::chrono::milliseconds(3000));
    ASSERT_TRUE(options.media.makeOvxFtpClient);
    const auto deleter = options.media.makeOvxFtpClient();
    ASSERT_NE(deleter, nullptr);
    EXPECT_EQ(deleter->Timings().controlTimeout, std::chrono::milliseconds(3000));
    EXPECT_EQ(deleter->Timings().dataTimeout, std::chrono::milliseconds(3000));
  });
}

// The writers the program adds to the format writers' own reach it through
// its context; the process-wide default table gains none of them.
TEST_F(Wiring, TheProgramsWritersAreInItsContextNotInTheDefaultTable) {
  for (const char* name : {"CRawWriterVrk", "CAvidOPAtomWriter"}) {
    EXPECT_TRUE(context.writers.Has(name)) << name;
    EXPECT_FALSE(DefaultWriterConstructors().Has(name)) << name;
  }
  EXPECT_TRUE(context.writers.Has("CIMXMXFWriter"));
}

// Each writer class a row of the registry names is one the program's writer
// table builds: a row naming a class nothing registers gives no writer.
TEST_F(Wiring, EveryWriterClassOfTheRegistryIsInTheProgramsWriterTable) {
  for (const qvn::media::WriterClassRow& row : qvn::media::kWriterClasses) {
    EXPECT_TRUE(context.writers.Has(row.writerClass)) << row.writerClass;
  }
}

// The EDL backups' server clips without a login take the installation's
// default video server login, as it is when an EDL first needs it.
TEST_F(Wiring, EdlBackupsLogInWithTheInstallationsVideoServerLogin) {
  const quorvane_app::ProgramProcessorOptions options = quorvane_app::MakeProgramProcessorOptions(context, [] {});
  ASSERT_TRUE(options.edlBackup.serverLogin);
  qvn::platform::Registry reg;
  auto key = reg.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key && key->SetString("Default Video Server User", "edl-user") &&
              key->SetString("Default Video Server Password", "edl-secret"));
  const auto login = options.edlBackup.serverLogin();
  EXPECT_EQ(login.user, "edl-user");
  EXPECT_EQ(login.password, "edl-secret");
}

TEST_F(Wiring, TheProcessorsGetTheProgramsWriterFactoriesProbeAndShutdown) {
  int shutdowns = 0;
  const quorvane_app::ProgramProcessorOptions options =
      quorvane_app::MakeProgramProcessorOptions(context, [&shutdowns] { ++shutdowns; });
  ASSERT_TRUE(options.backup.makeWriterFactories);
  ASSERT_TRUE(options.restore.writerFactories);
  ASSERT_TRUE(options.backup.makeNavigator);
  QUORVANE_JOB job;
  // The pipeline's factories, not the plain format writers: they make
  // decoders and encoder initiators.
  std::unique_ptr<qvn::jobio::IFrameWriterFactories> made[] = {options.backup.makeWriterFactories(job),
                                                                 options.restore.writerFactories(job)};
  for (const auto& factories : made) {
    ASSERT_NE(factories, nullptr);
    EXPECT_NE(factories->CreateVideoDecoderEx(qvn::media::OvxVideoCodec::kMjpeg), nullptr);
    EXPECT_NE(factories->CreateEncodersInitiator(0), nullptr);
  }
  // The media tool is the context's, for the metadata jobs and the EDL backups alike.
  ASSERT_NE(context.edlMediaTool, nullptr);
  EXPECT_EQ(options.edlBackup.mediaTool, context.edlMediaTool);
  ASSERT_NE(context.mediaTool, nullptr);
  EXPECT_EQ(options.generic.mediaTool, context.mediaTool);
  // The program's plug-in folders are the context's.
  const std::filesystem::path program = std::filesystem::temp_directory_path();
  EXPECT_EQ(quorvane_app::MakeProgramContext(program).pluginFolders,
            qvn::platform::plugin::ProgramPluginFolders(program));
  EXPECT_TRUE(context.pluginFolders.empty());
  // The grabs of files no format handler opens decode with the context's source plug-ins.
  ASSERT_NE(context.sourceDecoders, nullptr);
  EXPECT_EQ(options.grab.sourceDecoders, context.sourceDecoders);
  // The transcodes' encoder modules are made for the context's encoder loader.
  ASSERT_NE(context.encoders, nullptr);
  ASSERT_TRUE(options.transcode.media.moduleMaker);
  EXPECT_NE(options.transcode.media.moduleMaker(), nullptr);
  // Edit renders use the context's smart-rendering library loader.
  ASSERT_NE(context.splicer, nullptr);
  EXPECT_EQ(options.transcode.splicer, context.splicer);
  // The mixers' plug-ins are the context's, over its folders.
  ASSERT_NE(context.mixerPlugins, nullptr);
  EXPECT_EQ(options.transcode.media.mixerPlugins, context.mixerPlugins);
  EXPECT_EQ(quorvane_app::MakeProgramContext(program).mixerPlugins->PluginFolders(),
            qvn::platform::plugin::ProgramPluginFolders(program));
  // The growing-file checks use the context's library: none is installed here.
  ASSERT_NE(context.mediaToolLibrary, nullptr);
  ASSERT_TRUE(options.transcode.media.growingClient);
  EXPECT_EQ(options.transcode.media.growingClient(), nullptr);
  ASSERT_TRUE(options.generic.shutdownHook);
  options.generic.shutdownHook();
  EXPECT_EQ(shutdowns, 1);
  EXPECT_NE(quorvane_app::ProgramJobHandlerOptions().transcodeProbe, nullptr);
}

// M-JPEG frames as a clip reader hands them over: the codec's own layout
// (variant 1), whole frames.
std::shared_ptr<zok::ISampleContainer> MjpegContainer(const std::vector<std::pair<const std::string*, int64_t>>& samples,
                                                      uint32_t sslm = 1) {
  auto c = zok::CreateSampleContainer();
  for (const auto& [bytes, position] : samples) {
    auto params = std::make_shared<zok::VideoParameters>();
    params->SetCodecVariant(static_cast<zok::CodecVariant>(1));
    params->SetVideoSystem(VrkTbx::VS_PAL);
    params->SetNsslm(sslm);
    params->SetScanMode(zok::scan_mode_Interlaced);
    params->SetPictureStructure(zok::picture_structure_Frame);
    auto buffer = zok::CreateBuffer(reinterpret_cast<const uint8_t*>(bytes->data()), static_cast<uint32_t>(bytes->size()));
    c->AddSample(zok::CreateVideoSample(params, grabstest::View0(), buffer, grabstest::FieldLimits(position, sslm)));
  }
  return c;
}

// The installed maker decodes the M-JPEG frames of a clip into raw pictures
// of the clip's size, at the frames' own positions.
TEST_F(Wiring, TheDecoderMakerDecodesTheTypesTheTreeDecodes) {
  for (int32_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18, 31})
    EXPECT_NE(CVideoDecoderEx::Create(context.makeDecoder, qvn::media::OvxVideoCodecOf(type)), nullptr) << type;
  for (int32_t type : {0, 14, 20, 21, 32}) EXPECT_EQ(CVideoDecoderEx::Create(context.makeDecoder, qvn::media::OvxVideoCodecOf(type)), nullptr)
        << type;

  const std::vector<std::string> frames = grabstest::MjpegFrames(2);
  auto decoder = CVideoDecoderEx::Create(context.makeDecoder, qvn::media::OvxVideoCodec::kMjpeg);
  ASSERT_NE(decoder, nullptr);
  ASSERT_TRUE(decoder->Decode(MjpegContainer({{&frames[0], 40}})));
  auto first = decoder->GetDecodedFrames();
  ASSERT_NE(first, nullptr);
  const auto pictures = first->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(pictures.size(), 1u);
  const auto params = pictures.front()->GetParameters();
  EXPECT_EQ(params->GetVideoCodecFamily(), zok::VCodecFamily_Raw);
  EXPECT_EQ(params->GetVideoWidth(), 320u);
  EXPECT_EQ(params->GetVideoHeight(), 240u);
  EXPECT_EQ(pictures.front()->GetTimeLimits().start, 40);
  const auto firstBytes = pictures.front()->GetData();
  ASSERT_GE(firstBytes->GetDataSize(), 320u * 240u);
  const std::string firstPixels(reinterpret_cast<const char*>(firstBytes->GetInnerBuffer()), firstBytes->GetDataSize());

  // The same frame again (a second encoder on this decoder) is not decoded
  // again; the next frame gives other pixels.
  ASSERT_TRUE(decoder->Decode(MjpegContainer({{&frames[0], 40}})));
  EXPECT_EQ(decoder->GetDecodedFrames(), first);
  ASSERT_TRUE(decoder->Decode(MjpegContainer({{&frames[1], 41}})));
  const auto second = decoder->GetDecodedFrames()->GetVideoSampleList(nullptr, nullptr);
  ASSERT_EQ(second.size(), 1u);
  const auto secondBytes = second.front()->GetData();
  EXPECT_NE(std::string(reinterpret_cast<const char*>(secondBytes->GetInnerBuffer()), secondBytes->GetDataSize()),
            firstPixels);
  EXPECT_EQ(decoder->FlushFrames(), nullptr);  // an intra-frame decoder holds nothing back

  // Not a picture: refused, not crashed.
  const std::string garbage(64, 'x');
  auto other = CVideoDecoderEx::Create(context.makeDecoder, qvn::media::OvxVideoCodec::kMjpeg);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Decode(MjpegContainer({{&garbage, 0}})));
}

// Super slow motion: phase 0 of each group unless every phase is asked for.
TEST_F(Wiring, TheDecoderKeepsPhaseZeroUnlessAskedForEveryPhase) {
  const std::vector<std::string> frames = grabstest::MjpegFrames(2);
  const auto group = [&frames] { return MjpegContainer({{&frames[0], 6}, {&frames[1], 7}}, 3); };
  for (uint8_t all : {0, 1}) {
    auto decoder = CVideoDecoderEx::Create(context.makeDecoder, qvn::media::OvxVideoCodec::kMjpeg);
    ASSERT_NE(decoder, nullptr);
    decoder->decodeAllSslmPhases = all;
    ASSERT_TRUE(decoder->Decode(group()));
    std::vector<uint32_t> phases;
    for (const auto& s : decoder->GetDecodedFrames()->GetVideoSampleList(nullptr, nullptr))
      phases.push_back(zok::GetSslmNumber(s));
    EXPECT_EQ(phases, all ? (std::vector<uint32_t>{0, 1}) : (std::vector<uint32_t>{0})) << int(all);
  }
}

class Door : public Wiring {
 protected:
  void SetUp() override { parts.JobHandler().StartJobHandler(); }
  void TearDown() override { parts.JobHandler().StopJobHandler(); }

  static void Fill(QUORVANE_JOB& job, QvnJobType type, const std::string& source) {
    job.jobType = type;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
  }
  static void AddFile(QUORVANE_JOB& job, int32_t wrapper, bool encoder = false) {
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/"));
    d.fileSettings.targetFormat = qvn::media::WrapperTypeOf(wrapper);
    d.SetTranscoding(encoder);
    job.AddDestination(d);
  }
};

TEST_F(Door, JobsThatNeedAnEmptyHookAreRefusedWithItsStatus) {
  struct Case {
    const char* name;
    QvnJobType type;
    std::string source;
    int32_t wrapper;  // -1: no file destination
    int32_t code;     // 0: admitted
    std::string reason;
    bool encoder = false;  // the destination has an encoder profile
  } cases[] = {
      // Played through the mixer by the transcode processor.
      {"transcode of a file nothing rewraps", QvnJobType::kTranscode, "/media/missing.mxf", 14, 0, "", true},
      // Run by the EDL backup meta-processor.
      {"EDL backup", QvnJobType::kEdlBackup, "/media/cut.edl", 14, 0, ""},
      {"referencing", QvnJobType::kReferencing, "/media/in.mxf", -1, 0, ""},
      {"backup to Avid OP-Atom", QvnJobType::kBackup, "ftp://u:p@127.0.0.1/Seq/000110A.CLP", 7, 0, ""},
      {"backup to MXF OP1a", QvnJobType::kBackup, "ftp://u:p@127.0.0.1/Seq/000110A.CLP", 14, 0, ""},
      // Re-typed to a backup, the destination is re-encoded by the frame encoder.
      {"transcode of a server clip to an encoder profile", QvnJobType::kTranscode, "ftp://u:p@127.0.0.1/Seq/000110A.CLP", 14,
       0, "", true},
      {"rewrap to an encoder profile", QvnJobType::kRewrap, "/media/in.mxf", 14, 0, "", true},
      {"rewrap to QuickTime", QvnJobType::kRewrap, "/media/in.mxf", 2, 0, ""},
      {"grab", QvnJobType::kGrabField, "/media/in.mxf", -1, 0, ""},
      {"delete", QvnJobType::kDelete, "/media/in.mxf", -1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB job;
    Fill(job, c.type, c.source);
    if (c.wrapper >= 0) AddFile(job, c.wrapper, c.encoder);
    const std::optional<jobsv2::JobRefusal> refusal = parts.Admission()->Check(job);
    if (c.code == 0) {
      EXPECT_FALSE(refusal) << refusal->code << " " << refusal->reason;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, c.code);
    EXPECT_NE(refusal->reason.find(c.reason), std::string::npos) << refusal->reason;
  }
}

// A program whose context has no encoder maker refuses at the door every
// destination with an encoder profile, and admits the others.
TEST_F(Door, WithoutTheContextsEncoderMakerEncoderProfilesAreRefused) {
  quorvane_app::ProgramContext bare = quorvane_app::MakeProgramContext();
  bare.makeEncoder = {};
  quorvane_app::ProgramParts lacking{bare};
  for (bool encoder : {true, false}) {
    SCOPED_TRACE(encoder);
    QUORVANE_JOB job;
    Fill(job, QvnJobType::kRewrap, "/media/in.mxf");
    AddFile(job, 14, encoder);
    const std::optional<jobsv2::JobRefusal> refusal = lacking.Admission()->Check(job);
    EXPECT_FALSE(parts.Admission()->Check(job)) << "the program's own context encodes";
    if (!encoder) {
      EXPECT_FALSE(refusal) << refusal->reason;
      continue;
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->code, 4050);
    EXPECT_NE(refusal->reason.find("no frame encoder"), std::string::npos) << refusal->reason;
  }
}

// The processors' decoders and encoders are the context's: the backups' and
// restores' writer factories and the grabs ask its makers.
TEST(ProgramProcessorOptions, TheDecodersAndEncodersComeFromTheContextsMakers) {
  qvn::testsupport::ScopedRoot root;
  quorvane_app::ProgramContext context = quorvane_app::MakeProgramContext();
  std::vector<int32_t> asked;
  context.makeDecoder = [&asked](qvn::media::OvxVideoCodec type) {
    asked.push_back(qvn::media::Code(type));
    return std::make_shared<grabstest::AdapterDecoderEx>(1);
  };
  const quorvane_app::ProgramProcessorOptions options = quorvane_app::MakeProgramProcessorOptions(context, {});
  QUORVANE_JOB job;
  EXPECT_NE(options.backup.makeWriterFactories(job)->CreateVideoDecoderEx(qvn::media::OvxVideoCodec::kMpeg2Intra), nullptr);
  EXPECT_NE(options.restore.writerFactories(job)->CreateVideoDecoderEx(qvn::media::OvxVideoCodec::kDnxhd), nullptr);
  ASSERT_TRUE(options.grab.makeDecoder);
  EXPECT_NE(options.grab.makeDecoder(qvn::media::OvxVideoCodec::kDvcProHdP), nullptr);
  EXPECT_EQ(asked, (std::vector<int32_t>{3, 5, 7}));
}

// A transcode of a server clip runs as a backup: it is judged, and handed
// over, as one.
TEST_F(Door, ATranscodeOfAServerClipIsAdmittedAsABackup) {
  QUORVANE_JOB job;
  Fill(job, QvnJobType::kTranscode, "ftp://u:p@127.0.0.1/Seq/000110A.CLP");
  AddFile(job, 14);
  EXPECT_FALSE(parts.Admission()->Check(job));
  EXPECT_EQ(job.jobType, QvnJobType::kBackup);
}

}  // namespace
