// An OP1a file whose edit units carry SMPTE 436M data elements: with the
// server's private data asked for, each frame's element becomes the
// ancillary samples the 436M demultiplexer makes of it, stamped like the
// frame's video.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "formathandlers/handlers/tests/HandlerFixtures.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "zok/core/anc/ancillary_parameters.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/anc/smpte436m.h"

using qvn::media::MediaFile;

namespace mxf_436m_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The first twelve bytes of a picture element's key. The byte after them tells the kind of item,
// 0x18 for the picture, and is compared separately; the remaining bytes may vary.
const uint8_t kPicture[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
// Starts with the same twelve bytes as kPicture but has 0x17 next, which marks a data item.
const uint8_t kDataKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01, 0x17, 0x01, 0x02, 0x01};

// The 436M element of frame N: one caption packet whose payload names N.
Bytes Element(int n, size_t room) {
  // Byte 4 of the payload carries the frame number, so a packet delivered with the wrong frame is
  // noticed. It is one byte wide, enough for the few frames used here.
  auto s = zok::CreateEmptyCC_708_334M();
  const uint8_t payload[9] = {0x96, 0x69, 0x09, 0x4F, static_cast<uint8_t>(n), 0x11, 0x22, 0x33, 0x44};
  s->SetPayload(payload, sizeof payload);
  const auto b = zok::MuxAncillarySamplesTo436m({s});
  Bytes e(b->GetInnerBuffer(), b->GetInnerBuffer() + b->GetDataSize());
  EXPECT_LE(e.size(), room);
  // Zeros fill the element up to the room given, so it can take the place of a fill item without
  // changing any length.
  e.resize(room, 0);
  return e;
}

// Reads the length that follows the 16-byte key at P and sets HEADER to the size of key and length
// together. A first byte below 0x80 is the length itself and the header is 17. Otherwise its low
// seven bits count the big-endian bytes that follow: 83 00 10 00 gives 4096 and a header of 20. P
// must leave room for all of them in F.
size_t BerAt(const Bytes& f, size_t p, size_t& header) {
  size_t len = f[p + 16];
  header = 17;
  if (len & 0x80) {
    const size_t n = len & 0x7F;
    len = 0;
    for (size_t i = 0; i < n; ++i) len = (len << 8) | f[p + 17 + i];
    header += n;
  }
  return len;
}

TEST(Mxf436m, DataElementsBecomeTheFramesAncillarySamples) {
  qvn::testsupport::TempDir dir;
  Bytes file = handlertest::FfmpegBytes(dir, "-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 "
                                             "-map 0 -map 1 -c:v dvvideo -pix_fmt yuv422p -c:a pcm_s24le -f mxf");
  size_t units = 0, e = 0, start = 0;
  {
    // The probe supplies the layout of the untouched file. Its scope ends before the bytes are
    // patched.
    CFormatMXFHandler probe(MediaFile::kMxfOp1aDvcPro, 3);
    ASSERT_EQ(probe.OpenSrc(new CMemoryFileReader(file, "probe.mxf")), 0);
    e = probe.EditUnitByteCount();
    start = probe.EssenceStart();
    // Rounds down, so a tail shorter than one edit unit is not counted. The later check for one
    // element per unit would fail if the tail were counted as a unit.
    units = (file.size() - start) / e;
  }
  // The fill behind each picture becomes a data element.
  std::vector<Bytes> elements;
  // Walks the items of each edit unit by key and length until the picture is found, then works on
  // the item right behind it.
  for (size_t u = 0; u < units; ++u) {
    size_t p = start + u * e, header = 0;
    bool done = false;
    while (p + 17 < start + (u + 1) * e && !done) {
      const size_t len = BerAt(file, p, header);
      const bool picture = std::memcmp(file.data() + p, kPicture, 12) == 0 && file[p + 12] == 0x18;
      p += header + len;
      if (!picture) continue;
      // This overwrites header with the size of the fill item's own key and length, which the copy
      // below needs to find the value.
      const size_t fillLen = BerAt(file, p, header);
      ASSERT_TRUE(file[p + 11] == 0x10 && file[p + 12] == 0x01) << "a fill item follows the picture";
      // Only the key changes. The length field stays as it is and the new value has the same size,
      // so every edit unit keeps its size and the following ones stay where the handler computes
      // them.
      std::memcpy(file.data() + p, kDataKey, 16);
      const Bytes el = Element(static_cast<int>(u), fillLen);
      std::memcpy(file.data() + p + header, el.data(), el.size());
      elements.push_back(el);
      done = true;
    }
  }
  ASSERT_EQ(elements.size(), units);
  ASSERT_GE(units, 4u);

  CFormatMXFHandler h(MediaFile::kMxfOp1aDvcPro, 3);
  ASSERT_EQ(h.OpenSrc(new CMemoryFileReader(file, "anc.mxf")), 0);
  VrkMXFInfoEx info;
  ASSERT_EQ(h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr), 0);
  for (size_t u = 0; u < units; ++u) {
    // Time codes here count fields, two for each frame, so unit 3 is asked for as 6.
    const CTimeCode tc(static_cast<unsigned>(2 * u), VrkTbx::VS_PAL);
    const auto c = h.ReadNextSamples(info, tc);
    // The demultiplexer is given the whole element with its zero padding; exactly one sample shows
    // that the padding adds none.
    const auto expected = zok::Demux436m(elements[u].data(), static_cast<uint32_t>(elements[u].size()));
    ASSERT_EQ(expected.size(), 1u);
    const auto anc = c->GetAncillarySampleList(nullptr, nullptr);
    ASSERT_EQ(anc.size(), expected.size()) << "unit " << u;
    const auto video = c->GetVideoSampleList(nullptr, nullptr);
    ASSERT_EQ(video.size(), 1u);
    for (size_t i = 0; i < anc.size(); ++i) {
      const auto& got = anc[i];
      ASSERT_EQ(got->GetData()->GetDataSize(), expected[i]->GetData()->GetDataSize());
      EXPECT_EQ(std::memcmp(got->GetData()->GetInnerBuffer(), expected[i]->GetData()->GetInnerBuffer(),
                            got->GetData()->GetDataSize()), 0);
      EXPECT_EQ(got->GetData()->GetInnerBuffer()[4], static_cast<uint8_t>(u)) << "frame's own packet";
      EXPECT_EQ(got->GetParameters()->GetLineNumber(), expected[i]->GetParameters()->GetLineNumber());
      // The caption must start together with its own frame's picture.
      EXPECT_EQ(got->GetTimeLimits().start, video[0]->GetTimeLimits().start);
    }
  }

  // Without the private data, the elements are passed over.
  CFormatMXFHandler plain(MediaFile::kMxfOp1aDvcPro, 1);
  ASSERT_EQ(plain.OpenSrc(new CMemoryFileReader(file, "anc.mxf")), 0);
  VrkMXFInfoEx plainInfo;
  ASSERT_EQ(plain.InitVrkDataEx(&plainInfo, nullptr, 0, 0, nullptr), 0);
  const auto c = plain.ReadNextSamples(plainInfo, CTimeCode(0, VrkTbx::VS_PAL));
  EXPECT_TRUE(c->GetAncillarySampleList(nullptr, nullptr).empty());
  // Leaving out the ancillary data must not cost the frame its picture.
  EXPECT_EQ(c->GetVideoSampleList(nullptr, nullptr).size(), 1u);
}

}  // namespace

}  // namespace mxf_436m_test
