// The source plug-ins and the reader factory make the same reader class for
// every local file type, and the plug-ins now reach files only the factory
// used to read: H.264 movies, P2 clips by their XML.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>

#include "plugins/sources/readers/SourceReaders.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/ReaderFactory.h"

using qvn::media::MediaFile;

namespace {

// The name of the object's dynamic type: typeid looks through the dereferenced base reference,
// whereas on the pointer it would name shared_ptr for every reader. A null reader gives "none", so
// two roads that both refuse a request compare equal.
std::string ClassOf(const std::shared_ptr<CVrkDataReader>& reader) {
  if (!reader) return "none";
  const CVrkDataReader& r = *reader;
  return typeid(r).name();
}

// Compares the two roads over 81 type codes, three video kinds and two data kinds, 486 requests in
// all. The file reader is null throughout, so only the class chosen is looked at and the path need
// not exist.
TEST(ReaderTable, BothRoadsMakeTheSameReaderForEveryFileType) {
  int made = 0;
  // The range also takes in codes for which no reader is made; there both roads must answer null.
  for (int32_t code = 0; code <= 80; ++code) {
    const MediaFileType type = qvn::media::MediaFileOf(code);
    // The video data types some rows tell apart (MPEG-2 long GOP, HDV).
    using qvn::media::VideoDataType;
    for (VideoDataType video : {VideoDataType::kUnknown, VideoDataType::kHdv, VideoDataType::kMpeg2}) {
      for (int32_t kind : {VrkDataReader::kDataKindVideo, VrkDataReader::kDataKindCodecVideo}) {
        SCOPED_TRACE(testing::Message() << "type " << type << " video " << video << " kind " << kind);
        VrkDataReader::MediaInfo info;
        info.path = "/nonexistent/clip";
        info.mediaFileType = type;
        info.videoDataType = video;
        const auto plugin = qvn::sources::NewSourceReader(info, kind, nullptr, "");
        const auto factory = VrkDataReader::CreateFileDataReader(info, kind, nullptr, "");
        EXPECT_EQ(ClassOf(plugin), ClassOf(factory));
        // Counts the requests that gave a reader. Without the check after the loops, two roads
        // that refused everything would pass as equal.
        made += plugin ? 1 : 0;
      }
    }
  }
  EXPECT_GT(made, 0);
  // The rows the plug-ins' own table once lacked.
  for (MediaFileType type : {MediaFile::kSdi, MediaFile::kImxProxy, MediaFile::kP2Proxy, MediaFile::kMxfMpegEs,
                             MediaFile::kHdXdcam, MediaFile::kHdXdcamEx, MediaFile::kQtH264, MediaFile::kMxfOp1aMpeg4,
                             MediaFile::kXdcamSxs, MediaFile::kLowLatency, MediaFile::kMp4}) {
    VrkDataReader::MediaInfo info;
    info.mediaFileType = type;
    // The comparison above would accept a type missing from both roads, so these types must each
    // give a reader for stored video.
    EXPECT_NE(qvn::sources::NewSourceReader(info, VrkDataReader::kDataKindVideo, nullptr, ""), nullptr) << type;
  }
}

// Takes each generated file along the road a source uses: identify it, open a reader with the type
// and video kind found, then check its length in fields and read the first unit.
TEST(ReaderTable, SourcesOpenFilesTheirTableOnceLacked) {
  qvn::testsupport::TempDir dir("qvn-readertable-");
  struct Opened {
    std::string path;
    MediaFileType type;
    // The length expected from GetInOut as out less in, counted in fields and not in frames.
    uint32_t fields;
  };
  std::vector<Opened> files;
  const std::string mp4 = dir.FileString("take.mp4");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=320x240:rate=25 -frames:v 6 -c:v libx264 -preset ultrafast "
                           "-pix_fmt yuv420p -f mp4 '" + mp4 + "'");
  // 6 frames of two fields each make 12, although the movie is progressive.
  files.push_back({mp4, MediaFile::kMp4, 12});
  // A P2 clip: read as stored video through its clip XML, from the essence.
  const std::filesystem::path contents = dir.File("CONTENTS");
  // The essence under VIDEO and the XML under CLIP carry the same clip name, 0001AB. Only the XML
  // path is handed to the reader, which has to reach the essence from there.
  std::filesystem::create_directories(contents / "CLIP");
  std::filesystem::create_directories(contents / "VIDEO");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 5 -c:v dvvideo -pix_fmt yuv420p "
                           "-f mxf_opatom '" + (contents / "VIDEO" / "0001AB.MXF").string() + "'");
  const std::string xml = (contents / "CLIP" / "0001AB.XML").string();
  // The XML has to agree with the essence written above: 5 frames of 25 Mbit DV at 50i, so 10
  // fields.
  qvn::testsupport::WriteFile(xml, "<?xml version=\"1.0\"?><P2Main><ClipContent><ClipName>0001AB</ClipName>"
                                   "<Duration>5</Duration><EssenceList><Video><Codec>DV25_420</Codec>"
                                   "<FrameRate>50i</FrameRate><StartTimecode>00:00:01:00</StartTimecode></Video>"
                                   "</EssenceList></ClipContent></P2Main>");
  files.push_back({xml, MediaFile::kP2, 10});
  for (const Opened& f : files) {
    SCOPED_TRACE(f.path);
    qvn::media::VideoDataType video = qvn::media::VideoDataType::kUnknown;
    // The type is asserted before opening because OpenSourceReader picks the reader class by it; a
    // wrong type would otherwise show up only as a later failure.
    ASSERT_EQ(qvn::sources::IdentifySourceFile(f.path, &video), f.type);
    VrkDataReader::MediaInfo info;
    info.path = f.path;
    info.mediaFileType = f.type;
    info.videoDataType = video;
    const auto reader = qvn::sources::OpenSourceReader(info, VrkDataReader::kDataKindVideo, "");
    ASSERT_NE(reader, nullptr);
    uint32_t in = 0, out = 0;
    int32_t system = 0;
    ASSERT_EQ(reader->GetInOut(&in, &out, &system), 0);
    EXPECT_EQ(out - in, f.fields);
    // 1 MiB leaves ample room for one unit of either clip; a 720x576 DV25 frame takes 144000
    // bytes. The test reads once and does not grow the buffer on 101.
    std::vector<uint8_t> buffer(1 << 20);
    uint8_t* data = buffer.data();
    uint32_t size = 0;
    double seconds = 0;
    ASSERT_EQ(reader->GoToDataStart(), 0);
    EXPECT_EQ(reader->GetNextData(&data, static_cast<uint32_t>(buffer.size()), &size, &seconds), 0);
    EXPECT_GT(size, 0u);
  }
}

}  // namespace
