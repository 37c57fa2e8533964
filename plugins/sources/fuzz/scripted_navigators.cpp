// The navigators of the intra-frame sources over a reader whose units come
// from the input: the read buffer growing for a unit that does not fit (an
// answer of 101 with the size needed), the frames decoded ahead on their
// workers and dropped again by a seek or a step back, all in an order of
// calls the input chooses.
//
// Input: a byte of choices (bits 0-1 the navigator: DV, DNxHD, IMX; bit 2
// DV without decoding ahead; bit 3 NTSC; bit 4 a field per unit; bit 5 two
// phases a frame), a byte choosing the DV video kind, a byte counting the
// calls, the calls (a byte each: the call, and the field a seek asks for),
// then the units, each after the marker "--unit--".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/sources/readers/tests/ScriptedReader.h"
#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"
#include "plugins/sources/vsrc_dv/DvSource.h"
#include "plugins/sources/vsrc_imx/ImxSource.h"

using qvn::media::MediaFile;

namespace {

using sourcetest::Bytes;
using sourcetest::ScriptedReader;

template <class Navigator>
class Scripted : public Navigator {
 public:
  template <class... Args>
  Scripted(std::shared_ptr<ScriptedReader> reader, MediaFileType type, int32_t kind, Args&&... args)
      : Navigator(std::forward<Args>(args)...), m_scripted(std::move(reader)), m_type(type), m_kind(kind) {}

 protected:
  MediaFileType Identify(const std::string&, qvn::media::VideoDataType* kind) override {
    *kind = qvn::media::VideoDataTypeOf(m_kind);
    return m_type;
  }
  std::shared_ptr<CVrkDataReader> CreateReader(const VrkDataReader::MediaInfo&, int32_t) override { return m_scripted; }

 private:
  std::shared_ptr<ScriptedReader> m_scripted;
  MediaFileType m_type;
  int32_t m_kind;
};

// DV 25, DVCPRO 25 and 50, DVCPRO HD 1080 and 720, and a kind without its own geometry.
constexpr int32_t kDvKinds[] = {3, 4, 5, 10, 11, 1};

std::vector<Bytes> Units(const uint8_t* data, size_t size) {
  static constexpr char kMarker[] = "--unit--";
  constexpr size_t kMarkerSize = sizeof kMarker - 1;
  std::vector<Bytes> units;
  const uint8_t* end = data + size;
  const uint8_t* at = data;
  while (at < end && units.size() < 16) {
    const uint8_t* next = static_cast<const uint8_t*>(memmem(at, size_t(end - at), kMarker, kMarkerSize));
    if (next == nullptr) next = end;
    units.emplace_back(at, next);
    at = next == end ? end : next + kMarkerSize;
  }
  return units;
}

void CheckFrame(const CVideoTarget& target) {
  const CYUVFrame* f = target.GetFrame();
  if (f == nullptr || f->buffer == nullptr) return;
  if (f->width < 0 || f->height < 0 || f->width > 8192 || f->height > 8192) std::abort();
}

template <class Navigator>
void Play(Navigator& nav, const uint8_t* calls, size_t count, VrkTbx::VideoSystem system) {
  if (nav.Open("clip", 0) != 1) return;
  for (size_t i = 0; i < count; ++i) {
    CTimeCode tc;
    int info = -1;
    const uint32_t field = calls[i] / 6u;
    int r = -1;
    switch (calls[i] % 6) {
      case 0: r = nav.GetNextFrame(&tc, &info); break;
      case 1: r = nav.GetPrevFrame(&tc, &info); break;
      case 2: r = nav.Goto(CTimeCode(field, system), &tc); break;
      case 3: r = nav.GetFrameAt(CTimeCode(field, system), &info); break;
      case 4: r = nav.GotoFirstTc(&tc); break;
      default: r = nav.GotoLastTc(&tc); break;
    }
    if (r == 0) CheckFrame(nav.m_frame);
  }
  nav.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 21)) return 0;
  const uint8_t choices = data[0];
  const int32_t dvKind = kDvKinds[data[1] % (sizeof kDvKinds / sizeof kDvKinds[0])];
  const size_t count = data[2] % 33;
  if (size < 3 + count) return 0;
  const uint8_t* calls = data + 3;
  const VrkTbx::VideoSystem system = (choices & 8) != 0 ? VrkTbx::VS_NTSC : VrkTbx::VS_PAL;
  auto reader = std::make_shared<ScriptedReader>(Units(data + 3 + count, size - 3 - count), system,
                                                 (choices & 16) != 0 ? 1 : 2, (choices & 32) != 0 ? 2 : 1);
  switch (choices & 3) {
    case 1: {
      Scripted<CDNxHdNavigator> nav(reader, MediaFile::kVrkDnxhd, 14);
      Play(nav, calls, count, system);
      break;
    }
    case 2: {
      Scripted<CVideoImxNavigator> nav(reader, MediaFile::kImx, 8);
      Play(nav, calls, count, system);
      break;
    }
    default: {
      Scripted<CVideoDvNavigator> nav(reader, MediaFile::kRawDv, dvKind, std::string("fuzz"));
      nav.SetDecodeAhead((choices & 4) == 0);
      Play(nav, calls, count, system);
      break;
    }
  }
  return 0;
}
