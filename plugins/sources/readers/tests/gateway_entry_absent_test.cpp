// A host that is not the program exports no gateway entry: clip addresses are
// still told apart, gateway clips are refused with the reason logged, and a
// clip address carrying the server's FTP login is read over FTP.

#include <gtest/gtest.h>

#include <string>

#include "plugins/sources/framework/tests/SourceTestSupport.h"
#include "plugins/sources/readers/SourceReaders.h"

using qvn::media::MediaFile;

namespace {

TEST(GatewayEntryAbsent, ClipAddressesAreToldAndGatewayClipsRefused) {
  ASSERT_EQ(qvn::sources::FindGatewayReaderEntry(), nullptr);
  struct Case {
    const char* path;
    MediaFileType type;
  };
  const Case cases[] = {
      {"Ovx:\\\\127.0.0.1:9\\1\\600\\A", MediaFile::kOvxLink},
      {"ovx:\\\\gw\\1\\600\\A", MediaFile::kOvxLink},
      {"Ovx:\\\\gw\\OvxNum=1;OvxFtp=ann:pw@127.0.0.1,127.0.0.2\\ClipNum=42;CamId=c", MediaFile::kOvxFtp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    qvn::media::VideoDataType kind = qvn::media::VideoDataTypeOf(-1);
    EXPECT_EQ(qvn::sources::IdentifySourceFile(c.path, &kind), c.type);
    EXPECT_EQ(kind, qvn::media::VideoDataType::kUnknown);
  }
  for (MediaFileType type : {MediaFile::kOvxLink, MediaFile::kOvxXmlLink}) {
    SCOPED_TRACE(type);
    sourcetest::LogCapture log;
    VrkDataReader::MediaInfo info;
    info.path = "Ovx:\\\\gw\\1\\600\\A";
    info.mediaFileType = type;
    info.videoDataType = qvn::media::VideoDataType::kDnxhd;
    EXPECT_EQ(qvn::sources::OpenSourceReader(info, 2, ""), nullptr);
    EXPECT_NE(
        log.Text().find("ERROR Ovx clip Ovx:\\\\gw\\1\\600\\A (file type " + std::to_string(qvn::media::Code(type)) +
                        ") cannot be read: this process has no gateway reader (QvnOpenGatewayReader not found)"),
        std::string::npos)
        << log.Text();
  }
}

}  // namespace
