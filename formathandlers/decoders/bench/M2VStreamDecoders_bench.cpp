// Decoding speed of the MPEG-2, IMX, H.264 and AVC-Intra decoders through
// our wrappers, against ffmpeg decoding the same file with the same thread
// count ("ffmpeg -threads N -i X -f null -", its own processing time from
// -benchmark), run in turn. Counters: medians of fps (ours), ffmpeg_fps and
// ratio_to_ffmpeg (ours / ffmpeg; the target is 0.95 or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/decoders/AVCIntraDecoder.h"
#include "formathandlers/decoders/IMXDecoder.h"
#include "formathandlers/decoders/bench/FieldSplitBenchMedia.h"
#include "platform/codec/StreamDecoder.h"
#include "testsupport/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Encodes one test file per kind with ffmpeg, cuts it into the units our wrappers take, and times
// a decode of all units against ffmpeg reading the uncut file. The kind steers each stage: the
// encoder options, the start codes that open a unit, and the decoder class with its calls. Files
// and units are made once and shared by the rows of a kind, while decoders are made anew for each
// pass.
enum class Kind { Mpeg2, Mpeg2Hd422, Imx, H264, AvcIntra };

// ok is set only when ffmpeg succeeded and the cut found at least one unit; path must stay valid
// for the whole run, as ffmpeg decodes it again in every iteration.
struct Fixture {
  std::string path;
  std::vector<Bytes> units;
  bool ok = false;
};

// Asks for four bytes, not three, so that the caller can read the code byte at i + 3 without a
// check of its own.
bool Start(const Bytes& b, size_t i) { return i + 4 <= b.size() && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1; }

// First collects the offsets where units begin, then copies the ranges between them. Bytes before
// the first offset are dropped, and a stream without a matching start code gives no units.
std::vector<Bytes> Cut(const Bytes& es, Kind kind) {
  std::vector<size_t> starts;
  bool afterPicture = true;
  for (size_t i = 0; i + 4 <= es.size(); ++i) {
    if (!Start(es, i)) continue;
    const uint8_t c = es[i + 3];
    if (kind == Kind::Mpeg2 || kind == Kind::Mpeg2Hd422 || kind == Kind::Imx) {
      if (c == 0xB3 || c == 0xB8 || c == 0x00) {
        // Sequence header (B3), group header (B8) and picture (00) open a unit only when a picture
        // came before, so headers stay with the picture they precede. With B3 at 0, B8 at 30, 00
        // at 40 and the next 00 at 9000, units start at 0 and 9000. Slice and extension codes
        // leave the flag alone.
        if (afterPicture) starts.push_back(i);
        afterPicture = c == 0x00;
      }
    } else {
      const int type = c & 0x1F;
      // H.264 units open at an access unit delimiter (type 9), which the encoder is told to write
      // with aud=1; AVC-Intra units open at a sequence parameter set (type 7).
      const bool unitStart = kind == Kind::H264 ? type == 9 : type == 7;
      // A match within 64 bytes of the last unit start opens no new unit. A four-byte start code
      // keeps its leading zero: for 00 00 00 01 at 500 the match is at 501 and the unit starts at
      // 500.
      if (unitStart && (starts.empty() || i - starts.back() > 64)) starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
    }
  }
  std::vector<Bytes> out;
  for (size_t k = 0; k < starts.size(); ++k) {
    out.emplace_back(es.begin() + static_cast<long>(starts[k]),
                     es.begin() + static_cast<long>(k + 1 < starts.size() ? starts[k + 1] : es.size()));
    // Closes our copy of each IMX picture with a sequence end code; the file ffmpeg decodes is not
    // changed.
    if (kind == Kind::Imx) out.back().insert(out.back().end(), {0, 0, 1, 0xB7});
  }
  return out;
}

qvn::testsupport::TempDir& Dir() {
  static qvn::testsupport::TempDir dir;
  return dir;
}

// A failed fixture is cached too, so ffmpeg is not tried again for the next row. The returned
// reference stays good because a std::map does not move its elements on insertion.
const Fixture& Get(Kind kind) {
  static std::map<Kind, Fixture> fixtures;
  auto it = fixtures.find(kind);
  if (it != fixtures.end()) return it->second;
  Fixture f;
  std::string args;
  std::string source = "testsrc2=size=1920x1080:rate=25";
  switch (kind) {
    case Kind::Mpeg2:
      f.path = Dir().File("long_gop.m2v").string();
      args = "-s 1920x1080 -c:v mpeg2video -pix_fmt yuv420p -flags +ilme+ildct -g 12 -bf 2 -b:v 25M -f mpeg2video";
      break;
    case Kind::Mpeg2Hd422:
      // 4:2:2 long GOP at 50 Mbit/s of a moving, noisy picture: every
      // macroblock carries coefficients and most of them vectors.
      f.path = Dir().File("hd422_long_gop.m2v").string();
      source += ",scroll=horizontal=0.002:vertical=0.001,noise=alls=8:allf=t+u";
      args = "-c:v mpeg2video -pix_fmt yuv422p -flags +ilme+ildct -top 1 -g 12 -bf 2 -b:v 50M -maxrate 50M "
             "-bufsize 36408333 -f mpeg2video";
      break;
    case Kind::Imx:
      f.path = Dir().File("imx50.m2v").string();
      args = "-s 720x608 -c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme -b:v 50M -intra_vlc 1 -dc 10 -f mpeg2video";
      break;
    case Kind::H264:
      f.path = Dir().File("hd422.h264").string();
      args = "-s 1920x1080 -c:v libx264 -preset veryfast -bf 0 -pix_fmt yuv422p -x264-params aud=1 -f h264";
      break;
    case Kind::AvcIntra:
      f.path = Dir().File("avci100.h264").string();
      args = "-s 1920x1080 -c:v libx264 -pix_fmt yuv422p10le -avcintra-class 100 -flags +ildct+ilme "
             "-x264-params interlaced=1:tff=1 -f h264";
      break;
  }
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i " + source +
                                            " -frames:v 50 " + args + " " + f.path);
  if (r.Ok()) {
    const std::string s = qvn::testsupport::ReadFile(f.path);
    f.units = Cut(Bytes(s.begin(), s.end()), kind);
    f.ok = !f.units.empty();
  }
  return fixtures.emplace(kind, std::move(f)).first->second;
}

// Decodes every unit once; false on the first failure.
bool DecodeAll(Kind kind, const Fixture& f) {
  // Target and decoder are built inside the timed pass, so their setup counts as our time and no
  // pass inherits pictures from the one before.
  CVideoTarget target(new CM2VFrameInfo());
  if (kind == Kind::Mpeg2 || kind == Kind::Mpeg2Hd422) {
    CM2VDecoderMainConcept decoder;
    decoder.SetTarget(&target);
    // These clips have B pictures (-bf 2), which are coded after the later reference they depend
    // on, so the wrapper has to put pictures back in display order.
    decoder.SetReorderMode(1);
    for (const Bytes& u : f.units)
      if (decoder.DecodePicture(u.data(), static_cast<uint32_t>(u.size()), 0, 0, 0, 0) != 0) return false;
    // The last picture may still be held for reordering when the units run out.
    decoder.FlushHeldPicture();
    return true;
  }
  if (kind == Kind::Imx) {
    CVsrc_imxDecoder decoder;
    decoder.m_pTarget = &target;
    decoder.SetTarget(&target);
    for (const Bytes& u : f.units)
      if (decoder.Decode(u.data(), static_cast<uint32_t>(u.size()), CTimeCode()) != 0) return false;
    return true;
  }
  std::unique_ptr<CH264Decoder> decoder(kind == Kind::AvcIntra ? new CAVCIntraDecoder() : new CH264Decoder());
  decoder->m_pTarget = &target;
  for (const Bytes& u : f.units)
    if (decoder->Decode(u.data(), static_cast<uint32_t>(u.size()), CTimeCode()) != 0) return false;
  return true;
}

void BM_Decode(benchmark::State& state, Kind kind) {
  const Fixture& f = Get(kind);
  if (!f.ok) {
    state.SkipWithError("ffmpeg could not make the fixture");
    return;
  }
  const int threads = static_cast<int>(state.range(0));
  // Set before the pass, because DecodeAll makes its decoders there.
  qvn::platform::codec::SetStreamDecoderThreads(threads);
  // The unit count serves as the frame count of both sides, so it cancels out of the ratio: 0.5 s
  // for us and 0.6 s for ffmpeg give 1.2 whatever the count.
  qvn::decoders::bench::TimeAgainstFfmpeg(state, f.path, threads, static_cast<int>(f.units.size()),
                                          [&] { return DecodeAll(kind, f); });
  qvn::platform::codec::SetStreamDecoderThreads(1);
}

}  // namespace

// UseRealTime, since work on other threads is missing from the main thread's processor time.
BENCHMARK_CAPTURE(BM_Decode, mpeg2_long_gop_1080i, Kind::Mpeg2)->Arg(1)->Arg(2)->Iterations(qvn::decoders::bench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, mpeg2_422p_long_gop_1080i_noisy, Kind::Mpeg2Hd422)->Arg(1)->Arg(2)->Iterations(qvn::decoders::bench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, imx50, Kind::Imx)->Arg(1)->Arg(2)->Iterations(qvn::decoders::bench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, h264_422_1080p, Kind::H264)->Arg(1)->Arg(2)->Iterations(qvn::decoders::bench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Decode, avc_intra_100, Kind::AvcIntra)->Arg(1)->Arg(2)->Iterations(qvn::decoders::bench::kIterations)->Unit(benchmark::kMillisecond)->UseRealTime();
