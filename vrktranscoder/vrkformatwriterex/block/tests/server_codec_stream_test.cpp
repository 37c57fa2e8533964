#include <gtest/gtest.h>

#include "formathandlers/handlers/vrk/FormatVrkHandler.h"
#include "testsupport/media.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/BlockFileFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/MjpegFieldFixture.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/ServerWriterFixture.h"

#include <cstring>
#include <fstream>
#include <functional>

using qvn::media::MediaFile;

using namespace blockfile;

// Each codec writer streams the same frames to a server and to a local block
// file. The server's clip, behind the local file's header, reads back through
// the block-file handler element for element as the local file does, and the
// local file as the frames that were sent.

namespace {

struct Element {
  Bytes video;
  Bytes audio;
};

// Every frame the handler hands out, with its audio fields.
std::vector<Element> ReadThroughHandler(const std::string& path) {
  std::vector<Element> out;
  CFormatVrkHandler h(MediaFile::kVrkImx, 2);
  h.SetWriterProbe([](const std::string&) { return false; });
  if (h.OpenSrc(path.c_str()) != 0) return out;
  VrkMXFInfoEx info;
  if (h.InitVrkData(&info, nullptr, nullptr, true, nullptr) != 0) return out;
  for (;;) {
    int count = 0;
    BlockVideoInfo* vi = nullptr;
    std::uint8_t* data = nullptr;
    if (h.GetNextVideoData(&count, &vi, &data, nullptr, true) != 0) return out;
    Element e;
    e.video.assign(data, data + vi[0].nSize);
    BlockAudioInfo* ai = nullptr;
    if (h.GetNextAudioData(&count, &ai, &data) != 0) return out;
    if (ai != nullptr && data != nullptr) e.audio.assign(data, data + std::size_t(count) * std::size_t(ai->nSize));
    out.push_back(std::move(e));
  }
}

// Writes with the template T over the local writer and over the server
// writer; returns what the handler reads of each road.
template <template <class> class T>
void BothRoads(Sandbox& box, const WriterInit& init, const std::function<void(VrkMXFInfoEx&)>& setup,
               const std::function<int(CVrkDataHandler&, std::size_t)>& write, std::size_t frames,
               std::vector<Element>& local, std::vector<Element>& server) {
  const std::string localPath = box.File("local.mxf");
  {
    T<CVrkMxfFormatWriter> w(nullptr, nullptr, true);
    setup(w.Info());
    ASSERT_EQ(w.Open(localPath), 0);
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(write(w, i), 0) << "local frame " << i;
    w.CloseWriter();
  }
  ovxtest::OvxSim sim;
  std::string clipFile;
  {
    T<COvxFtpFormatWriter> w(nullptr, nullptr, TestClients());
    NoPauses(w);
    setup(w.Info());
    ASSERT_EQ(w.Open("ftp://" + sim.Server() + "/clips/"), 0);
    clipFile = w.Target().clipFile;
    ASSERT_EQ(w.Initialize(init), 0);
    for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(write(w, i), 0) << "server frame " << i;
    w.CloseWriter();
  }
  const std::string received = Received(sim, "/clips/" + clipFile, 16 * 0x800000);
  ASSERT_FALSE(received.empty());
  ASSERT_EQ(received.size() % 0x800000, 0u);
  const std::string head = qvn::testsupport::ReadFile(localPath).substr(0, CFormatVrkHandler::kHeaderArea);
  const std::string serverPath = box.File("server.mxf");
  {
    std::ofstream out(serverPath, std::ios::binary);
    out << head << received;
  }
  local = ReadThroughHandler(localPath);
  server = ReadThroughHandler(serverPath);
}

void ExpectSameElements(const std::vector<Element>& local, const std::vector<Element>& server) {
  ASSERT_EQ(server.size(), local.size());
  for (std::size_t i = 0; i < local.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(server[i].video == local[i].video);
    EXPECT_TRUE(server[i].audio == local[i].audio);
  }
}

std::shared_ptr<zok::ISampleContainer> Frame_(const std::vector<Frame>& frames, std::size_t i) {
  return ServerFrame(frames[i], 2 * static_cast<std::int64_t>(i));
}

TEST(ServerCodecStream, AvcIntraServerPicturesReachTheServerAsInTheLocalFile) {
  Sandbox box;
  std::vector<Frame> frames(45);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    Bytes b(128, 0);
    b[0] = 0xFF, b[1] = 0xFE, b[2] = 0xFD, b[3] = 0xFC, b[7] = 1;
    const Bytes slices = Pattern(560000 - 128 + 64 * (i % 5), static_cast<std::uint32_t>(i));
    b.insert(b.end(), slices.begin(), slices.end());
    frames[i].picture = b;
    for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(8, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
  }
  WriterInit init = ImxInit(8);
  init.width = 1920;
  init.height = 1080;
  init.bitRate = 100000000;
  std::vector<Element> local, server;
  BothRoads<BaseAVCIntraVrkWriter>(
      box, init, [](VrkMXFInfoEx& info) { info.m_nCompressionType = 11; },
      [&](CVrkDataHandler& w, std::size_t i) { return w.WriteFrame(Frame_(frames, i)); }, frames.size(), local, server);
  ASSERT_EQ(local.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(local[i].video == frames[i].picture) << i;
    ASSERT_EQ(local[i].audio.size(), 2 * frames[i].audio[0].size());
    ASSERT_EQ(0, std::memcmp(local[i].audio.data(), frames[i].audio[0].data(), frames[i].audio[0].size())) << i;
  }
  ExpectSameElements(local, server);
}

TEST(ServerCodecStream, MjpegFieldsReachTheServerAsInTheLocalFile) {
  Sandbox box;
  const std::size_t frames = 120;
  std::vector<Bytes> fields, audio;
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    fields.push_back(JpegField(static_cast<std::uint32_t>(i), 720, 288));
    audio.push_back(AudioField(4, 2944, 960, static_cast<std::uint32_t>(i)));
  }
  WriterInit init = ImxInit(4);
  init.height = 576;
  init.bitRate = 24000000;
  std::vector<Element> local, server;
  BothRoads<BaseMjpegVrkWriter>(
      box, init, [](VrkMXFInfoEx&) {},
      [&](CVrkDataHandler& w, std::size_t i) {
        return w.WriteFrame(TwoFields(fields[2 * i], fields[2 * i + 1], audio[2 * i], audio[2 * i + 1],
                                      2 * static_cast<std::int64_t>(i)));
      },
      frames, local, server);
  ASSERT_EQ(local.size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ASSERT_TRUE(local[i].video == fields[i]) << i;
    ASSERT_TRUE(local[i].audio == audio[i]) << i;
  }
  ExpectSameElements(local, server);
}

TEST(ServerCodecStream, DvcproFramesReachTheServerAsInTheLocalFile) {
  Sandbox box;
  std::vector<Frame> frames(60);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    frames[i].picture = Pattern(288000 - 8 * (i % 3), static_cast<std::uint32_t>(i) + 500);
    for (int k = 0; k < 2; ++k) frames[i].audio[k] = AudioField(4, 2944, 960, static_cast<std::uint32_t>(2 * i + k));
  }
  WriterInit init = ImxInit(4);
  init.height = 576;
  init.bitRate = 50000000;
  std::vector<Element> local, server;
  BothRoads<BaseDVCProVrkWriter>(
      box, init, [](VrkMXFInfoEx&) {}, [&](CVrkDataHandler& w, std::size_t i) { return w.WriteFrame(Frame_(frames, i)); },
      frames.size(), local, server);
  ASSERT_EQ(local.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) ASSERT_TRUE(local[i].video == frames[i].picture) << i;
  ExpectSameElements(local, server);
}

// Standard streams made by ffmpeg, fed as whole frames.
std::vector<std::pair<std::size_t, std::size_t>> DnxhdFrames(const std::string& s, std::size_t frameSize) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = 0; at + frameSize <= s.size(); at += frameSize) out.emplace_back(at, frameSize);
  return out;
}

std::vector<std::pair<std::size_t, std::size_t>> ProResFrames(const std::string& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t at = 0; at + 8 <= s.size();) {
    const std::size_t n = std::size_t{p[at]} << 24 | std::size_t{p[at + 1]} << 16 | std::size_t{p[at + 2]} << 8 | p[at + 3];
    if (n <= 8 || at + n > s.size()) break;
    out.emplace_back(at, n);
    at += n;
  }
  return out;
}

TEST(ServerCodecStream, DnxhdAndProResStreamsReachTheServerAsInTheLocalFile) {
  Sandbox box;
  const std::string dnx = box.File("source.dnxhd");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 16 -c:v dnxhd -b:v 120M "
                           "-pix_fmt yuv422p -flags +ildct+ilme -f rawvideo " + dnx);
  const std::string dnxBytes = qvn::testsupport::ReadFile(dnx);
  ASSERT_FALSE(dnxBytes.empty());
  ASSERT_EQ(dnxBytes.size() % 16, 0u);
  const auto dnxFrames = DnxhdFrames(dnxBytes, dnxBytes.size() / 16);

  const std::string prores = box.File("source.prores");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 16 -c:v prores_ks -profile:v 2 "
                           "-flags +ildct+ilme -f rawvideo " + prores);
  const std::string proresBytes = qvn::testsupport::ReadFile(prores);
  const auto proresFrames = ProResFrames(proresBytes);
  ASSERT_EQ(proresFrames.size(), 16u);

  WriterInit init = ImxInit(0);
  init.width = 1920;
  init.height = 1080;
  auto feed = [](const std::string& bytes, const std::vector<std::pair<std::size_t, std::size_t>>& frames) {
    return [&bytes, &frames](CVrkDataHandler& w, std::size_t i) {
      return w.WriteVideoFrame(reinterpret_cast<const std::uint8_t*>(bytes.data() + frames[i].first),
                               static_cast<std::uint32_t>(frames[i].second), nullptr, 0, 0);
    };
  };
  {
    SCOPED_TRACE("DNxHD");
    init.bitRate = 120000000;
    std::vector<Element> local, server;
    BothRoads<BaseDNxHDVrkWriter>(box, init, [](VrkMXFInfoEx&) {}, feed(dnxBytes, dnxFrames), dnxFrames.size(), local,
                                  server);
    EXPECT_EQ(local.size(), 2 * dnxFrames.size()) << "one element a field";
    ExpectSameElements(local, server);
  }
  {
    SCOPED_TRACE("ProRes");
    init.bitRate = 0;
    std::vector<Element> local, server;
    BothRoads<BaseProResVrkWriter>(box, init, [](VrkMXFInfoEx&) {}, feed(proresBytes, proresFrames),
                                   proresFrames.size(), local, server);
    EXPECT_EQ(local.size(), 2 * proresFrames.size()) << "one element a field";
    ExpectSameElements(local, server);
  }
}

}  // namespace
