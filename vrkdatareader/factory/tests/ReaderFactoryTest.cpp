/*
 * Exercises the functions that choose and open a data reader, starting from a URL, a file type
 * with a data kind, a path, or a finished identification. Tests with several inputs walk a table
 * of cases and name the failing row in the test output. Real clips are generated with ffmpeg into
 * a temporary directory before they are opened. A ReaderLogCapture created inside a loop gives
 * each case its own log text, so one case's error line can't satisfy or spoil the next. Error
 * codes are seeded with values such as 55 or -1, which tells a code left alone from one that was
 * set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeindex>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"
#include "vrkdatareader/dif/DVDataReader.h"
#include "vrkdatareader/dif/RawIMXDataReader.h"
#include "vrkdatareader/dif/SDIDataReader.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "vrkdatareader/factory/tests/ReaderLogCapture.h"
#include "vrkdatareader/identify/MediaIdentifier.h"
#include "vrkdatareader/mxf/IMXReaders.h"
#include "vrkdatareader/opatom/OPAtomReaders.h"
#include "vrkdatareader/ovxftp/OvxFTPDataReader.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "vrkdatareader/proxy/IMXProxyReaders.h"
#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"
#include "vrkdatareader/proxy/QTProxyReaders.h"
#include "vrkdatareader/riff/AVIDataReader.h"
#include "vrkdatareader/riff/WaveDataReader.h"
#include "vrkdatareader/tarro/TarroAudioReader.h"
#include "vrkdatareader/tarro/TarroCodecReaders.h"
#include "vrkdatareader/tarro/TarroVideoReader.h"
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

using qvn::media::MediaFile;
using qvn::media::VideoDataType;

namespace {

using namespace VrkDataReader;

// Makes a 720x576 DV clip at 25 frames a second with stereo 16-bit sound. The duration is text
// because it goes straight into the command line; the default 0.2 gives 5 frames (0.2 * 25).
void MakeDv(const std::string& path, const char* seconds = "0.2") {
  qvn::testsupport::Ffmpeg(std::string("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t ") + seconds +
                           " -c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f dv '" + path + "'");
}

TEST(ReaderFactory, ServerFtpUrls) {
  struct Case {
    const char* url;
    bool clip;
  } cases[] = {
      {"ftp://host/Seq/123456C.CLP", true},
      {"ftp://user:pw@10.0.0.1:21/Seq/000001H.TRN", true},
      {"ftp://host/Id/Louth/anything.DAT", true},
      {"ftp://host/Seq/12345AC.CLP", false},  // a letter among the six digits
      {"ftp://host/Seq/123456I.CLP", false},  // camera beyond H
      {"ftp://host/Seq/123456C.clp", false},  // the extension's case
      {"ftp://host/Seq/123456C.MXF", false},
      {"ftp://host-without-dot/Seq", false},
      {"ftp://host.with.dots.CLP", false},    // no '/' after the host
      {"FTP://host/Seq/123456C.CLP", false},
      {"ftp://h/Seq/12C.CLP", false},         // the name is too short
      {"ftp://host/Other/123456C.CLP", false},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it; the URL is
  // printed with a failure.
  for (const Case& c : cases) EXPECT_EQ(IsOvxFtpClipUrl(c.url), c.clip) << c.url;
  EXPECT_FALSE(IsOvxFtpClipUrl(nullptr));

  // 99 is planted before the call, so the check afterwards can tell an untouched output from one
  // that was overwritten with kUnknown.
  VideoDataType video = qvn::media::VideoDataTypeOf(99);
  EXPECT_EQ(IdentifyMediaFileType("ftp://host/Seq/123456C.CLP", &video), MediaFile::kOvxFtp);
  EXPECT_EQ(video, qvn::media::VideoDataTypeOf(99));  // not touched
  // Unlike the FTP clip above, a null path does write the output: the 99 still standing there
  // becomes kUnknown.
  EXPECT_EQ(IdentifyMediaFileType(nullptr, &video), MediaFile::kUnknown);
  EXPECT_EQ(video, VideoDataType::kUnknown);
  // The server prefix without regard to case.
  for (const char* address : {"Ovx:\\\\gw\\3\\12B", "ovx:\\\\gw\\3\\12B", "OVX:\\\\gw\\3\\12B"})
    EXPECT_EQ(IdentifyMediaFileType(address, nullptr), MediaFile::kOvxLink) << address;
}

// Wraps typeid so that classes can stand in a table and be compared with ==. Is<void>() marks the
// rows that expect no reader, since no object can have that type.
template <typename T>
std::type_index Is() {
  return std::type_index(typeid(T));
}

// Each row gives a file type, a data kind and a video type, and the exact class that must come
// back. One file type can lead to different classes by kind (30/1 gives CQTIMXDataReader, 30/2
// CQTDataReader) or by video type (27/1 gives CMXFVideoReaderTrimlock with 16 and CIMXVideoReader
// with 8).
TEST(ReaderFactory, FileReaderClassByTypeAndKind) {
  const std::type_index none = Is<void>();
  struct Case {
    int32_t type, kind, video;
    std::type_index expected;
    // Filled in for classes such as CQTDataReader, which the table expects for kinds 1, 2 and 3,
    // so that the class alone does not prove the kind was passed on.
    int32_t readerKind;  // 0: not checked
  } cases[] = {
      {1, 3, 0, Is<CWaveDataReader>(), 0},        {1, 1, 0, none, 0},
      {5, 1, 0, none, 0},                         {11, 3, 0, Is<CTarroAudioReader>(), 0},
      {39, 2, 0, Is<CTarroVideoReader>(), 0},     {12, 1, 0, Is<CIMXVideoReader>(), 0},
      {68, 3, 0, Is<CIMXAudioReader>(), 0},       {12, 2, 0, none, 0},
      {13, 4, 0, Is<CP2XMLVideoReader>(), 0},     {13, 3, 0, none, 0},
      {14, 1, 0, Is<CP2VideoReader>(), 0},        {34, 3, 0, none, 0},
      {15, 3, 0, Is<CP2AudioReader>(), 0},        {16, 1, 0, Is<CDVVideoReader>(), 0},
      {16, 3, 0, Is<CDVAudioReader>(), 0},        {17, 1, 0, Is<CSDIVideoReader>(), 0},
      {17, 3, 0, Is<CSDIAudioReader>(), 0},       {18, 1, 0, Is<CIMXProxyVideoReader>(), 0},
      {18, 3, 0, Is<CIMXProxyAudioReader>(), 0},  {18, 2, 0, none, 0},
      {19, 1, 0, Is<CP2ProxyVideoReader>(), 0},   {19, 2, 0, none, 0},
      {19, 3, 0, Is<CP2ProxyAudioReader>(), 0},   {23, 2, 0, Is<CAVIDataReader>(), 2},
      {40, 3, 0, Is<CAVIDataReader>(), 3},        {27, 1, 16, Is<CMXFVideoReaderTrimlock>(), 0},
      {27, 1, 8, Is<CIMXVideoReader>(), 0},       {27, 3, 0, Is<CMXFAudioReaderTrimlock>(), 0},
      {28, 1, 0, Is<CMXFMPAudioReader>(), 0},     {29, 2, 0, Is<CMXFVideoReaderTrimlock>(), 0},
      {29, 3, 0, Is<CMXFAudioReaderTrimlock>(), 0}, {30, 1, 0, Is<CQTIMXDataReader>(), 0},
      {30, 2, 0, Is<CQTDataReader>(), 2},         {53, 3, 0, Is<CQTDataReader>(), 3},
      {35, 3, 0, Is<CTarroAudioReader>(), 0},     {35, 2, 0, Is<CTarroDNxHDVideoReader>(), 0},
      {35, 1, 0, Is<CTarroVideoReader>(), 0},     {43, 2, 0, Is<CTarroProResVideoReader>(), 0},
      {51, 2, 0, Is<CTarroDVCProVideoReader>(), 0}, {63, 2, 0, Is<CTarroAVCIntraVideoReader>(), 0},
      {63, 1, 0, Is<CTarroVideoReader>(), 0},     {41, 1, 0, Is<COvxFTPDataReader>(), 0},
      {41, 3, 0, none, 0},                        {45, 1, 13, Is<CMXFVideoReaderTrimlock>(), 0},
      {45, 1, 14, Is<COPAtomVideoReader>(), 0},   {45, 3, 0, Is<COPAtomAudioReader>(), 0},
      {46, 3, 0, Is<COPAtomAudioReader>(), 0},    {46, 1, 0, none, 0},
      {57, 1, 0, Is<CXDCamEXVideoReader>(), 0},   {57, 3, 0, Is<CQTDataReader>(), 3},
      {57, 2, 0, none, 0},                        {58, 1, 0, Is<CRawIMXVideoReader>(), 0},
      {58, 3, 0, Is<CRawIMXAudioReader>(), 0},    {62, 1, 0, Is<CQTH264DataReader>(), 1},
      {76, 3, 0, Is<CQTDataReader>(), 3},         {67, 1, 0, Is<CMPEG4Op1aVideoReader>(), 0},
      {67, 3, 0, Is<CMPEG4Op1aAudioReader>(), 0}, {69, 1, 0, Is<CMXFVideoReaderTrimlock>(), 0},
      {70, 3, 0, Is<CMXFAudioReaderTrimlock>(), 0}, {25, 2, 0, Is<CQTDataReader>(), 2},
      {74, 1, 0, Is<CQTDataReader>(), 1},         {59, 3, 0, Is<CQTDataReader>(), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.kind));
    ReaderLogCapture log;
    MediaInfo info;
    info.mediaFileType = qvn::media::MediaFileOf(c.type);
    info.videoDataType = qvn::media::VideoDataTypeOf(c.video);
    // The word contains bit 0x02000000, the one the codec readers are expected to drop: 0x12000100
    // without it is 0x10000100.
    info.flags = 0x12000100;
    info.errorCode = 55;
    auto reader = CreateFileDataReader(info, c.kind, nullptr, "");
    // A supported file type asked for a kind it has no reader for returns null, yet leaves the
    // caller's code at 55 and logs no UNSUPORTED line. That separates the null rows here from the
    // unsupported types in the second loop.
    EXPECT_EQ(info.errorCode, 55);
    EXPECT_EQ(log.Text().find("UNSUPORTED"), std::string::npos);
    if (c.expected == none) {
      EXPECT_EQ(reader, nullptr);
      continue;
    }
    // ASSERT ends the test here because the following lines dereference the pointer.
    ASSERT_NE(reader, nullptr);
    // typeid on a reference to a polymorphic object gives its dynamic type, so the comparison
    // demands the exact class; a class derived from the expected one would fail.
    const auto& made = *reader;
    EXPECT_EQ(std::type_index(typeid(made)), c.expected);
    // The archive codec readers never keep the server's private data blocks.
    const bool codecReader = c.kind == 2 && (c.type == 35 || c.type == 43 || c.type == 51 || c.type == 63);
    EXPECT_EQ(reader->GetFlags(), codecReader ? 0x10000100u : 0x12000100u);
    if (c.readerKind) {
      EXPECT_EQ(reader->GetDataKind(), c.readerKind);
    }
  }
  // File types that the factory rejects as such, tried with kind 1. Unlike the null rows above
  // they set code 2 and log a message, which is matched letter for letter.
  for (int32_t type : {0, 22, 24, 37, 38, 44, 48, 49, 71, 72, 73, 77, 1000}) {
    SCOPED_TRACE(type);
    ReaderLogCapture log;
    MediaInfo info;
    info.mediaFileType = qvn::media::MediaFileOf(type);
    EXPECT_EQ(CreateFileDataReader(info, 1, nullptr, ""), nullptr);
    EXPECT_EQ(info.errorCode, 2);
    EXPECT_NE(log.Text().find("*** FAILED to create DataReader - UNSUPORTED FileType"), std::string::npos);
  }
}

// Runs the path route from file to opened reader. Type 0 leaves the type to be found out from the
// file, while 16 states it in advance, so the last two rows get as far as opening without any
// identification.
TEST(ReaderFactory, RequestsByPath) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  const std::string dv = dir.FileString("clip.dv"), wav = dir.FileString("a.wav"), aaf = dir.FileString("x.aaf");
  MakeDv(dv);
  qvn::testsupport::Ffmpeg("-f lavfi -i sine=r=48000 -t 0.2 -c:a pcm_s16le '" + wav + "'");
  // 3000 zero bytes with the letters AAF at offset 8. The file has to be recognised for its row to
  // pass: it expects UNSUPORTED with code 2, whereas the unrecognised noise.bin gives UNKNOWN with
  // code 1.
  std::string aafBytes(3000, '\0');
  aafBytes.replace(8, 3, "AAF");
  dir.WriteFile("x.aaf", aafBytes);
  dir.WriteFile("noise.bin", std::string(4000, 'z'));

  struct Case {
    std::string path;
    int32_t type, kind;
    bool opens;
    int32_t error;
    const char* message;  // the factory's ERROR line, if any
  } cases[] = {
      {dv, 0, 1, true, 1, nullptr},   // 1 after success too
      {dv, 0, 3, true, 1, nullptr},
      {wav, 0, 1, false, 1, "*** FAILED to Allocate DataReader"},  // WAV as video: no reader class
      {wav, 0, 3, true, 1, nullptr},
      {aaf, 0, 1, false, 2, "*** FAILED to create DataReader - UNSUPORTED FileType"},
      {dir.FileString("noise.bin"), 0, 1, false, 1, "*** FAILED to create DataReader - UNKNOWN FileType"},
      {wav, 16, 1, false, 4, nullptr},  // told it is DV: the reader does not open
      {dir.FileString("missing.dv"), 16, 1, false, 1, nullptr},  // no file reader: nothing from the factory
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.type) + "/" + std::to_string(c.kind));
    ReaderLogCapture log;
    // No row expects -1, so a call that forgot to write the code would fail the comparison.
    int32_t error = -1;
    auto reader = CreateDataReaderFromPath(c.path.c_str(), qvn::media::MediaFileOf(c.type), VideoDataType::kUnknown, c.kind,
                                           "", &error);
    EXPECT_EQ(reader != nullptr, c.opens);
    EXPECT_EQ(error, c.error);
    // The negative search covers only messages that begin with three stars. A local reader that
    // cannot open its file logs "ERROR CreateFile [...]", which does not match, so the missing.dv
    // row can still pass.
    if (c.message)
      EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
    else
      EXPECT_EQ(log.Text().find("ERROR ***"), std::string::npos) << log.Text();
    if (reader) {
      EXPECT_TRUE(reader->IsOpen());
    }
  }
}

TEST(ReaderFactory, GatewayReaders) {
  qvn::testsupport::ScopedRoot root;
  // Codec video outside the listed codecs: nothing, no message, no code.
  {
    // This capture ends with the block, so the second one below starts with empty text.
    ReaderLogCapture log;
    MediaInfo info;
    info.path = "Ovx:\\\\127.0.0.1\\3\\12B";
    info.mediaFileType = MediaFile::kOvxLink;
    info.videoDataType = VideoDataType::kMpeg2;
    info.errorCode = 55;
    EXPECT_EQ(CreateOvxGwDataReader(info, 2, ""), nullptr);
    EXPECT_EQ(info.errorCode, 55);
    EXPECT_EQ(log.Text().find("ERROR"), std::string::npos);
  }
  // No gateway to answer: the reader does not initialise.
  ReaderLogCapture log;
  // Starts at 0 so that the 3 checked below must have come from the call.
  int32_t error = 0;
  // Loopback with port 1 makes the connection fail unless something on the test machine listens
  // there.
  EXPECT_EQ(CreateDataReaderFromPath("Ovx:\\\\127.0.0.1:1\\3\\12B", MediaFile::kOvxLink, VideoDataType::kUnknown, 1, "", &error),
            nullptr);
  EXPECT_EQ(error, 3);
  EXPECT_NE(log.Text().find("*** ERROR \tpDataReader->Open() returned "), std::string::npos);
}

// The identifier opens a reader of its own while it tests the file. With kind 1 and an empty name
// that very object is handed on; a name, or kind 3, must give a different object.
TEST(ReaderFactory, TheIdentifiersReaderIsTakenOverWithoutASecondParse) {
  qvn::testsupport::TempDir dir;
  const std::string dv = dir.FileString("clip.dv");
  MakeDv(dv);
  const std::string bytes = qvn::testsupport::ReadFile(dv);
  // One DV frame of the 25 frames a second system takes 144000 bytes: 12 sequences of 150 blocks
  // of 80 bytes.
  const std::string firstFrame = bytes.substr(0, 144000);

  struct Case {
    int32_t kind;
    std::string name;
    bool taken;
  } cases[] = {{1, "", true}, {1, "named", false}, {3, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + c.name);
    std::shared_ptr<CVrkDataReader> reader;
    // Kept only as an address to compare with the returned reader; it owns nothing.
    CVrkDataReader* held = nullptr;
    {
      VrkMediaIdentifier id;
      id.SetFileName(dv);
      MediaInfo info;
      info.path = dv;
      ASSERT_EQ(id.Identify(&info.mediaFileType, &info.videoDataType), 0);
      ASSERT_EQ(info.mediaFileType, MediaFile::kRawDv);
      auto context = AsDataReaderContext(id.GetContextReader());
      ASSERT_NE(context, nullptr);
      held = context->Reader().get();
      // The tester read the first frame: the reader is past it.
      reader = CreateDataReaderFromIdentifier(id, info, c.kind, c.name);
      ASSERT_NE(reader, nullptr);
      EXPECT_EQ(reader.get() == held, c.taken);
    }
    // Only the video rows are compared with the frame bytes; the kind 3 reader is checked for
    // identity alone.
    if (c.kind != 1) continue;
    // The identifier is gone; the reader reads from the start.
    uint8_t* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(reader->GetNextData(&p, 0, &n, nullptr), 0);
    // Both video rows must deliver the same bytes: the reader that was taken over has to be back
    // at the start, and the newly made one begins there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), firstFrame);
  }
}

// Holding the context keeps the reader object alive but not its file, which goes away with the
// identifier. Reading then has to end with an error code instead of running through the clip.
TEST(ReaderFactory, AContextReaderThatOutlivesItsIdentifierReadsNoFurther) {
  qvn::testsupport::TempDir dir;
  const std::string dv = dir.FileString("clip.dv");
  MakeDv(dv, "2");  // 50 frames
  std::shared_ptr<IContextReader> context;
  {
    VrkMediaIdentifier id;
    id.SetFileName(dv);
    MediaFileType type = MediaFile::kUnknown;
    VideoDataType detail = VideoDataType::kUnknown;
    ASSERT_EQ(id.Identify(&type, &detail), 0);
    // This shared pointer is what carries the context out of the identifier's scope.
    context = id.GetContextReader();
  }
  auto data = AsDataReaderContext(context);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(data->Reader(), nullptr);
  // What the reader had buffered it still hands out; the file itself is
  // closed for it.
  int frames = 0;
  // The loop's limit of 60 lies above the 50 frames of the clip, so it matters only if reading
  // never reports an end.
  uint8_t* p = nullptr;
  uint32_t n = 0;
  while (frames < 60 && data->Reader()->GetNextData(&p, 0, &n, nullptr) == 0) ++frames;
  // The identifier has already read one frame, so a reader with its file still open could deliver
  // 49 more. Fewer than 49 shows that it was cut off.
  EXPECT_LT(frames, 49);
}

}  // namespace
