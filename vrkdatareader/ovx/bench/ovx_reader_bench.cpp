// Fields per second through COvxVideoReader against the bare gateway client,
// both on the same in-process simulator over loopback: the two benchmarks of
// one field size give the reader's cost as their ratio.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/GbEthernetClient.h"
#include "protocol/GbEthernetMessages.h"
#include "sim/ovxgw/GatewaySimulator.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"

namespace {

namespace Msg = GbEthernetProtocol::Message;

// Clip numbers are the bit rates: 40 Mbit/s at 50 fields/s is 100 000 bytes a field.
constexpr int kBitrates[] = {40, 200};
// Serves both as the out limit of each simulated clip and as the modulus at which the bare client
// starts over.
constexpr uint32_t kFields = 100000;

// Holds one simulator with a clip for each entry of kBitrates. Listen is given port 0 and its
// result is kept, since both benchmarks need the real port to connect.
struct Gateway {
  Gateway() {
    ovxgw::Scenario scenario;
    for (int rate : kBitrates) {
      auto* clip = scenario.add_clip();
      clip->mutable_clipidentifier()->set_clipnumber(rate);
      clip->mutable_clipidentifier()->set_camera('A');
      clip->set_bitratembps(static_cast<uint32_t>(rate));
      clip->set_nbvideo(1);
      clip->mutable_limits()->set_in(0);
      clip->mutable_limits()->set_out(kFields);
      clip->mutable_limits()->set_finalout(kFields);
      auto* video = clip->mutable_videometadata();
      video->set_codec(Protocol::VideoCodec_HD_MJPEG_1b);
      video->set_interlaced(true);
      video->set_standard(Protocol::VideoStandard_HD_1080);
      video->set_system(Protocol::VideoSystem_25);
    }
    simulator = std::make_unique<ovxgw::GatewaySimulator>(scenario, "");
    port = simulator->Listen(0);
    simulator->Start();
  }
  std::unique_ptr<ovxgw::GatewaySimulator> simulator;
  uint16_t port = 0;
};

// Built on the first call and kept until the process exits, so all benchmarks share one simulator
// and its setup stays outside the timed loops.
Gateway& SharedGateway() {
  static Gateway gateway;
  return gateway;
}

void BM_ReaderFields(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  COvxVideoReader reader("Ovx:\\\\127.0.0.1:" + std::to_string(SharedGateway().port) + "\\1\\" + std::to_string(rate) + "\\A",
                         COvxDataReader::kMediaOvxLink);
  if (reader.Initialize(1) != 0) {
    state.SkipWithError("the reader did not open");
    return;
  }
  // Ample for the larger rate: 200 Mbit/s at 50 fields/s is 500 000 bytes a field, against 4 194
  // 304 here.
  std::vector<uint8_t> buffer(4 << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    int32_t r = reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr);
    // At 100 the reader is sent back to the start and reads again within the same round, so a
    // round still yields one field however often the clip is run through.
    if (r == 100) {
      reader.GoToDataStart();
      r = reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr);
    }
    if (r != 0) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += size;
    benchmark::DoNotOptimize(buffer[size - 1]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_ClientFields(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  GbEthernetProtocol::Interfaces::Client client("Ovx Video Reader", "127.0.0.1", SharedGateway().port);
  Msg::CommonRequest common;
  common.SetClipNumber(rate);
  common.SetCamera('A');
  common.SetServerUserNumber(1);
  common.SetEssenceType(0);
  common.SetWait(false);
  Msg::VideoRequest video;
  // The value COvxVideoReader::GetRequestFrameType returns, so that both benchmarks ask for the
  // same kind of field.
  video.SetFrameType(2);
  video.SetTransferVanc(true);
  Msg::VideoField field;
  Msg::VancField vanc;
  uint32_t n = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    // The position wraps from 99 999 to 0, which takes the place of the reader's return to the
    // start. The two message objects are reused from round to round.
    client.GetVideoField(common, video, n++ % kFields, field, vanc);
    bytes += field.GetFieldsBufferSize();
    benchmark::DoNotOptimize(field.GetFieldsBuffer()[field.GetFieldsBufferSize() - 1]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The arguments double as clip numbers, so each must be in kBitrates. Real time is used because a
// read waits on the simulator, and the calling thread's CPU time would leave that wait out.
BENCHMARK(BM_ReaderFields)->Arg(40)->Arg(200)->UseRealTime();
BENCHMARK(BM_ClientFields)->Arg(40)->Arg(200)->UseRealTime();

}  // namespace
