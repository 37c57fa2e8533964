// A file whose writer completes its header at the end, going back to the
// start, on an FTP destination served by Debian's vsftpd (which cuts a store
// restarted at 0): it arrives whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sim/testpeers/vsftpd_peer.h"
#include "tests/e2e/E2eCase.h"
#include "tests/e2e/support/Media.h"
#include "testsupport/media.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 10;

void MakeDvcpro50(const fs::path& file, int frames, const std::string& timecode) {
  testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000:f=440:d=2 -t " +
                      std::to_string(frames / 25.0) + " -timecode " + timecode +
                      " -c:v dvvideo -pix_fmt yuv422p -ac 2 -c:a pcm_s16le -f dv '" + file.string() + "'");
}

class FtpHeaderCase : public E2eCase {
 protected:
  testpeers::VsftpdPeer server{program.Scratch().Path() / "ftp"};
};

// The AVI writer writes its header again once the file is written.
TEST_F(FtpHeaderCase, AnAviToAnFtpFolderArrivesWhole) {
  const fs::path source = Fixture("src.dif", MakeDvcpro50, kFrames);
  const auto outcome = Run(TransferEnvelope(
      NextId(), Source::File(Windows(source)),
      {Dest::File("ftp://anonymous:guest@" + server.Address() + "/data/", "AVI", "pictures")}));
  ASSERT_TRUE(outcome.Done()) << outcome.line << Report();
  const fs::path stored = server.Root() / "data" / "pictures.avi";
  ASSERT_TRUE(fs::exists(stored)) << Report();
  const MediaFacts facts = Probe(stored);
  EXPECT_EQ(facts.container, "avi");
  EXPECT_EQ(facts.frames, kFrames);
  EXPECT_EQ(FrameMd5s(stored), FrameMd5s(source));
}

}  // namespace
}  // namespace qvn::e2e
