// The gateway readers against ovxgw_sim on loopback, serving fields and
// samples that ffmpeg made; every unit is compared with what the simulator
// was given.

#include "platform/registry/registry.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "vrkdatareader/ovx/tests/OvxLinkXml.h"
#include "vrkdatareader/ovx/tests/OvxSimFixture.h"
#include "vrkdatareader/ovx/OvxAudioReader.h"
#include "vrkdatareader/ovx/OvxVideoReader.h"
#include "zok/core/anc/ancillary_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/video_sample.h"
#include "zok/core/params/video_parameters.h"

#include <cstdint>
#include <future>

using qvn::media::MediaFile;

namespace {

using namespace ovxtest;

// Three channels of M-JPEG fields, 704 wide, with an extra VANC entry.
class OvxMjpegClip : public OvxReaders {
 protected:
  // Builds what the simulator serves and what the tests compare with: one folder per channel with
  // four JPEG files, plus the stored entry that names the folders in channel order. The clip
  // itself is declared with three video channels and eight fields, but only fields 0 to 3 have
  // their own bytes in m_fields, so the tests compare no field beyond 3.
  void SetUp() override {
    const char* sources[] = {"testsrc", "smptebars", "rgbtestsrc"};
    std::string stored = "stored { clip_number: 200";
    for (int ch = 0; ch < 3; ++ch) {
      const auto dir = m_dir.MakeDir("ch" + std::to_string(ch));
      // Each file holds one field, not a frame: 288 lines at 50 pictures a second. This is why the
      // reader is later expected to report twice that height, 576. The three sources look
      // different, so a field taken from the wrong channel fails the byte comparison.
      Ffmpeg("-f lavfi -i " + std::string(sources[ch]) + "=size=704x288:rate=50 -frames:v 4 -c:v mjpeg -q:v 5 -f image2 '" +
             dir.string() + "/%03d.jpg'");
      // The files go through ToServerJpeg before FolderFiles reads them into m_fields. In the
      // other order the expected bytes would be those of ffmpeg and not those in the folder when
      // the simulator starts.
      for (const auto& e : std::filesystem::directory_iterator(dir)) ToServerJpeg(e.path());
      m_fields.push_back(FolderFiles(dir));
      stored += " channel_folder: \"" + dir.string() + "\"";
    }
    // The doubled backslashes leave the escapes in the text for the simulator's parser, which
    // turns them into the three bytes 1, 2, 3. This line also closes the stored entry opened
    // before the loop.
    stored += " vanc { buffer: \"\\x01\\x02\\x03\" lineNumber: 14 dataId: 0x61 secondDataId: 0x01 wrappingType: VancWrappingType_vancField1 } }\n";
    Start(ClipText(200, 1, kSd625, 3, 2, 8) + stored);
  }
  std::vector<std::vector<Bytes>> m_fields;  // per channel
};

// The position carries over from step to step here: six reads in turn use up fields 0 and 1 of the
// three channels, the single-channel reads go on with field 2, and the steps back and to the end
// start from there. Reordering the steps changes the expected fields.
TEST_F(OvxMjpegClip, AllChannelsInTurnThenOneChannelBothWays) {
  COvxVideoReader reader(Address(200), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  EXPECT_EQ(reader.GetReaderName(), "Ovx Video Reader");
  ASSERT_TRUE(reader.AllChannels());
  EXPECT_EQ(reader.StartOffset(), 1000);
  uint32_t in = 0, out = 0;
  int32_t vs = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, &vs), 0);
  EXPECT_EQ(in, 1000u);
  EXPECT_EQ(out, 1008u);
  EXPECT_EQ(vs, 3);

  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(reader.GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kMjpeg);
  EXPECT_EQ(info.width, 704u);  // measured: the format word alone says 720
  EXPECT_EQ(info.height, 576u);

  std::vector<uint8_t> buffer(1 << 20);
  // Offset of each channel within a field, in hundredths of a field. A field lasts 0.02 s, so a
  // hundredth is 0.0002 s: for i = 5, channel 2 of field 1, the expected time is 0.02 + 66 *
  // 0.0002 = 0.0332 s.
  const int hundredths[] = {0, 33, 66};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    // The channel changes fastest: i = 4 is channel 1 of field 1, and the field advances only
    // after channel 2 has been read.
    const int ch = i % 3, field = i / 3;
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    double seconds = -1;
    OvxAncillaryTarget anc;
    ASSERT_EQ(reader.ReadNextData(&p, static_cast<uint32_t>(buffer.size()), &size, &seconds, &anc), 0);
    const Bytes& expected = m_fields[static_cast<size_t>(ch)][static_cast<size_t>(field)];
    ASSERT_EQ(size, expected.size());
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), size), 0);
    EXPECT_NEAR(seconds, field * 0.02 + hundredths[ch] * 0.0002, 1e-9);
    ASSERT_EQ(anc.size(), 2u);
    auto tc = anc[0]->GetParameters();
    EXPECT_EQ(tc->GetLineNumber(), field % 2 ? 572 : 9);
    EXPECT_EQ(anc[1]->GetParameters()->GetDataId(), 0x61);
    EXPECT_EQ(anc[1]->GetParameters()->GetLineNumber(), 14);
    ASSERT_EQ(anc[1]->GetData()->GetDataSize(), 3u);
    EXPECT_EQ(anc[1]->GetData()->GetInnerBuffer()[2], 3);
  }
  int64_t tod = 0, user = 0;
  reader.GetRange(&tod, &user);
  EXPECT_NE(tod, 0);

  // One channel: successive fields of channel 0, and back again.
  reader.RemoveFlags(COvxDataReader::kAllChannelsFlag);
  EXPECT_FALSE(reader.AllChannels());
  // Starts at 2 because the turn through the channels ended after field 1 of channel 2. Dropping
  // the flag must neither repeat a field nor skip one.
  for (int field = 2; field < 4; ++field) {
    uint8_t* p = nullptr;  // the reader's own memory
    uint32_t size = 0;
    // A null pointer with capacity 0 asks the reader to lend its memory. The pointer is set by the
    // call, so it has to be null again before the next such read; here it is declared anew in each
    // pass.
    ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
    ASSERT_EQ(Bytes(p, p + size), m_fields[0][static_cast<size_t>(field)]);
  }
  uint8_t* small = buffer.data();
  uint32_t size = 0;
  // Fields 2 and 3 have been read, so the position is 4. The refused read must leave it there,
  // which the next step shows: going back one gives field 3 and not field 4.
  EXPECT_EQ(reader.GetNextData(&small, 100, &size, nullptr), kVrkBufferTooSmall);
  uint8_t* p = nullptr;
  ASSERT_EQ(reader.GetPrevData(&p, 0, &size, nullptr), 0);
  EXPECT_EQ(Bytes(p, p + size), m_fields[0][3]);
  EXPECT_EQ(reader.CurrentField(), 3u);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  // The pointer still holds the memory lent by the previous read and the capacity is 0, yet the
  // answer is the end of data: the end is found before the size of the buffer matters.
  EXPECT_EQ(reader.GetNextData(&p, 0, &size, nullptr), kVrkNoMoreData);
  EXPECT_TRUE(reader.IsEndOfData());
}

// The container decides what a read delivers: with a video sample the field goes into that
// sample's buffer, and the ancillary samples are added to the container in either case.
TEST_F(OvxMjpegClip, SampleInterfaceFillsTheVideoSampleAndAddsVanc) {
  COvxVideoReader reader(Address(200), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  reader.RemoveFlags(COvxDataReader::kAllChannelsFlag);
  auto track = zok::CreateTrack("video", 1, zok::kContentVideo, 1, zok::CreateTrackCreatorIdentifier("test"));
  auto buffer = zok::CreateBuffer();
  // The memory must be allocated beforehand, since the reader fills the buffer it is given. The
  // last step of this test passes a buffer without this call and expects the read to fail.
  buffer->Allocate(1 << 20);
  auto sample = zok::CreateVideoSample(zok::CreateVideoParameters(zok::VCodecFamily_MJPEG),
                                       zok::CreateChannelInfo(track, {0}), buffer, zok::TimeLimits());
  auto container = zok::CreateSampleContainer();
  container->AddSample(sample);
  ASSERT_EQ(reader.GetNextSample(container), 0);
  ASSERT_EQ(buffer->GetDataSize(), m_fields[0][0].size());
  EXPECT_EQ(std::memcmp(buffer->GetInnerBuffer(), m_fields[0][0].data(), buffer->GetDataSize()), 0);
  // Two samples, as in the plain interface: the one whose line follows the field, and the VANC
  // entry from SetUp.
  EXPECT_EQ(container->GetAncillarySampleList(nullptr, nullptr).size(), 2u);

  // Without a video sample only the ancillary data of the field arrive.
  auto ancOnly = zok::CreateSampleContainer();
  ASSERT_EQ(reader.GetNextSample(ancOnly), 0);
  EXPECT_EQ(ancOnly->GetAncillarySampleList(nullptr, nullptr).size(), 2u);
  // The read without a video sample counts as a read of the field as well, so two calls have moved
  // the position from 0 to 2.
  EXPECT_EQ(reader.CurrentField(), 2u);

  // A sample without memory: -1.
  auto empty = zok::CreateSampleContainer();
  empty->AddSample(zok::CreateVideoSample(zok::CreateVideoParameters(zok::VCodecFamily_MJPEG),
                                          zok::CreateChannelInfo(track, {0}), zok::CreateBuffer(), zok::TimeLimits()));
  EXPECT_EQ(reader.GetPrevSample(empty), -1);
}

// Operation 6 is the request for a field. The first read of each case is request 1 and succeeds,
// the second read is request 2 and meets the fault, and its repetition would be request 3.
TEST_F(OvxMjpegClip, GatewayFaultsAreRetriedOnce) {
  struct Case {
    const char* faults;
    int32_t result;
    size_t errors;
  };
  // One failure is made good by the second try; two in a row fail the read. A connection closed in
  // mid-frame fails it with a single fault, because the repetition does not succeed either. An
  // answer 150 ms late is no error and causes no pause.
  const Case cases[] = {
      {"fault { operation: 6 nth: 2 kind: FAIL text: \"busy\" }", 0, 1},
      {"fault { operation: 6 nth: 2 kind: FAIL } fault { operation: 6 nth: 3 kind: FAIL }", -1, 3},
      {"fault { operation: 6 nth: 2 kind: CLOSE_MID_FRAME }", -1, 3},
      {"fault { operation: 6 nth: 2 kind: LATE delay_ms: 150 }", 0, 0},
  };
  // Uses the folder of channel 0 that SetUp has filled, but declares a single video channel, so
  // that successive reads give successive fields of that channel.
  std::string clip = ClipText(200, 1, kSd625, 1, 2, 8) + "stored { clip_number: 200 channel_folder: \"" +
                     (m_dir.Path() / "ch0").string() + "\" }\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faults);
    // SetUp or the previous case has left a simulator running with other settings, and the pauses
    // recorded so far would spoil the count below. Both are cleared before the new start.
    m_gateway.Stop();
    m_pauses.clear();
    Start(clip + c.faults);
    LogCapture log;
    COvxVideoReader reader(Address(200), COvxDataReader::kMediaOvxLink);
    reader.SetTiming(FakeTiming());
    ASSERT_EQ(reader.Initialize(1), 0);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
    // The first read has set the pointer to the reader's memory; left as it is, it would be taken
    // for a caller's buffer of capacity 0.
    p = nullptr;
    EXPECT_EQ(reader.GetNextData(&p, 0, &size, nullptr), c.result);
    if (c.result == 0) {
      EXPECT_EQ(Bytes(p, p + size), m_fields[0][1]);
    }
    EXPECT_EQ(log.Count("OvxGateway error (trying again ...)") + log.Count("REPEATED Ovx-Gateway error"), c.errors);
    // There is one pause per failed request however the repetition ends, so the failing cases also
    // expect exactly one.
    EXPECT_EQ(m_pauses.size(), c.errors == 0 ? 0u : 1u);
    if (!m_pauses.empty()) {
      EXPECT_EQ(m_pauses[0], std::chrono::milliseconds(250));
    }
  }
}

// Eight audio channels, four entries sent: PCM and Dolby E in turn.
TEST_F(OvxReaders, AudioEntriesConvertedOrCopiedThenZeros) {
  // 48000 samples a second over 50 fields give 960 samples per field, and each takes 3 bytes as
  // 24-bit PCM: 2880 bytes per channel and field.
  constexpr size_t kFieldBytes = 960 * 3;  // 25 fps interlaced
  std::vector<Bytes> expected;
  std::string stored = "stored { clip_number: 300";
  for (int ch = 0; ch < 4; ++ch) {
    const std::string base = m_dir.File("a" + std::to_string(ch)).string();
    if (ch % 2 == 0) {
      // Channel 0 gets 300 Hz and channel 2 gets 700 Hz, so exchanged channels are noticed. 0.2 s
      // are 9600 samples, or ten fields.
      const std::string src = "-f lavfi -i sine=frequency=" + std::to_string(300 + 200 * ch) + ":sample_rate=48000 -t 0.2 ";
      // The same tone is written in both byte orders. The simulator serves the big-endian file and
      // the reader must deliver the little-endian one, so the comparison proves the byte swap.
      Ffmpeg(src + "-f s24be '" + base + ".be'");
      Ffmpeg(src + "-f s24le '" + base + ".le'");
      expected.push_back(ToBytes(ReadFile(base + ".le")));
      stored += " audio { file: \"" + base + ".be\" }";
    } else {
      std::string bytes(kFieldBytes * 10, '\0');
      // The pattern repeats after 2048 bytes, which does not divide a field of 2880. Field 1
      // therefore starts 832 bytes into the pattern, and a read from the wrong field does not
      // match. The entry is expected back unchanged, without a byte swap.
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(ch)) >> 3);
      m_dir.WriteFile("a" + std::to_string(ch) + ".dolby", bytes);
      expected.push_back(ToBytes(bytes));
      stored += " audio { file: \"" + base + ".dolby\" codec: AudioCodec_DolbyE }";
    }
  }
  stored += " }\nstored { clip_number: 301";
  for (int ch = 0; ch < 20; ++ch) stored += " audio { file: \"" + m_dir.File("a0.be").string() + "\" }";
  stored += " }\n";
  // Clips claiming the most channels a count can say, one entry sent.
  stored += "stored { clip_number: 302 audio { file: \"" + m_dir.File("a0.be").string() + "\" } }\n";
  stored += "stored { clip_number: 303 audio { file: \"" + m_dir.File("a1.dolby").string() +
            "\" codec: AudioCodec_DolbyE } }\n";
  // The fifth argument is the number of audio channels the clip claims: 8 for clip 300 with four
  // entries stored, -1 for unknown, and INT32_MAX for the two clips with one entry. The claim and
  // the entries differ on purpose.
  Start(ClipText(300, 1, kSd625, 1, 8, 8) + ClipText(301, 1, kSd625, 1, -1, 8) +
        ClipText(302, 1, kSd625, 1, INT32_MAX, 8) + ClipText(303, 1, kSd625, 1, INT32_MAX, 8) + stored);

  COvxAudioReader reader(Address(300), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  EXPECT_EQ(reader.GetReaderName(), "Ovx Audio Reader");
  int32_t channels[16] = {};
  // The count comes from the clip and not from the four entries sent. The array gets a 1 for each
  // channel present and stays 0 behind them.
  EXPECT_EQ(reader.GetAudioChannels(channels, 16), 8);
  EXPECT_EQ(channels[7], 1);
  EXPECT_EQ(channels[8], 0);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(reader.GetAudioFormats(formats), 8);
  EXPECT_EQ(formats[0].sampleRate, 48000);
  EXPECT_EQ(formats[0].formatCode, 0);

  // Filled with 0xEE so that the zeros expected for the unsent channels can only come from the
  // reader.
  std::vector<uint8_t> buffer(8 * kFieldBytes, 0xEE);
  for (size_t field = 0; field < 3; ++field) {
    SCOPED_TRACE(field);
    uint8_t* p = buffer.data();
    uint32_t size = 0;
    double seconds = -1;
    ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, &seconds), 0);
    // The size covers just the four entries sent, 11520 bytes, although the reader also clears the
    // other 11520 bytes up to the eighth channel.
    EXPECT_EQ(size, 4 * kFieldBytes);
    EXPECT_DOUBLE_EQ(seconds, 0.02 * static_cast<double>(field));
    for (size_t ch = 0; ch < 4; ++ch) {
      EXPECT_EQ(std::memcmp(buffer.data() + ch * kFieldBytes, expected[ch].data() + field * kFieldBytes, kFieldBytes), 0)
          << "channel " << ch;
    }
    EXPECT_EQ(Bytes(buffer.begin() + 4 * kFieldBytes, buffer.end()), Bytes(4 * kFieldBytes, 0));
  }
  uint8_t* p = buffer.data();
  uint32_t size = 0;
  // 10000 bytes hold three channels of a field (8640) but not the four that are sent (11520).
  EXPECT_EQ(reader.GetNextData(&p, 10000, &size, nullptr), kVrkBufferTooSmall);
  uint8_t* none = nullptr;
  // Here a null pointer that comes with a capacity is an error of its own, unlike the null pointer
  // with capacity 0 that the video reads use to borrow memory.
  EXPECT_EQ(reader.GetNextData(&none, 10000, &size, nullptr), kVrkNoBuffer);

  // A clip without a channel count: sixteen of the twenty entries.
  LogCapture log;
  COvxAudioReader unknown(Address(301), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(unknown.Initialize(1), 0);
  EXPECT_EQ(unknown.GetAudioChannels(nullptr, 0), 16);
  // Room for all twenty entries, so that the limit of sixteen cannot come from the capacity. 16 *
  // 2880 = 46080 bytes are expected out of 57600.
  std::vector<uint8_t> big(20 * kFieldBytes);
  p = big.data();
  ASSERT_EQ(unknown.GetNextData(&p, static_cast<uint32_t>(big.size()), &size, nullptr), 0);
  EXPECT_EQ(size, 16 * kFieldBytes);
  EXPECT_EQ(std::memcmp(big.data() + 15 * kFieldBytes, expected[0].data(), kFieldBytes), 0);
  EXPECT_EQ(log.Count("_nbAudioChannels not initialized"), 1u);

  // The channels not sent are zeros up to the capacity (none after an entry
  // copied as it came), and the read ends there, whatever the count says.
  for (const int clip : {302, 303}) {
    SCOPED_TRACE(clip);
    COvxAudioReader many(Address(clip), COvxDataReader::kMediaOvxLink);
    ASSERT_EQ(many.Initialize(1), 0);
    EXPECT_EQ(many.GetAudioChannels(nullptr, 0), 16);
    // Restores the marker bytes, since the previous reads and the previous clip have overwritten
    // them.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    p = buffer.data();
    ASSERT_EQ(many.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &size, nullptr), 0);
    EXPECT_EQ(size, kFieldBytes);
    const Bytes& first = expected[clip == 302 ? 0 : 1];
    EXPECT_EQ(std::memcmp(buffer.data(), first.data(), kFieldBytes), 0);
    // The rest is 7 * 2880 bytes. For the PCM clip it is cleared; behind the Dolby E entry the
    // marker must survive.
    EXPECT_EQ(Bytes(buffer.begin() + kFieldBytes, buffer.end()), Bytes(7 * kFieldBytes, clip == 302 ? 0 : 0xEE));
  }
}

TEST_F(OvxReaders, GrowingClipFollowedAndModeTwoToOneRefused) {
  const auto outFile = m_dir.WriteFile("out.txt", "4");
  Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=50 -frames:v 2 -c:v mjpeg -f image2 '" + m_dir.MakeDir("g").string() + "/%03d.jpg'");
  // With growth_step 0 the end moves only when the test rewrites the out file. The three growing
  // modes are handed out one per clip description: 2 at the opening, 1 at the first refresh and 0
  // at the second.
  Start(ClipText(400, 1, kSd625, 1, 2, 4, 2, 100) + "growth_step: 0\nstored { clip_number: 400 channel_folder: \"" +
        (m_dir.Path() / "g").string() + "\" out_file: \"" + outFile.string() + "\" growing_modes: 2 growing_modes: 1 growing_modes: 0 }\n");
  LogCapture log;
  COvxVideoReader reader(Address(400), COvxDataReader::kMediaOvxLink);
  reader.SetTiming(FakeTiming());
  ASSERT_EQ(reader.Initialize(1), 0);
  EXPECT_EQ(reader.GrowingMode(), 2);

  uint32_t in = 0, out = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(Requests(11), 1u);  // limits at most once a second
  // The reader's clock is the one the test controls, so a second passes without waiting. The two
  // calls before it shared one request for the limits; this step makes the third call ask again.
  m_now += std::chrono::milliseconds(1000);
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(Requests(11), 2u);
  EXPECT_EQ(out, 1004u);

  // With a buffer of its own the test can pass the same pointer to each read without resetting it.
  std::vector<uint8_t> buffer(1 << 20);
  uint8_t* p = buffer.data();
  const auto cap = static_cast<uint32_t>(buffer.size());
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) ASSERT_EQ(reader.GetNextData(&p, cap, &size, nullptr), 0);
  // At the end of a growing clip the description is asked for once more:
  // it reports mode 1, which may not follow mode 2.
  EXPECT_EQ(reader.GetNextData(&p, cap, &size, nullptr), kVrkNoMoreData);
  EXPECT_EQ(reader.GrowingMode(), 2);
  EXPECT_EQ(log.Count("IGNORING Growing Mode change from 2 to 1"), 1u);

  m_dir.WriteFile("out.txt", "6");
  // The position is at the old end 4, so this read refreshes the description. It now reports mode
  // 0, which is accepted after 2, and the end 6, so fields 4 and 5 can still be read.
  ASSERT_EQ(reader.GetNextData(&p, cap, &size, nullptr), 0);
  EXPECT_EQ(reader.GrowingMode(), 0);
  EXPECT_EQ(reader.EndField(), 6u);
  ASSERT_EQ(reader.GetNextData(&p, cap, &size, nullptr), 0);
  // Taken just before the read at the final end: mode 0 means that the clip has stopped growing,
  // and asking again would be a wasted request.
  const size_t descriptions = Requests(3);
  EXPECT_EQ(reader.GetNextData(&p, cap, &size, nullptr), kVrkNoMoreData);
  EXPECT_EQ(Requests(3), descriptions);  // finished: no more refreshes
}

TEST(OvxTrainPosition, InMovesHalfWayAtMost15000FieldsAndEven) {
  struct Case {
    uint32_t in, out, expected;
  };
  // The step is half the distance, capped at 15000, and an odd result goes up by one. 1000 to
  // 61000: half is 30000, capped, giving 16000. 1001 to 1004: half of 3 is 1, giving 1002. 5 to 5:
  // no step, but 5 is odd and becomes 6, past the out point.
  const Case cases[] = {{1000, 1100, 1050}, {1000, 61000, 16000}, {1001, 1004, 1002}, {5, 5, 6}};
  for (const Case& c : cases) {
    uint32_t in = c.in;
    COvxDataReader::AdvanceTrainIn(in, c.out);
    EXPECT_EQ(in, c.expected) << c.in << " " << c.out;
  }
}

TEST(OvxFieldStep, StepTwoRoundsOddLimitsUp) {
  // The reader is never initialized, so no gateway is needed: limits, step and position are plain
  // arithmetic on its own state.
  COvxDataReader reader("Ovx:\\\\127.0.0.1\\1\\1\\A", COvxDataReader::kMediaOvxLink);
  reader.SetLimits(101, 201, 0);
  reader.SetFieldStep(2);
  EXPECT_EQ(reader.StartField(), 102u);
  EXPECT_EQ(reader.EndField(), 202u);
  EXPECT_EQ(reader.CurrentField(), 102u);
  int32_t applied = 0;
  // With a step of 2 the offset is cut to an even number: 5 becomes 4, which is reported back, and
  // the position goes from 102 to 106.
  ASSERT_EQ(reader.GoToFieldOffset(5, &applied), 0);
  EXPECT_EQ(applied, 4);
  EXPECT_EQ(reader.CurrentField(), 106u);
  // Even counted from the start, 102 + 101 = 203 lies beyond the end at 202.
  EXPECT_EQ(reader.GoToFieldOffset(101, &applied), kVrkNoMoreData);
  EXPECT_EQ(reader.GetData(nullptr, 0, nullptr, nullptr, nullptr), -1);
}

// Clip number 0: the reader follows the recording, ten seconds before its end.
TEST_F(OvxReaders, TrainClipStartsTenSecondsBeforeTheEnd) {
  Start(ClipText(0, 1, kSd625, 1, 2, 40000));
  COvxVideoReader reader(Address(0), COvxDataReader::kMediaOvxLink);
  ASSERT_EQ(reader.Initialize(1), 0);
  // The start follows the rule tested for AdvanceTrainIn: half of 40000 is 20000, capped at 15000.
  // Ten seconds are 500 fields, so reading begins at 39500.
  EXPECT_EQ(reader.StartField(), 15000u);
  EXPECT_EQ(reader.CurrentField(), 40000u - 500u);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  double seconds = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, &seconds), 0);
  ASSERT_GE(size, 4u);
  // No files are stored for this clip, so the field begins with its own number as four bytes,
  // lowest first.
  EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24, 39500);  // the simulator's field number
  // Time counts from the moved start and not from field 0: (39500 - 15000) / 50 = 490 s.
  EXPECT_DOUBLE_EQ(seconds, 24500 / 50.0);
}

TEST_F(OvxReaders, LinkFiles) {
  Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=50 -frames:v 2 -c:v mjpeg -f image2 '" + m_dir.MakeDir("l").string() + "/%03d.jpg'");
  const auto fields = FolderFiles(m_dir.Path() / "l");
  Start(ClipText(500, 1, kSd625, 1, 2, 10) + "stored { clip_number: 500 channel_folder: \"" + (m_dir.Path() / "l").string() + "\" }\n");
  const std::string gateway = "127.0.0.1:" + std::to_string(m_gateway.Port());
  const std::string complete =
      "<UmID>UMID500</UmID><OvxNumber>1</OvxNumber><ClipNumber>500</ClipNumber><CameraId>A</CameraId>"
      "<InTC>1000</InTC><OutTC>1010</OutTC><ShortInTC>1000</ShortInTC><ShortOutTC>1010</ShortOutTC>"
      "<OffsetTC>1000</OffsetTC><NbVideoChannels>1</NbVideoChannels><NbAudioChannels>2</NbAudioChannels>"
      "<VideoCodec>1</VideoCodec><VideoFormat>" + std::to_string((1u << 28) | (3u << 24) | (2u << 16)) +
      "</VideoFormat><AudioCodec>10000</AudioCodec><Custom keep=\"1\">x</Custom>";

  // Complete: opens without a clip description.
  const auto path = m_dir.WriteFile("clip.ovxlnk", LinkXml("<IPAddress>" + gateway + "</IPAddress>" + complete + "<GrowingMode>0</GrowingMode>"));
  {
    COvxVideoReader reader(path.string(), COvxDataReader::kMediaOvxXmlLink);
    ASSERT_EQ(reader.Initialize(1), 0);
    // Operation 3 is the request for the clip description. The file already holds all that it
    // would tell, so the gateway is first needed for the field itself.
    EXPECT_EQ(Requests(3), 0u);
    EXPECT_EQ(reader.Camera(), 'A');
    // Fields are counted from the offset: OutTC 1010 less OffsetTC 1000 is 10.
    EXPECT_EQ(reader.EndField(), 10u);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
    EXPECT_EQ(Bytes(p, p + size), fields[0]);
  }

  // No address: the registry names the gateway.
  {
    qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    ASSERT_TRUE(key);
    // The value has the same host:port form as the address in a link file, and the reader must
    // take both parts from it.
    ASSERT_TRUE(key->SetString("Ovx Gateway IP", gateway));
    const auto noHost = m_dir.WriteFile("reg.ovxlnk", LinkXml(complete + "<GrowingMode>0</GrowingMode>"));
    COvxVideoReader reader(noHost.string(), COvxDataReader::kMediaOvxXmlLink);
    ASSERT_EQ(reader.Initialize(1), 0);
    EXPECT_EQ(reader.GatewayHost(), "127.0.0.1");
    EXPECT_EQ(reader.GatewayPort(), m_gateway.Port());
  }

  // Incomplete: described by the gateway and rewritten, unknown elements kept.
  const auto partial = m_dir.WriteFile(
      "part.ovxlnk", LinkXml("<IPAddress>" + gateway + "</IPAddress><OvxNumber>1</OvxNumber><ClipNumber>500</ClipNumber>"
                             "<CameraId>A</CameraId><Custom keep=\"1\">x</Custom>"));
  {
    // Compared as a difference, because the simulator keeps counting across the readers of this
    // test.
    const size_t before = Requests(3);
    COvxVideoReader reader(partial.string(), COvxDataReader::kMediaOvxXmlLink);
    ASSERT_EQ(reader.Initialize(1), 0);
    EXPECT_EQ(Requests(3), before + 1);
    const std::string text = ReadFile(partial);
    // None of the first three elements was in the file, so finding them proves that the gateway's
    // description was written back. Custom means nothing to the reader and has to survive the
    // rewriting with its attribute.
    EXPECT_NE(text.find("<UmID>UMID500</UmID>"), std::string::npos) << text;
    EXPECT_NE(text.find("<OutTC>1010</OutTC>"), std::string::npos) << text;
    EXPECT_NE(text.find("<VarID32>VAR-500</VarID32>"), std::string::npos) << text;
    EXPECT_NE(text.find("<Custom keep=\"1\">x</Custom>"), std::string::npos) << text;
  }

  // Refused: growing mode 1, and a clip named neither way.
  const std::string refused[] = {
      LinkXml("<IPAddress>" + gateway + "</IPAddress>" + complete + "<GrowingMode>1</GrowingMode>"),
      LinkXml("<IPAddress>" + gateway + "</IPAddress><ClipNumber>500</ClipNumber><CameraId>A</CameraId>"),
  };
  // The first text is complete but for its growing mode. The second has neither a UmID nor an
  // OvxNumber, so its clip number and camera do not identify a clip.
  for (const auto& xml : refused) {
    LogCapture log;
    const auto bad = m_dir.WriteFile("bad.ovxlnk", xml);
    COvxVideoReader reader(bad.string(), COvxDataReader::kMediaOvxXmlLink);
    EXPECT_EQ(reader.Initialize(1), -1) << xml;
    EXPECT_EQ(log.Count("parsing failed"), 1u);
  }
}

TEST_F(OvxReaders, NoPasswordInAnyLogLine) {
  Start(ClipText(100, 1, kSd625, 1, 2, 10));
  // Captures from before the first reader until after the last check, and the blocks below end
  // before the log is searched, so lines written while readers close are covered too.
  LogCapture log;
  {
    // Here the login is part of the link path itself, which is the text most likely to be quoted
    // in a message.
    COvxVideoReader reader(Address(100, "OvxNum=1;OvxFtp=ann:s3cret-pw@127.0.0.1,127.0.0.2"), COvxDataReader::kMediaOvxLink);
    ASSERT_EQ(reader.Initialize(1), 0);
    uint8_t* p = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
  }
  {
    // A link file whose server login travels to the gateway; it is rewritten.
    const auto link = m_dir.WriteFile(
        "pw.ovxlnk", "<?xml version=\"1.0\"?>\n<OvxLink><IPAddress>127.0.0.1:" + std::to_string(m_gateway.Port()) +
                         "</IPAddress><OvxNumber>1</OvxNumber><ClipNumber>100</ClipNumber><CameraId>A</CameraId>"
                         "<OvxGbe login=\"ann\" password=\"s3cret-pw\"><Interface>127.0.0.1</Interface></OvxGbe></OvxLink>\n");
    COvxVideoReader reader(link.string(), COvxDataReader::kMediaOvxXmlLink);
    ASSERT_EQ(reader.Initialize(1), 0);
    EXPECT_NE(ReadFile(link).find("s3cret-pw"), std::string::npos);  // kept for the gateway
  }
  // A path that cannot be parsed: the error has to be logged without repeating the login it
  // contains.
  COvxVideoReader invalid("Ovx:\\\\OvxFtp=ann:s3cret-pw@1.2.3.4", COvxDataReader::kMediaOvxLink);
  EXPECT_EQ(invalid.Initialize(1), -1);
  EXPECT_EQ(log.Count("Invalid Ovx Link path"), 1u);
  // Searches for the beginning of the password only, so that a shortened copy is found as well.
  EXPECT_EQ(log.All().find("s3cret"), std::string::npos) << log.All();
  // Unreachable gateway: -3 and no client.
  const qvn::testpeers::ClosedLoopbackPort closed;
  COvxVideoReader nowhere("Ovx:\\\\127.0.0.1:" + std::to_string(closed.Port()) + "\\1\\100\\A",
                          COvxDataReader::kMediaOvxLink);
  EXPECT_EQ(nowhere.Initialize(1), -3);
  EXPECT_FALSE(nowhere.IsOpen());
}

// A gateway that takes a request and never answers: the reader's request
// fails after its time-out instead of holding the reader. Should the time-out
// not apply, the simulator is killed after a bound far above it so that the
// test fails instead of hanging.
class SilentGateway : public OvxReaders {
 protected:
  template <class F>
  auto Bounded(F call) {
    // The policy is given explicitly: a deferred call would not start until get(), and wait_for
    // would return at once without the call having run.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // A non-fatal failure, because the function must go on to kill the simulator. Without that,
      // get() below would wait as long as the call does.
      ADD_FAILURE() << "the reader still waits for the silent gateway";
      m_gateway.Kill();
    }
    return result.get();
  }
};

TEST_F(SilentGateway, TheFactoryGivesItsTimeOutAndTheOpeningFails) {
  Start(ClipText(100, 1, kSd625, 1, 2, 10) + "fault { operation: 3 kind: SILENT }");
  LogCapture log;
  VrkDataReader::MediaInfo info;
  info.path = Address(100);
  info.mediaFileType = qvn::media::MediaFile::kOvxLink;
  info.gatewayTimeoutMs = 300;
  // Capturing info by reference is possible because Bounded returns only after the call has
  // finished.
  const auto reader = Bounded([&info] { return VrkDataReader::CreateOvxGwDataReader(info, 1, ""); });
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(info.errorCode, 3);
  EXPECT_EQ(log.Count("GetClipInfo exception: Timeout"), 1u) << log.All();
  // A description that timed out is not asked for again, so the opening fails after one time-out.
  EXPECT_EQ(Requests(3), 1u);
}

TEST_F(SilentGateway, AFieldRequestFailsAfterTheTimeOut) {
  // Only the second field request stays unanswered. The read is still expected to fail, so a
  // time-out is not made good by another try.
  Start(ClipText(100, 1, kSd625, 1, 2, 10) + "fault { operation: 6 nth: 2 kind: SILENT }");
  COvxVideoReader reader(Address(100), COvxDataReader::kMediaOvxLink);
  EXPECT_EQ(reader.GatewayTimeout(), 300000u);  // bounded even without a setting
  // 300 ms instead of the default of 300000 ms, five minutes, which would outlast the bound of 30
  // s in Bounded.
  reader.SetGatewayTimeout(300);
  reader.SetTiming(FakeTiming());
  ASSERT_EQ(reader.Initialize(1), 0);
  uint8_t* p = nullptr;
  uint32_t size = 0;
  ASSERT_EQ(reader.GetNextData(&p, 0, &size, nullptr), 0);
  EXPECT_EQ(Bounded([&] {
              p = nullptr;
              return reader.GetNextData(&p, 0, &size, nullptr);
            }),
            -1);
}

}  // namespace
