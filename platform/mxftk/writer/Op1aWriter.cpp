/*
 * Writes one MXF OP1a file from packets that a program delivers stream by stream. SetMaterial
 * reads the stream table from the task and gives each stream its key, Flush opens the writer for
 * packets, and WaitingStream names the stream whose turn it is. TakePacket converts and buffers
 * each packet, and CompleteUnit writes a buffered edit unit, preceded by the header on the first
 * unit and by an index partition when one is due. The position, partition list and unit table
 * gathered on the way feed Close, which adds the footer and random index pack and then rewrites
 * the header. Bytes leave through a Sink, either a file or the program's own task.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <random>

#include "platform/fdio/fd_io.h"
#include "platform/mxftk/writer/Klv.h"
#include "platform/mxftk/writer/MxfWriter.h"

namespace qvn::platform::mxftk {

namespace {

using klv::Bytes;
using klv::LocalSet;
using klv::UL;
using klv::Umid;
using namespace klv;

// The thread id matters only on a thread's first call, when klv::NewUid sets up its thread_local
// generator. Later calls on that thread just draw the next numbers.
UL NewUid() { return klv::NewUid(CurrentThreadId()); }
Umid NewUmid() { return klv::NewUmid(CurrentThreadId()); }

// ---- labels --------------------------------------------------------------

constexpr uint8_t kHeader = 0x02, kBody = 0x03, kFooter = 0x04;
// Body partitions are written as kOpenIncomplete and stay so, since Close goes back to the header
// alone. The footer is written as kClosedComplete at once.
constexpr uint8_t kOpenIncomplete = 0x01, kClosedComplete = 0x04;

// Container of the multiple descriptor when each stream has a container of its own. In D-10 mode
// the picture's container label takes its place, because picture and sound share one mapping
// there.
constexpr UL kMultipleWrappings = Container(0x03, 0x7F, 0x01, 0x00);
constexpr UL kAes3FrameWrapped = Container(0x01, 0x06, 0x03, 0x00);
constexpr UL kAncFrameWrapped = Container(0x09, 0x0E, 0x00, 0x00);
constexpr UL kMpegFrameWrapped = Container(0x02, 0x04, 0x60, 0x01);
constexpr UL kVc3FrameWrapped = Container(0x0A, 0x11, 0x01, 0x00);
constexpr UL kAvcFrameWrapped = Container(0x0A, 0x10, 0x60, 0x01);
// MPEG elementary stream of audio (stream id 0xC0), frame-wrapped: the
// container of encoded audio units.
constexpr UL kEncodedAudioFrameWrapped = Container(0x02, 0x04, 0x40, 0x01);

// The static local tags of the header metadata, in primer order.
constexpr uint16_t kPrimerTags[] = {
    0x3C0A, 0x3B02, 0x3B05, 0x3B06, 0x3B03, 0x3B09, 0x3B0A, 0x3B0B, 0x3C09, 0x3C01, 0x3C02, 0x3C04,
    0x3C05, 0x3C06, 0x3C08, 0x1901, 0x1902, 0x2701, 0x3F06, 0x3F07, 0x4401, 0x4402, 0x4405, 0x4404,
    0x4403, 0x4701, 0x4801, 0x4804, 0x4802, 0x4B01, 0x4B02, 0x4803, 0x0201, 0x0202, 0x1001, 0x1201,
    0x1101, 0x1102, 0x1502, 0x1501, 0x1503, 0x3006, 0x3001, 0x3002, 0x3004, 0x3F01, 0x320C, 0x3203,
    0x3202, 0x320E, 0x320D, 0x3201, 0x3301, 0x3302, 0x3308, 0x3D03, 0x3D02, 0x3D07, 0x3D01, 0x3D0A,
    0x3D09, 0x3F0B, 0x3F0C, 0x3F0D, 0x3F05, 0x3F08, 0x3F0E, 0x3F0A,
};
// WritePrimer is given this fixed list, not the tags actually used. A new static tag in
// HeaderMetadata therefore has to be added to the list as well, or readers find a local tag that
// the primer does not explain.
static_assert(KnowsAll(kPrimerTags));
// Dynamic tags of the MPEG-2 picture descriptor.
constexpr TagLabel kMpegTags[] = {
    {0x8001, kMpegBitRate}, {0x8002, kMpegProfileAndLevel}, {0x8003, kMpegClosedGop}, {0x8004, kMpegMaxGop}};

// ---- small values --------------------------------------------------------

std::atomic<uint64_t> g_nextOwner{0x4D58460000000001ull};

// Widens each char to one UTF-16 unit without decoding, which suits ASCII messages. It only logs:
// it sets no failure state, so the caller still has to return its own failure value.
void Fail(uint64_t owner, const std::string& text) { PostToolkitError(owner, std::u16string(text.begin(), text.end())); }


// ---- value interfaces ----------------------------------------------------

class Rational final : public IMxfRational {
 public:
  Rational(int32_t n, int32_t d) : m_n(n), m_d(d) {}
  int32_t Numerator() const override { return m_n; }
  int32_t Denominator() const override { return m_d; }
  // The cast comes before the division, so 30000/1001 gives about 29.97 and not the integer 29.
  // The constructor checks nothing; NewRationalInterface is what refuses a zero or negative
  // denominator.
  double Value() const override { return static_cast<double>(m_n) / m_d; }

 private:
  int32_t m_n, m_d;
};

// Plain storage for the audio parameters a task reports. The setters do not adjust one another, so
// a caller who changes the bits must change the block align too: SetMaterial refuses PCM whose
// block align is not bits / 8, that is, the bytes of one sample of one channel.
class Aes3Descriptor final : public IMxfAes3AudioEssenceDescriptor {
 public:
  void SetSampleRate(int32_t n, int32_t d) override {
    m_rateN = n;
    m_rateD = d;
  }
  void SetLocked(uint32_t v) override { m_locked = v; }
  void SetQuantizationBits(uint32_t b) override { m_bits = b; }
  void SetBlockAlign(uint32_t b) override { m_align = b; }
  void SetAverageBytesPerSecond(uint32_t b) override { m_avg = b; }
  void SetChannelCount(uint32_t c) override { m_channels = c; }
  uint32_t QuantizationBits() const override { return m_bits; }
  uint32_t BlockAlign() const override { return m_align; }
  uint32_t ChannelCount() const override { return m_channels; }
  int32_t SampleRateNumerator() const override { return m_rateN; }
  int32_t SampleRateDenominator() const override { return m_rateD; }
  uint32_t AverageBytesPerSecond() const override { return m_avg; }
  uint32_t Locked() const { return m_locked; }

 private:
  int32_t m_rateN = 48000, m_rateD = 1;
  // The defaults agree with one another: 24-bit mono takes 3 bytes a sample, and 3 * 48000 =
  // 144000 bytes per second.
  uint32_t m_locked = 0, m_bits = 24, m_align = 3, m_avg = 144000, m_channels = 1;
};

class AncDescriptor final : public IMxfAncDataEssenceDescriptor {};

// Holds a frame count and not hours, minutes and seconds. Dropped labels are already taken out by
// TimecodeFrames, so the count can go into the header as it is.
class Timecode final : public IMxfTimecode {
 public:
  Timecode(int64_t frames, uint16_t rate, bool drop) : m_frames(frames), m_rate(rate), m_drop(drop) {}
  int64_t FrameCount() const override { return m_frames; }
  uint16_t RoundedRate() const override { return m_rate; }
  bool DropFrame() const override { return m_drop; }

 private:
  int64_t m_frames;
  uint16_t m_rate;
  bool m_drop;
};

class TimecodeComponent final : public IMxfTimecodeComponent {
 public:
  // Copies the three values out of the interface, so the caller may release its timecode once the
  // component is made.
  TimecodeComponent(const IMxfTimecode& tc, int64_t duration)
      : m_tc(tc.FrameCount(), tc.RoundedRate(), tc.DropFrame()), m_duration(duration) {}
  const IMxfTimecode& Timecode() const override { return m_tc; }
  int64_t Duration() const override { return m_duration; }

 private:
  // The word "class" is needed because the method Timecode() hides the type of the same name
  // inside this class.
  class Timecode m_tc;
  int64_t m_duration;
};

// Gathers what the header needs of a timecode track. AddTimecode copies the whole object into a
// package, so a name or component set afterwards does not reach the file.
class TimecodeTrack final : public IMxfTimecodeTrack {
 public:
  explicit TimecodeTrack(const IMxfRational& rate) : m_rateN(rate.Numerator()), m_rateD(rate.Denominator()) {}
  void SetName(const std::u16string& name) override { m_name = name; }
  bool SetComponent(const IMxfTimecodeComponent* c) override {
    if (!c) return false;
    m_start = c->Timecode().FrameCount();
    m_base = c->Timecode().RoundedRate();
    m_drop = c->Timecode().DropFrame();
    m_duration = c->Duration();
    // AddTimecode tests this flag, because the default start of 0 could not be told from a real
    // timecode of 00:00:00:00.
    m_hasComponent = true;
    return true;
  }
  std::u16string m_name;
  int32_t m_rateN, m_rateD;
  int64_t m_start = 0;
  uint16_t m_base = 25;
  bool m_drop = false;
  int64_t m_duration = 0;
  bool m_hasComponent = false;
};

// Turns a timecode label into frames since midnight. The fields must already be in range;
// NewTimecodeInterfaceByValue checks them.
int64_t TimecodeFrames(int h, int m, int s, int f, uint16_t rate, bool drop) {
  int64_t frames = (int64_t{h} * 3600 + int64_t{m} * 60 + s) * rate + f;
  // Drop-frame skips 2 labels a minute at 30 and 4 at 60, except in every tenth minute.
  // 01:00:00;00 at 30 is 108000 - 2 * (60 - 6) = 107892. At a rate such as 25 the flag changes
  // nothing in the count.
  if (drop && rate % 30 == 0) {
    const int64_t dropPerMinute = 2 * (rate / 30);
    const int64_t minutes = int64_t{h} * 60 + m;
    frames -= dropPerMinute * (minutes - minutes / 10);
  }
  return frames;
}

// ---- output --------------------------------------------------------------

class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool Write(const uint8_t* p, size_t n) = 0;
  // POSITION is absolute from the start of the output. Only Close seeks, to reach the header
  // again; everything before that is written strictly forward, which lets the rest of the writer
  // work on a sink that cannot seek.
  virtual bool Seek(uint64_t position) = 0;
  // Hands buffered bytes on, so that a reader of the growing file sees them.
  virtual bool Flush() { return true; }
  virtual bool Close() = 0;
};

class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* f) : m_f(f) {}
  // Closes a handle that Close() has not yet closed. Since Close() clears m_f, the handle is never
  // closed twice.
  ~FileSink() override { Close(); }
  bool Write(const uint8_t* p, size_t n) override { return m_f && std::fwrite(p, 1, n, m_f) == n; }
  bool Seek(uint64_t pos) override { return m_f && ::fseeko(m_f, static_cast<off_t>(pos), SEEK_SET) == 0; }
  bool Flush() override { return m_f && std::fflush(m_f) == 0; }
  // The result of fclose counts, because buffered bytes may reach the disk only here and a full
  // disk may show up only now.
  bool Close() override {
    if (!m_f) return true;
    const bool ok = std::fclose(m_f) == 0;
    m_f = nullptr;
    return ok;
  }

 private:
  std::FILE* m_f;
};

// Passes the bytes to the program's task, which is not owned and must outlive the writer. The
// task's data_to_read returns nothing, so a write can't report failure here; only a seek can.
class TaskSink final : public Sink {
 public:
  explicit TaskSink(I_output_mxf_stream_task* t) : m_task(t) {}
  bool Write(const uint8_t* p, size_t n) override {
    while (n > 0) {
      // data_to_read takes a 32-bit size, so larger blocks are cut into pieces of at most 1 GiB:
      // 2.5 GiB goes out as 1, 1 and 0.5.
      const uint32_t chunk = static_cast<uint32_t>(std::min<size_t>(n, 1u << 30));
      m_task->data_to_read(p, chunk);
      p += chunk;
      n -= chunk;
    }
    return true;
  }
  bool Seek(uint64_t pos) override {
    // Both tests are needed: the task must call itself seekable and must also land on exactly the
    // position asked for, as the header rewrite would otherwise overwrite other bytes.
    return m_task->is_seekable() && m_task->seekpos_request(static_cast<int64_t>(pos)) == static_cast<int64_t>(pos);
  }
  bool Close() override { return true; }

 private:
  I_output_mxf_stream_task* m_task;
};

// ---- the file writer -----------------------------------------------------

enum class StreamRole { Picture, Sound, Data };

// One stream of the material, filled by SetMaterial in the task's order. Its place in m_streams is
// the index the program uses in Write, and also the index into m_pending and m_have. After
// SetMaterial only the ended flag changes.
struct Stream {
  StreamRole role = StreamRole::Picture;
  int32_t kind = 0;
  uint32_t maxPacket = 0;
  uint32_t channels = 1;
  uint32_t bits = 24;
  uint32_t blockAlign = 3;
  bool encoded = false;  // sound units taken as they come
  UL elementKey{};
  uint32_t trackNumber = 0;
  uint32_t trackId = 0;
  bool ended = false;
};

// What the index needs to know of one written edit unit. The place in m_units is the unit's stored
// position; the defaults describe a unit that can be decoded by itself, which is why intra
// material sets little more than the offset.
struct UnitEntry {
  // Counts essence bytes only and leaves out partition packs and index segments, so inserting a
  // partition between two units does not move the offsets.
  uint64_t offset = 0;  // in the essence stream
  uint32_t size = 0;
  uint8_t flags = 0x80;
  int8_t keyFrameOffset = 0;
  int8_t temporalOffset = 0;
  int64_t display = 0;  // display position (long GOP)
  bool key = true;
};

// The picture's properties as found in the first picture packet. They are read once and used for
// both the first header and its rewrite, so later changes in the stream do not reach the
// descriptors.
struct Picture {
  uint32_t width = 0, height = 0;  // frame
  bool progressive = false;
  int frameLayout = 1;
  UL coding{};
  UL container{};
  int chroma = 2;
  uint32_t depth = 8;
  uint32_t bitRate = 0;
  int profileAndLevel = 0;
  bool closedGop = false;
};

class Op1aFileWriter;

// Carries packets from the program to the writer it is set on. Write works only between
// SetMaterial and the writer's Close, because m_writer is null outside that span. The task is a
// raw pointer and must stay alive as long as it is used here.
class Material final : public IMxfStreamMaterial {
 public:
  Material(I_essence_stream_task* task, int32_t kind, int32_t rateN, int32_t rateD)
      : m_task(task), m_kind(kind), m_rateN(rateN), m_rateD(rateD) {}
  uint32_t Write(int32_t index, const uint8_t* data, uint32_t size) override;
  bool EndOfStream(int32_t index) override;
  int64_t Origin() const override { return m_origin; }
  void SetOrigin(int64_t o) override { m_origin = o; }
  void SetDuration(int64_t d) override { m_duration = d; }

  I_essence_stream_task* m_task;
  int32_t m_kind;
  int32_t m_rateN, m_rateD;
  int64_t m_origin = 0;
  // Unset and negative both mean that nobody fixed a duration; Duration() then works one out. Zero
  // is a real value and is written as such.
  std::optional<int64_t> m_duration;
  Op1aFileWriter* m_writer = nullptr;
};

// A handle on one of the two packages. Both live inside the writer, so a pointer obtained from the
// writer's Package method is valid only while the writer exists.
class Package final : public IMxfPackage {
 public:
  Package(Op1aFileWriter* w, bool source) : m_writer(w), m_source(source) {}
  bool AddTimecodeTrack(const IMxfTimecodeTrack* track) override;
  bool EssenceEditRate(std::unique_ptr<IMxfRational>& out) const override;

  Op1aFileWriter* m_writer;
  bool m_source;
  std::optional<TimecodeTrack> m_timecode;
};

class Op1aFileWriter final : public IMxfFileWriter {
 public:
  Op1aFileWriter(std::unique_ptr<Sink> sink, bool xdcam)
      : m_sink(std::move(sink)), m_xdcam(xdcam), m_owner(g_nextOwner++), m_a(this, false), m_b(this, true) {}
  // Cuts the material loose so that it does not call a writer that is gone. The file is not
  // completed here: without Close() there is no footer, no random index pack and no closed header.
  // The material must outlive the writer unless Close has already released it.
  ~Op1aFileWriter() override {
    if (m_material) m_material->m_writer = nullptr;
  }

  bool SetOption(int32_t index, const std::string& text) override {
    // Text other than these three spellings switches a flag off and is still accepted; "yes", for
    // instance, gives false.
    const bool on = text == "True" || text == "true" || text == "1";
    switch (index) {
      // Text that is not a number parses as 0 and is raised to 1, so the partition packs never
      // record a KAG size below 1.
      case 0: m_kag = static_cast<uint32_t>(std::max(1L, std::strtol(text.c_str(), nullptr, 10))); return true;
      case 2: m_dnxhd = on; return true;
      case 5: m_d10Constant = on; return true;
      case 7: m_index = on; return true;
      case 8: m_generic = on; return true;
      case 9: m_d10 = on; return true;
      case 10: {
        const long v = std::strtol(text.c_str(), nullptr, 10);
        // A negative interval breaks out to the shared error below, as does an aspect code outside
        // the three allowed. The earlier value stays in force in both cases.
        if (v < 0) break;
        m_interval = static_cast<uint32_t>(v);
        return true;
      }
      case 11:
        if (text != "0" && text != "2" && text != "3") break;
        m_aspect = static_cast<uint8_t>(text[0] - '0');
        return true;
      default: break;
    }
    Fail(m_owner, "SetOption: unknown option " + std::to_string(index) + " = " + text);
    return false;
  }

  bool SetMaterial(IMxfStreamMaterial* material) override;
  IMxfPackage* Package(int32_t which) override {
    if (which == 0) return &m_a;
    if (which == 1) return &m_b;
    Fail(m_owner, "Package: no package " + std::to_string(which));
    return nullptr;
  }
  bool Flush() override {
    if (!m_material) {
      Fail(m_owner, "Flush: no material");
      return false;
    }
    m_flushed = true;
    return true;
  }
  uint64_t OwnerId() const override { return m_owner; }
  // Moves m_next past ended streams and reports the first open one. TakePacket compares against
  // the same m_next, so a program that asks here before each packet always offers the expected
  // stream. The tries counter ends the search when every stream has ended.
  bool WaitingStream(int32_t& index) override {
    if (!m_material || !m_flushed || m_failed) return false;
    for (size_t tries = 0; tries < m_streams.size(); ++tries) {
      if (!m_streams[m_next].ended) {
        index = static_cast<int32_t>(m_next);
        return true;
      }
      m_next = (m_next + 1) % m_streams.size();
    }
    return false;
  }
  bool Close() override;

  uint32_t TakePacket(int32_t index, const uint8_t* data, uint32_t size);
  bool EndStream(int32_t index);
  bool EssenceRate(std::unique_ptr<IMxfRational>& out) const {
    if (!m_material) return false;
    out = std::make_unique<Rational>(m_material->m_rateN, m_material->m_rateD);
    return true;
  }
  // Takes the track only before the header goes out. The rewrite at Close has to fit the room
  // reserved by the first header, so the number of sets is fixed from then on.
  bool AddTimecode(class Package& p, const IMxfTimecodeTrack* track) {
    const auto* t = dynamic_cast<const TimecodeTrack*>(track);
    if (!t || !t->m_hasComponent) {
      Fail(m_owner, "AddTimecodeTrack: a timecode track with its component is needed");
      return false;
    }
    if (m_headerWritten) {
      Fail(m_owner, "AddTimecodeTrack: the header is written");
      return false;
    }
    p.m_timecode = *t;
    return true;
  }
  void DetachMaterial(Material* m) {
    if (m_material == m) m_material = nullptr;
  }

 private:
  bool Out(const Bytes& b) { return Out(b.v.data(), b.Size()); }
  // The single way out for bytes in file order. It keeps m_pos equal to the file position, from
  // which the partition offsets are taken, and after one failed write it refuses all others, so
  // that no later offset rests on missing bytes.
  bool Out(const uint8_t* p, size_t n) {
    if (m_failed) return false;
    if (!m_sink->Write(p, n)) {
      m_failed = true;
      Fail(m_owner, "write failed at " + std::to_string(m_pos));
      return false;
    }
    m_pos += n;
    return true;
  }
  bool FlushSink() {
    if (m_sink->Flush()) return true;
    m_failed = true;
    Fail(m_owner, "flushing the output failed at " + std::to_string(m_pos));
    return false;
  }
  // Builds a partition pack in B without writing it. The previous partition comes from
  // m_lastPartition, so that must still name the partition before this one. m_footerPos is 0 in
  // packs built before the footer's position is known; the rewritten header then carries the real
  // value.
  void Partition(Bytes& b, uint8_t kind, uint8_t status, uint64_t thisPos, uint64_t headerBytes,
                 uint64_t indexBytes, uint32_t indexSid, uint64_t bodyOffset, uint32_t bodySid) const {
    Bytes v;
    v.U16(1);
    v.U16(2);
    v.U32(m_kag);
    v.U64(thisPos);
    v.U64(kind == kHeader ? 0 : m_lastPartition);
    v.U64(m_footerPos);
    v.U64(headerBytes);
    v.U64(indexBytes);
    v.U32(indexSid);
    v.U64(bodyOffset);
    v.U32(bodySid);
    v.Raw(kOp1a);
    Batch(v, Containers());
    b.Key(PartitionKey(kind, status), v.Size());
    b.Append(v);
  }
  // The 20 bytes are a 16-byte key and a 4-byte length, so a gap smaller than that cannot be
  // filled. Callers have to leave either no gap or at least 20 bytes.
  static void Fill(Bytes& b, size_t total) {
    // A fill KLV of exactly TOTAL bytes (at least 20).
    b.Key(kFillKeyV2, total - 20);
    b.Zeros(total - 20);
  }
  // The container labels for the partition packs and the preface, picture first. D-10 sound adds
  // no label since it shares the picture's container. ScanPicture must have run, or the first
  // label is still empty.
  std::vector<UL> Containers() const {
    std::vector<UL> c;
    c.push_back(m_picture.container);
    if (!m_d10) {
      if (HasSound()) c.push_back(kAes3FrameWrapped);
    }
    if (HasData()) c.push_back(kAncFrameWrapped);
    return c;
  }
  bool HasSound() const {
    return std::any_of(m_streams.begin(), m_streams.end(), [](const Stream& s) { return s.role == StreamRole::Sound; });
  }
  bool HasData() const {
    return std::any_of(m_streams.begin(), m_streams.end(), [](const Stream& s) { return s.role == StreamRole::Data; });
  }
  Bytes HeaderMetadata() const;
  bool WriteHeader();
  bool CompleteUnit();
  bool WriteIndexPartition(bool footer);
  Bytes IndexSegment(size_t from, size_t to) const;
  void ScanPicture(const uint8_t* data, uint32_t size);
  // A duration set on the material wins. While the file is open the task's announced duration is
  // used if it exceeds the units written, so a growing file shows its expected length. Once
  // m_closing is set, the units written decide: with 500 announced and 480 delivered, the open
  // header says 500 and the closed one 480.
  int64_t Duration() const {
    const int64_t units = static_cast<int64_t>(m_units.size());
    if (m_material && m_material->m_duration && *m_material->m_duration >= 0) return *m_material->m_duration;
    if (!m_closing && m_material && m_task && m_task->duration() > units) return m_task->duration();
    return units;
  }

  std::unique_ptr<Sink> m_sink;
  bool m_xdcam;
  uint64_t m_owner;
  // "class" is needed because the method Package hides the type's name here.
  class Package m_a, m_b;
  Material* m_material = nullptr;
  I_essence_stream_task* m_task = nullptr;
  std::vector<Stream> m_streams;
  // One buffered packet per stream for the edit unit being gathered, in the form in which it will
  // be written. m_have tells a missing packet from an empty one.
  std::vector<std::vector<uint8_t>> m_pending;
  std::vector<bool> m_have;
  size_t m_next = 0;
  size_t m_pictureStream = 0;

  uint32_t m_kag = 1;
  bool m_dnxhd = false, m_d10Constant = false, m_index = true, m_generic = true, m_d10 = false;
  uint32_t m_interval = 250;
  uint8_t m_aspect = 0;  // the picture's aspect code (option 11); 0: by its width
  bool m_flushed = false, m_headerWritten = false, m_failed = false, m_closed = false, m_closing = false;

  uint64_t m_pos = 0;
  uint64_t m_headerBytes = 0;   // header metadata plus its fill
  uint64_t m_headerPackEnd = 0;
  uint64_t m_lastPartition = 0;
  uint64_t m_footerPos = 0;
  uint64_t m_essence = 0;  // essence stream bytes written
  // Body stream id and file offset of each partition in file order, kept for the random index
  // pack. The header and footer are entered with id 0, the body partitions with 1.
  std::vector<std::pair<uint32_t, uint64_t>> m_rip;
  std::vector<UnitEntry> m_units;
  // Units from here to the end of m_units still wait for an index segment.
  size_t m_indexed = 0;  // units already in a written segment
  uint32_t m_constantSize = 0;
  Picture m_picture;
  bool m_pictureKnown = false;
  bool m_avcLongGop = false;
  AvcDisplayOrder m_avcOrder;
  int64_t m_gopStart = 0;
  int64_t m_lastKey = 0;

  // Identities kept between the first header and its rewrite.
  Umid m_materialUmid = NewUmid(), m_sourceUmid = NewUmid();
  UL m_generation = NewUid();
  // Instance UIDs by role, made once so that the rewritten header keeps them.
  mutable std::map<std::string, UL> m_uids;
  // Gives the same id for the same name each time, which is how sets refer to one another: the
  // preface can name "storage" before that set is built. A misspelt name raises no error, it
  // simply makes a new id that no set carries.
  UL Uid(const std::string& name) const {
    auto& u = m_uids[name];
    if (u == UL{}) u = NewUid();
    return u;
  }
};

uint32_t Material::Write(int32_t index, const uint8_t* data, uint32_t size) {
  if (!m_writer) {
    PostToolkitError(0, u"Write: the material is not set on a file writer");
    return 0;
  }
  return m_writer->TakePacket(index, data, size);
}

bool Material::EndOfStream(int32_t index) {
  if (!m_writer) return false;
  return m_writer->EndStream(index);
}

bool Package::AddTimecodeTrack(const IMxfTimecodeTrack* track) { return m_writer->AddTimecode(*this, track); }

bool Package::EssenceEditRate(std::unique_ptr<IMxfRational>& out) const {
  if (!m_source) return false;
  return m_writer->EssenceRate(out);
}

// Reads the task's stream table, checks it and assigns the keys. The streams are built in a local
// vector and moved into the writer only when all checks have passed, and m_writer is set last, so
// the material accepts no packet before that.
bool Op1aFileWriter::SetMaterial(IMxfStreamMaterial* material) {
  auto* m = dynamic_cast<Material*>(material);
  if (!m || !m->m_task) {
    Fail(m_owner, "SetMaterial: not a stream material");
    return false;
  }
  if (m_material) {
    Fail(m_owner, "SetMaterial: a material is already set");
    return false;
  }
  I_essence_stream_task* task = m->m_task;
  const int32_t n = task->stream_count();
  if (n < 1 || n > 64) {
    Fail(m_owner, "SetMaterial: stream count " + std::to_string(n));
    return false;
  }
  std::vector<Stream> streams(static_cast<size_t>(n));
  int pictures = 0, sounds = 0, datas = 0;
  for (int32_t i = 0; i < n; ++i) {
    int32_t kind = 0, extra = 0;
    bool video = false;
    task->get_stream_info(i, kind, video, extra);
    Stream& s = streams[static_cast<size_t>(i)];
    s.kind = kind;
    s.maxPacket = task->max_packet_size(i);
    if (video) {
      s.role = StreamRole::Picture;
      m_pictureStream = static_cast<size_t>(i);
      ++pictures;
    } else if (kind == kEssenceAnc436) {
      s.role = StreamRole::Data;
      ++datas;
    } else if (kind == kEssenceEncodedAudio) {
      s.role = StreamRole::Sound;
      s.encoded = true;
      // Encoded sound may come without a descriptor, so stereo at 16 bits stands in for it. The
      // block align of 1 reflects that the units have no sample structure the writer could check.
      s.channels = 2;
      s.bits = 16;
      s.blockAlign = 1;
      if (const IMxfAes3AudioEssenceDescriptor* d = task->get_audio_mxf_file_descriptor(i)) {
        s.channels = d->ChannelCount();
        s.bits = d->QuantizationBits();
      }
      ++sounds;
    } else {
      s.role = StreamRole::Sound;
      const IMxfAes3AudioEssenceDescriptor* d = task->get_audio_mxf_file_descriptor(i);
      if (!d) {
        Fail(m_owner, "SetMaterial: no audio descriptor for stream " + std::to_string(i));
        return false;
      }
      s.channels = d->ChannelCount();
      s.bits = d->QuantizationBits();
      s.blockAlign = d->BlockAlign();
      if (s.channels < 1 || s.channels > 16 || (s.bits != 16 && s.bits != 24) || s.blockAlign != s.bits / 8) {
        Fail(m_owner, "SetMaterial: unsupported audio descriptor for stream " + std::to_string(i));
        return false;
      }
      ++sounds;
    }
  }
  if (pictures != 1 || datas > 1) {
    Fail(m_owner, "SetMaterial: one picture stream and at most one data stream are needed");
    return false;
  }
  // D-10 mode follows from option 9 or from the picture's kind. It has to be settled before the
  // sound count is checked and the keys are assigned, as both depend on it.
  m_d10 = m_d10 || streams[m_pictureStream].kind == kEssenceD10;
  if (m_d10 && sounds > 1) {
    Fail(m_owner, "SetMaterial: D-10 takes one sound stream of all channels");
    return false;
  }
  // Element keys and track numbers; track ids: 1 timecode, then the streams.
  int soundNo = 0;
  uint32_t trackId = 2;
  // Ids start at 2 because the timecode track has id 1, even when no timecode was added. Both
  // packages use the same id for a stream, so a clip in the material package can name its source
  // track by it.
  const int32_t pk = streams[m_pictureStream].kind;
  for (auto& s : streams) {
    s.trackId = trackId++;
    switch (s.role) {
      case StreamRole::Picture:
        if (m_d10) s.elementKey = ElementKey(0x05, 0x01, 0x01, 0x01);
        else if (pk == kEssenceDv) s.elementKey = ElementKey(0x18, 0x01, 0x01, 0x01);
        else if (pk == kEssenceDnxhd) s.elementKey = ElementKey(0x15, 0x01, 0x0C, 0x01);
        else s.elementKey = ElementKey(0x15, 0x01, 0x05, 0x01);
        break;
      case StreamRole::Sound:
        ++soundNo;
        if (m_d10) s.elementKey = ElementKey(0x06, 0x01, 0x10, 0x00);
        else if (s.encoded) s.elementKey = ElementKey(0x16, static_cast<uint8_t>(sounds), 0x05, static_cast<uint8_t>(soundNo));
        else s.elementKey = ElementKey(0x16, static_cast<uint8_t>(sounds), 0x03, static_cast<uint8_t>(soundNo));
        break;
      case StreamRole::Data:
        s.elementKey = ElementKey(0x17, 0x01, 0x02, 0x01);
        break;
    }
    // The track number repeats the last four bytes of the element key. Readers match a track of
    // the file package to its essence elements by this value, so it must be derived from the key
    // and not be numbered separately.
    s.trackNumber = (uint32_t(s.elementKey[12]) << 24) | (uint32_t(s.elementKey[13]) << 16) |
                    (uint32_t(s.elementKey[14]) << 8) | s.elementKey[15];
  }
  m_streams = std::move(streams);
  m_pending.assign(m_streams.size(), {});
  m_have.assign(m_streams.size(), false);
  m_material = m;
  m_task = task;
  m->m_writer = this;
  return true;
}

// Fills m_picture from the first picture packet, before the header that depends on it is written.
// WriteHeader also calls it with no data when no picture ever came, so each branch must cope with
// size 0.
void Op1aFileWriter::ScanPicture(const uint8_t* data, uint32_t size) {
  Picture& p = m_picture;
  const int32_t kind = m_streams[m_pictureStream].kind;
  // Compared by multiplication so that scaled rates match too: 25000/1000 counts as 25, while
  // 30000/1001 matches neither.
  const bool pal = m_material->m_rateN == 25 * m_material->m_rateD || m_material->m_rateN == 50 * m_material->m_rateD;
  if (kind == kEssenceD10 || kind == kEssenceMpeg2LongGop) {
    const Mpeg2PictureScan s = ScanMpeg2Picture(data, size);
    p.width = s.width;
    p.height = s.height;
    p.progressive = s.progressive;
    p.chroma = s.chromaFormat == 1 ? 1 : 2;
    p.bitRate = s.bitRate;
    p.profileAndLevel = s.profileAndLevel;
    p.closedGop = s.closedGop;
    if (kind == kEssenceD10) {
      uint8_t rate = pal ? 0x01 : 0x02;  // 50 Mb/s
      // The class comes from the packet size, rounded to whole Mb/s: 250000 bytes at 25 units a
      // second give 50, 150000 give 30, which takes the lowest class. The ull factor keeps the
      // product from overflowing 32 bits.
      const uint32_t mbit = (size * 8ull * m_material->m_rateN / m_material->m_rateD + 500000) / 1000000;
      if (mbit <= 35) rate = pal ? 0x05 : 0x06;
      else if (mbit <= 45) rate = pal ? 0x03 : 0x04;
      p.container = Container(0x01, 0x01, rate, 0x01);
      p.coding = Coding(0x01, 0x02, 0x01, 0x02, 0x01, rate);
      // D-10 is described as separate fields whatever the sequence extension says.
      p.progressive = false;
    } else {
      p.container = kMpegFrameWrapped;
      // 4:2:2 profile at high level, else main profile at high or high-1440 level.
      const int level = s.profileAndLevel & 0x0F;
      if (s.chromaFormat == 2) p.coding = Coding(0x03, 0x02, 0x01, 0x04, 0x03, 0x00);
      else if (level == 6) p.coding = Coding(0x03, 0x02, 0x01, 0x03, 0x04, 0x00);
      else p.coding = Coding(0x03, 0x02, 0x01, 0x03, 0x03, 0x00);
    }
  } else if (kind == kEssenceDnxhd) {
    // The last byte read below is at 0x2B, so at least 0x2C bytes are needed. A shorter packet
    // still gets its container label and falls back to 1920x1080.
    if (size >= 0x2C) {
      p.height = (uint32_t(data[0x18]) << 8) | data[0x19];
      p.width = (uint32_t(data[0x1A]) << 8) | data[0x1B];
      p.progressive = (data[0x05] & 0x02) == 0;
      // An interlaced header gives the lines of one field, but m_picture holds frame heights
      // throughout: 540 becomes 1080, and HeaderMetadata halves it again for the stored height.
      if (!p.progressive) p.height *= 2;
      const uint32_t cid = (uint32_t(data[0x28]) << 24) | (uint32_t(data[0x29]) << 16) | (uint32_t(data[0x2A]) << 8) | data[0x2B];
      static const std::map<uint32_t, uint8_t> ids = {{1235, 0x01}, {1237, 0x03}, {1238, 0x04}, {1241, 0x07},
                                                      {1242, 0x08}, {1243, 0x09}, {1250, 0x10}, {1251, 0x11},
                                                      {1252, 0x12}, {1253, 0x13}};
      const auto it = ids.find(cid);
      p.coding = Coding(0x0A, 0x71, it == ids.end() ? 0x00 : it->second, 0x00, 0x00, 0x00);
      p.depth = (cid == 1235 || cid == 1241 || cid == 1250) ? 10 : 8;
    }
    p.container = kVc3FrameWrapped;
  } else if (kind == kEssenceDv) {
    // DIF header block: the 50/60 flag, and the stream kind in the VAUX source pack.
    const bool six = size >= 4 && (data[3] & 0x80) != 0;
    const uint32_t channelSize = six ? 120000 : 144000;
    // The number of DV channels follows from the frame size: 144000 bytes at 25 frames is one,
    // 288000 is two, and four or more is treated as HD. The 60 Hz system has 120000 bytes a
    // channel.
    const uint32_t channels = size / channelSize;
    if (channels >= 4) {  // 100 Mb/s
      p.width = 1920;
      p.height = 1080;
      p.coding = Coding(0x01, 0x02, 0x02, 0x02, six ? 0x05 : 0x06, 0x00);
      p.container = Container(0x01, 0x02, six ? 0x60 : 0x62, 0x01);
    } else {
      p.width = 720;
      p.height = six ? 480 : 576;
      const bool fifty = channels >= 2;
      // Traced for two channels in the 50 Hz system: the coding byte is 0x03 + 1 = 0x04 and the
      // container byte 0x50 + 2 = 0x52.
      p.coding = Coding(0x01, 0x02, 0x02, 0x02, static_cast<uint8_t>((fifty ? 0x03 : 0x01) + (six ? 0 : 1)), 0x00);
      p.container = Container(0x01, 0x02, static_cast<uint8_t>((fifty ? 0x50 : 0x40) + (six ? 0 : 2)), 0x01);
    }
  } else {
    // H.264: AVC-Intra (the class's 1920x1080 10-bit unless the stream's
    // parameter set says more), or long GOP from the parameter set.
    const AvcPictureScan s = ScanAvcPicture(data, size);
    p.width = 1920;
    p.height = 1080;
    p.coding = Coding(0x0A, 0x02, 0x01, 0x32, 0x00, 0x00);
    p.container = kAvcFrameWrapped;
    p.depth = 10;
    if (s.sps) {
      p.width = s.width;
      p.height = s.height;
      p.progressive = s.progressive;
      p.depth = static_cast<uint32_t>(s.bitDepth);
      p.chroma = s.chromaFormat == 1 ? 1 : 2;
      // Decided by the first picture alone. Without a parameter set in that unit the stream is
      // handled as intra, and CompleteUnit then records each unit as a key frame shown where it is
      // stored.
      m_avcLongGop = !s.intraProfile;
      // Long GOP: the H.264 coding label of the unconstrained profiles.
      if (m_avcLongGop) p.coding = Coding(0x0A, 0x02, 0x01, 0x31, 0x10, 0x00);
    }
  }
  // A scan that found no size would put zeros in the descriptors, so the HD frame size stands in.
  if (p.width == 0 || p.height == 0) {
    p.width = 1920;
    p.height = 1080;
  }
  p.frameLayout = p.progressive ? 0 : 1;
  m_pictureKnown = true;
}

// Takes one packet, converts it if its stream needs that, and completes the edit unit when the
// round of streams is over. Refusals before the packet is marked as received leave m_next alone,
// so the program can offer another packet for the same stream.
uint32_t Op1aFileWriter::TakePacket(int32_t index, const uint8_t* data, uint32_t size) {
  if (m_failed || m_closed) {
    Fail(m_owner, "Write: the file writer has failed or is closed");
    return 0;
  }
  if (!m_flushed) {
    Fail(m_owner, "Write: the file writer is not flushed");
    return 0;
  }
  if (index < 0 || static_cast<size_t>(index) >= m_streams.size() || m_streams[static_cast<size_t>(index)].ended) {
    Fail(m_owner, "Write: no open stream " + std::to_string(index));
    return 0;
  }
  const size_t i = static_cast<size_t>(index);
  if (i != m_next) {
    Fail(m_owner, "Write: stream " + std::to_string(index) + " was not requested");
    return 0;
  }
  const Stream& s = m_streams[i];
  if ((data == nullptr && size > 0) || (s.maxPacket && size > s.maxPacket)) {
    Fail(m_owner, "Write: packet of " + std::to_string(size) + " bytes refused on stream " + std::to_string(index));
    return 0;
  }
  std::vector<uint8_t>& out = m_pending[i];
  out.clear();
  if (s.role == StreamRole::Data) {
    if (!TlancTo436m(data, size, out)) {
      // TlancTo436m returns false both for another format and for a damaged TLANC element. The
      // prefix tells them apart: only the first may be passed through, the second would put broken
      // data in the file.
      if (size >= 5 && std::equal(data, data + 5, "TLANC")) {
        Fail(m_owner, "Write: damaged ancillary element");
        return 0;
      }
      out.assign(data, data + size);  // already a 436M element
    }
  } else if (s.role == StreamRole::Sound && m_d10) {
    // One AES3 element of 8 channels from the interleaved samples.
    const uint32_t width = s.blockAlign;
    const uint32_t frameBytes = width * s.channels;
    if (size % frameBytes != 0) {
      Fail(m_owner, "Write: D-10 sound is not whole samples");
      return 0;
    }
    const uint32_t samples = size / frameBytes;
    // Sized once and filled in place: a frame is 1,920 samples of 8 words.
    out.resize(4 + std::size_t{samples} * 32);
    uint8_t* o = out.data();
    // At rates over 1001 the number of samples varies in a cycle of five units, so the element
    // states its place in the cycle as 1 to 5. At whole rates it is 0.
    const uint32_t sequence = m_material->m_rateD == 1001 ? static_cast<uint32_t>(m_units.size() % 5) + 1 : 0;
    *o++ = static_cast<uint8_t>(sequence & 0x07);
    *o++ = static_cast<uint8_t>(samples);
    *o++ = static_cast<uint8_t>(samples >> 8);
    *o++ = static_cast<uint8_t>((1u << std::min<uint32_t>(s.channels, 8)) - 1);
    for (uint32_t n = 0; n < samples; ++n) {
      for (uint32_t c = 0; c < 8; ++c) {
        uint32_t v = 0;
        // Channels the stream does not have are written as zero samples and are left out of the
        // mask above. With two channels the mask is (1 << 2) - 1 = 0x03.
        if (c < s.channels) {
          const uint8_t* p = data + (n * s.channels + c) * width;
          // 16-bit samples are moved to the top of the 24-bit range so that their level stays the
          // same. The sample 0x1234 becomes 0x123400, and on channel 1 the word is 0x01234001,
          // stored low byte first.
          v = width == 2 ? (uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16)
                         : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        }
        const uint32_t word = (v << 4) | c;
        *o++ = static_cast<uint8_t>(word);
        *o++ = static_cast<uint8_t>(word >> 8);
        *o++ = static_cast<uint8_t>(word >> 16);
        *o++ = static_cast<uint8_t>(word >> 24);
      }
    }
  } else {
    if (s.role == StreamRole::Sound && !s.encoded && size % s.blockAlign != 0) {
      Fail(m_owner, "Write: sound is not whole samples");
      return 0;
    }
    // This has to happen before CompleteUnit, which writes the header from m_picture when the
    // first unit is full.
    if (s.role == StreamRole::Picture && !m_pictureKnown) ScanPicture(data, size);
    out.assign(data, data + size);
  }
  m_have[i] = true;
  m_next = (m_next + 1) % m_streams.size();
  // A round ends when every stream has delivered or when the turn comes back to stream 0. The
  // second test covers ended streams: if stream 1 of three has ended, the packet of stream 2
  // closes the unit although stream 1 has none.
  if (std::all_of(m_have.begin(), m_have.end(), [](bool b) { return b; }) || m_next == 0) {
    if (!CompleteUnit()) return 0;
  }
  return size;
}

// Only marks the stream; nothing is written and no unit is completed here. From now on
// WaitingStream skips the stream and TakePacket refuses packets for it.
bool Op1aFileWriter::EndStream(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= m_streams.size()) {
    Fail(m_owner, "EndOfStream: no stream " + std::to_string(index));
    return false;
  }
  m_streams[static_cast<size_t>(index)].ended = true;
  return true;
}

// Writes one edit unit in a fixed order: the header if it is still due, then an index partition if
// one is due, then the elements. The unit joins m_units only after its bytes are out, so the index
// never lists a unit that failed to be written.
bool Op1aFileWriter::CompleteUnit() {
  if (!m_have[m_pictureStream]) {
    Fail(m_owner, "Write: an edit unit without its picture");
    return false;
  }
  if (!m_headerWritten && !WriteHeader()) return false;

  const Stream& ps = m_streams[m_pictureStream];
  const std::vector<uint8_t>& pic = m_pending[m_pictureStream];
  UnitEntry e;
  e.offset = m_essence;
  if (ps.kind == kEssenceMpeg2LongGop) {
    const Mpeg2PictureScan s = ScanMpeg2Picture(pic.data(), pic.size());
    const int64_t stored = static_cast<int64_t>(m_units.size());
    if (s.pictureType == 1) m_lastKey = stored;
    e.key = s.pictureType == 1;
    e.flags = s.pictureType == 1 ? static_cast<uint8_t>(0x80 | (s.sequenceHeader ? 0x40 : 0))
                                 : s.pictureType == 2 ? 0x22 : 0x33;
    // The distance back to the last key frame, 0 for the key frame itself. With the key at 24,
    // unit 30 gets -6. The field is one signed byte, so long GOPs stop at -128.
    e.keyFrameOffset = static_cast<int8_t>(std::max<int64_t>(-128, m_lastKey - stored));
    e.display = Mpeg2DisplayPosition(s, stored, m_gopStart);
  } else if (ps.kind == kEssenceAvc && m_avcLongGop) {
    // The parameter set is passed in from m_avcOrder because most units need not carry one.
    // AvcDisplayPosition then gets the same m_avcOrder, so units must pass through here once each
    // and in stored order.
    const AvcPictureScan s = ScanAvcPicture(pic.data(), pic.size(), &m_avcOrder.sequence);
    const int64_t stored = static_cast<int64_t>(m_units.size());
    e.key = s.idr || s.pictureType == 1;
    e.flags = AvcIndexFlags(s);
    if (e.key) m_lastKey = stored;
    e.keyFrameOffset = static_cast<int8_t>(std::max<int64_t>(-128, m_lastKey - stored));
    e.display = AvcDisplayPosition(s, stored, m_avcOrder);
  } else {
    e.display = static_cast<int64_t>(m_units.size());
  }

  // Items in container order: system, picture, sound, data. The elements'
  // values are written from their packets, between the keys and lengths.
  struct Piece {
    Bytes head;
    // Points into m_pending so that large pictures are not copied. The pending packets must
    // therefore stay unchanged until the write loop below is done.
    const std::vector<uint8_t>* value = nullptr;
  };
  std::vector<Piece> pieces(1);
  Bytes* b = &pieces.back().head;
  const auto unitSize = [&pieces] {
    size_t n = 0;
    for (const Piece& p : pieces) n += p.head.Size() + (p.value ? p.value->size() : 0);
    return n;
  };
  if (m_d10) {
    Bytes v;
    const uint8_t rateCode = [&] {
      const double r = static_cast<double>(m_material->m_rateN) / m_material->m_rateD;
      const int base = static_cast<int>(std::lround(r));
      // 30000/1001 rounds to 30, gives code 5, and the byte becomes (5 << 1) | 1 = 11. A rate
      // outside the list takes the code of 25.
      int code = base == 24 ? 2 : base == 25 ? 3 : base == 30 ? 5 : base == 50 ? 6 : base == 60 ? 8 : 3;
      return static_cast<uint8_t>((code << 1) | (m_material->m_rateD == 1001 ? 1 : 0));
    }();
    v.U8(0x58);  // bitmap: SMPTE label, creation date-time
    v.U8(rateCode);
    v.U8(0x00);
    v.U16(0);
    // A running unit number that starts again at 0 after 65536 units.
    v.U16(static_cast<uint32_t>(m_units.size() & 0xFFFF));
    v.Raw(m_picture.container);
    v.U8(0x81);
    v.Zeros(16);
    v.Zeros(17);
    b->Key(kSystemItemKey, v.Size());
    b->Append(v);
  }
  auto element = [&](size_t i) {
    b->Key(m_streams[i].elementKey, m_pending[i].size());
    pieces.back().value = &m_pending[i];
    // A new piece is opened after each element. emplace_back may move the vector's contents, so b
    // has to be taken again afterwards. The last piece stays empty unless the fill item goes into
    // it.
    pieces.emplace_back();
    b = &pieces.back().head;
  };
  element(m_pictureStream);
  for (size_t i = 0; i < m_streams.size(); ++i)
    if (m_streams[i].role == StreamRole::Sound && m_have[i]) element(i);
  for (size_t i = 0; i < m_streams.size(); ++i)
    if (m_streams[i].role == StreamRole::Data && m_have[i]) element(i);

  if (m_d10 && m_d10Constant) {
    // Constant content packages: the first one sets the size (with room for
    // the longest sound element of the cadence); later ones are filled to it.
    if (m_constantSize == 0) {
      size_t spare = 0;
      // The elements vary by up to 64 bytes with the sample cycle. If the first unit holds 1602
      // samples it is followed by 64 + 20 = 84 bytes of fill; one with 1601 samples and an equal
      // picture is 32 bytes shorter and gets 116. The extra 20 keeps the gap large enough for a
      // fill item.
      if (m_material->m_rateD == 1001) spare = 32 * 2;  // up to 2 more samples of 8 channels
      m_constantSize = static_cast<uint32_t>(unitSize() + spare + 20);
    }
    const size_t size = unitSize();
    if (size + 20 <= m_constantSize) Fill(*b, m_constantSize - size);
    else if (size != m_constantSize) m_constantSize = UINT32_MAX;  // no longer constant
  }
  const size_t size = unitSize();
  e.size = static_cast<uint32_t>(size);

  // A new index partition before a key frame once the interval is reached.
  if (m_index && m_interval > 0 && e.key && m_units.size() - m_indexed >= m_interval) {
    if (!WriteIndexPartition(false)) return false;
  }
  for (const Piece& p : pieces) {
    if (p.head.Size() > 0 && !Out(p.head)) return false;
    if (p.value && !p.value->empty() && !Out(p.value->data(), p.value->size())) return false;
  }
  m_essence += size;
  m_units.push_back(e);
  for (size_t i = 0; i < m_have.size(); ++i) {
    m_have[i] = false;
    m_pending[i].clear();
  }
  m_next = 0;
  return true;
}

// Builds the segment for the units FROM up to but not including TO. It takes a fresh id each time
// instead of Uid(), since each segment is written once and nothing refers to it.
Bytes Op1aFileWriter::IndexSegment(size_t from, size_t to) const {
  LocalSet s(kIndexKey);
  s.Item(0x3C0A).Raw(NewUid());
  auto& rate = s.Item(0x3F0B);
  rate.U32(static_cast<uint32_t>(m_material->m_rateN));
  rate.U32(static_cast<uint32_t>(m_material->m_rateD));
  s.Item(0x3F0C).U64(from);
  s.Item(0x3F0D).U64(to - from);
  // With units of one size a reader can compute each offset, so the segment states the size and
  // carries no entries.
  const bool cbr = m_d10 && m_d10Constant && m_constantSize != UINT32_MAX && m_constantSize != 0;
  s.Item(0x3F05).U32(cbr ? m_constantSize : 0);
  // The ids 2 for index and 1 for essence must match those in the partition packs and in the
  // header's essence container set, as that is how readers connect them.
  s.Item(0x3F06).U32(2);
  s.Item(0x3F07).U32(1);
  s.Item(0x3F08).U8(0);
  s.Item(0x3F0E).U8(0);
  if (!cbr) {
    auto& a = s.Item(0x3F0A);
    a.U32(static_cast<uint32_t>(to - from));
    // Bytes of one entry: three single bytes and the 8-byte offset.
    a.U32(11);
    // Temporal offsets: the entry of display position d tells where the
    // picture shown at d is stored.
    std::map<int64_t, int64_t> storedOf;
    for (size_t i = from; i < to; ++i) storedOf[m_units[i].display] = static_cast<int64_t>(i);
    for (size_t i = from; i < to; ++i) {
      const UnitEntry& u = m_units[i];
      int64_t t = 0;
      // Stored as I, P, B, B with display positions 0, 3, 1, 2, the entries get 0, 1, 1 and -2:
      // the picture shown at position 1 is stored at 2, the one shown at 3 is stored at 1. A
      // position without a picture in this segment gets 0.
      const auto it = storedOf.find(static_cast<int64_t>(i));
      if (it != storedOf.end()) t = std::clamp<int64_t>(it->second - static_cast<int64_t>(i), -128, 127);
      a.U8(static_cast<uint8_t>(static_cast<int8_t>(t)));
      a.U8(static_cast<uint8_t>(u.keyFrameOffset));
      a.U8(u.flags);
      a.U64(u.offset);
    }
  }
  Bytes out;
  s.Serialize(out);
  return out;
}

// Closes the run of units since the last segment. As a body partition it also opens the essence
// that follows, as the footer it carries an index only. With indexing off or no new units the
// partition is still written, with index id 0.
bool Op1aFileWriter::WriteIndexPartition(bool footer) {
  const size_t from = m_indexed, to = m_units.size();
  Bytes seg;
  if (m_index && to > from) seg = IndexSegment(from, to);
  const uint64_t here = m_pos;
  // Set before the pack is built, because the footer's pack states its own position here.
  // m_lastPartition is the other way round: it changes only after the pack has recorded the
  // previous partition.
  if (footer) m_footerPos = here;
  Bytes b;
  Partition(b, footer ? kFooter : kBody, footer ? kClosedComplete : kOpenIncomplete, here, 0, seg.Size(),
            seg.Size() ? 2 : 0, footer ? 0 : m_essence, footer ? 0 : 1);
  b.Append(seg);
  m_rip.push_back({footer ? 0u : 1u, here});
  m_lastPartition = here;
  m_indexed = to;
  return Out(b) && FlushSink();
}

// Builds the primer and all header sets from the writer's present state. It runs for the open
// header and again at Close; ids and identifiers come from stored members, so the second result
// describes the same objects with final durations.
Bytes Op1aFileWriter::HeaderMetadata() const {
  std::vector<Bytes> sets;
  auto add = [&](const LocalSet& s) {
    Bytes b;
    s.Serialize(b);
    sets.push_back(std::move(b));
  };
  const int32_t rn = m_material->m_rateN, rd = m_material->m_rateD;
  const int64_t duration = Duration();
  // The container always states what is stored once the file closes, while the tracks may state a
  // shorter length set on the material: 100 units with a set duration of 90 give 100 here and 90
  // on the tracks.
  const int64_t containerDuration = m_closing ? static_cast<int64_t>(m_units.size()) : duration;

  // Preface
  {
    LocalSet s(SetKey(0x2F));
    s.Item(0x3C0A).Raw(Uid("preface"));
    Timestamp(s.Item(0x3B02));
    s.Item(0x3B05).U16(0x0102);
    Batch(s.Item(0x3B06), {Uid("ident")});
    s.Item(0x3B03).Raw(Uid("storage"));
    s.Item(0x3B09).Raw(kOp1a);
    Batch(s.Item(0x3B0A), Containers());
    Batch(s.Item(0x3B0B), {});
    add(s);
  }
  {
    LocalSet s(SetKey(0x30));
    s.Item(0x3C0A).Raw(Uid("ident"));
    s.Item(0x3C09).Raw(m_generation);
    Utf16(s.Item(0x3C01), u"Quorvane");
    Utf16(s.Item(0x3C02), m_xdcam ? u"Quorvane MXF writer (XDCAM HD)" : u"Quorvane MXF writer");
    Utf16(s.Item(0x3C04), u"1.0");
    s.Item(0x3C05).Raw(klv::MakeUL({0x51, 0x56, 0x4E, 0x2D, 0x4D, 0x58, 0x46, 0x2D, 0x57, 0x52, 0x49, 0x54, 0x45, 0x52, 0x00, 0x01}));
    Timestamp(s.Item(0x3C06));
    Utf16(s.Item(0x3C08), u"Linux");
    add(s);
  }
  {
    LocalSet s(SetKey(0x18));
    s.Item(0x3C0A).Raw(Uid("storage"));
    Batch(s.Item(0x1901), {Uid("pkgA"), Uid("pkgB")});
    Batch(s.Item(0x1902), {Uid("ecd")});
    add(s);
  }
  {
    LocalSet s(SetKey(0x23));
    s.Item(0x3C0A).Raw(Uid("ecd"));
    s.Item(0x2701).Raw(m_sourceUmid);
    s.Item(0x3F06).U32(m_index ? 2 : 0);
    s.Item(0x3F07).U32(1);
    add(s);
  }

  // Tracks of one package: timecode first, then one per stream.
  auto packageTracks = [&](bool source, std::vector<UL>& trackRefs) {
    const std::string p = source ? "B" : "A";
    const class Package& pkg = source ? m_b : m_a;
    if (pkg.m_timecode) {
      // Name, start, rounded rate and drop flag come from the track; its edit rate and duration
      // are those of the material, so that all tracks of the package agree.
      const TimecodeTrack& t = *pkg.m_timecode;
      const UL track = Uid(p + "tc.track"), seq = Uid(p + "tc.seq"), comp = Uid(p + "tc.comp");
      trackRefs.push_back(track);
      LocalSet tr(SetKey(0x3B));
      tr.Item(0x3C0A).Raw(track);
      tr.Item(0x4801).U32(1);
      tr.Item(0x4804).U32(0);
      Utf16(tr.Item(0x4802), t.m_name.empty() ? u"Timecode" : t.m_name);
      auto& er = tr.Item(0x4B01);
      er.U32(static_cast<uint32_t>(rn));
      er.U32(static_cast<uint32_t>(rd));
      tr.Item(0x4B02).U64(0);
      tr.Item(0x4803).Raw(seq);
      add(tr);
      LocalSet sq(SetKey(0x0F));
      sq.Item(0x3C0A).Raw(seq);
      sq.Item(0x0201).Raw(kDefTimecode);
      sq.Item(0x0202).U64(static_cast<uint64_t>(duration));
      Batch(sq.Item(0x1001), {comp});
      add(sq);
      LocalSet tc(SetKey(0x14));
      tc.Item(0x3C0A).Raw(comp);
      tc.Item(0x0201).Raw(kDefTimecode);
      tc.Item(0x0202).U64(static_cast<uint64_t>(duration));
      tc.Item(0x1502).U16(t.m_base);
      tc.Item(0x1501).U64(static_cast<uint64_t>(t.m_start));
      tc.Item(0x1503).U8(t.m_drop ? 1 : 0);
      add(tc);
    }
    for (size_t i = 0; i < m_streams.size(); ++i) {
      const Stream& st = m_streams[i];
      const std::string n = p + std::to_string(i);
      const UL track = Uid(n + ".track"), seq = Uid(n + ".seq"), clip = Uid(n + ".clip");
      trackRefs.push_back(track);
      const UL& def = st.role == StreamRole::Picture ? kDefPicture : st.role == StreamRole::Sound ? kDefSound : kDefData;
      LocalSet tr(SetKey(0x3B));
      tr.Item(0x3C0A).Raw(track);
      tr.Item(0x4801).U32(st.trackId);
      // Only the file package holds essence, so only its tracks carry the number that leads to the
      // elements.
      tr.Item(0x4804).U32(source ? st.trackNumber : 0);
      auto& er = tr.Item(0x4B01);
      er.U32(static_cast<uint32_t>(rn));
      er.U32(static_cast<uint32_t>(rd));
      tr.Item(0x4B02).U64(static_cast<uint64_t>(source ? m_material->m_origin : 0));
      tr.Item(0x4803).Raw(seq);
      add(tr);
      LocalSet sq(SetKey(0x0F));
      sq.Item(0x3C0A).Raw(seq);
      sq.Item(0x0201).Raw(def);
      sq.Item(0x0202).U64(static_cast<uint64_t>(duration));
      Batch(sq.Item(0x1001), {clip});
      add(sq);
      LocalSet sc(SetKey(0x11));
      sc.Item(0x3C0A).Raw(clip);
      sc.Item(0x0201).Raw(def);
      sc.Item(0x0202).U64(static_cast<uint64_t>(duration));
      sc.Item(0x1201).U64(static_cast<uint64_t>(source ? 0 : m_material->m_origin));
      // The file package is the end of the reference chain and names no further source. Clips of
      // the material package point to it by its UMID and track id.
      if (source) {
        sc.Item(0x1101).Zeros(32);
        sc.Item(0x1102).U32(0);
      } else {
        sc.Item(0x1101).Raw(m_sourceUmid);
        sc.Item(0x1102).U32(st.trackId);
      }
      add(sc);
    }
  };

  for (const bool source : {false, true}) {
    std::vector<UL> refs;
    packageTracks(source, refs);
    LocalSet s(SetKey(source ? 0x37 : 0x36));
    s.Item(0x3C0A).Raw(Uid(source ? "pkgB" : "pkgA"));
    s.Item(0x4401).Raw(source ? m_sourceUmid : m_materialUmid);
    Utf16(s.Item(0x4402), source ? u"File Package" : u"Material Package");
    Timestamp(s.Item(0x4405));
    Timestamp(s.Item(0x4404));
    Batch(s.Item(0x4403), refs);
    // With one stream the package refers straight to that stream's descriptor. The test must stay
    // the same as the one that writes the "multi" set below, or the reference leads nowhere.
    if (source) s.Item(0x4701).Raw(m_streams.size() > 1 ? Uid("multi") : Uid("desc0"));
    add(s);
  }

  // Descriptors.
  std::vector<UL> subs;
  for (size_t i = 0; i < m_streams.size(); ++i) {
    const Stream& st = m_streams[i];
    const UL id = Uid("desc" + std::to_string(i));
    subs.push_back(id);
    auto fileDescriptor = [&](LocalSet& s, const UL& container) {
      s.Item(0x3C0A).Raw(id);
      s.Item(0x3006).U32(st.trackId);
      auto& sr = s.Item(0x3001);
      if (st.role == StreamRole::Sound) {
        sr.U32(48000);
        sr.U32(1);
      } else {
        sr.U32(static_cast<uint32_t>(rn));
        sr.U32(static_cast<uint32_t>(rd));
      }
      // Sound descriptors count samples and not edit units. 100 units at 30000/1001 are 100 *
      // 48000 * 1001 / 30000 = 160160 samples.
      const int64_t cd = st.role == StreamRole::Sound
                             ? static_cast<int64_t>(std::llround(static_cast<double>(containerDuration) * 48000.0 * rd / rn))
                             : containerDuration;
      s.Item(0x3002).U64(static_cast<uint64_t>(cd));
      s.Item(0x3004).Raw(container);
    };
    if (st.role == StreamRole::Picture) {
      const bool mpeg = st.kind == kEssenceD10 || st.kind == kEssenceMpeg2LongGop;
      LocalSet s(mpeg ? SetKey(0x51) : SetKey(0x28));
      fileDescriptor(s, m_picture.container);
      const bool fields = m_picture.frameLayout == 1;
      // With separate fields the stored height is that of one field, so 1080 lines are written as
      // 540.
      const uint32_t storedHeight = fields ? m_picture.height / 2 : m_picture.height;
      s.Item(0x320C).U8(static_cast<uint32_t>(m_picture.frameLayout));
      s.Item(0x3203).U32(m_picture.width);
      s.Item(0x3202).U32(storedHeight);
      auto& ar = s.Item(0x320E);
      // HD is 16:9; an SD picture is what its source says, 4:3 unsaid.
      const bool wide = m_picture.width >= 1280 || m_aspect == 3;
      ar.U32(wide ? 16 : 4);
      ar.U32(wide ? 9 : 3);
      auto& lm = s.Item(0x320D);
      lm.U32(2);
      lm.U32(4);
      const bool pal = rn == 25 * rd || rn == 50 * rd;
      if (m_picture.height >= 1080) {
        lm.U32(21);
        lm.U32(fields ? 584 : 0);
      } else if (m_picture.height >= 720) {
        lm.U32(26);
        lm.U32(0);
      } else if (st.kind == kEssenceDv && pal) {
        // DV 625 holds the bottom field first. Readers take the order from
        // the first lines of the two fields: 23 and 335 say bottom first.
        lm.U32(23);
        lm.U32(335);
      } else {
        lm.U32(pal ? 7 : 10);
        lm.U32(pal ? 320 : 272);
      }
      s.Item(0x3201).Raw(m_picture.coding);
      s.Item(0x3301).U32(m_picture.depth);
      s.Item(0x3302).U32(2);
      // Vertical subsampling: 4:2:0 halves the chroma lines, 4:2:2 keeps them all. The horizontal
      // value above is 2 for both.
      s.Item(0x3308).U32(m_picture.chroma == 1 ? 2 : 1);
      if (mpeg) {
        s.Item(0x8001).U32(m_picture.bitRate);
        s.Item(0x8002).U8(static_cast<uint32_t>(m_picture.profileAndLevel));
        s.Item(0x8003).U8(m_picture.closedGop || st.kind == kEssenceD10 ? 1 : 0);
        s.Item(0x8004).U16(st.kind == kEssenceD10 ? 1 : 15);
      }
      add(s);
    } else if (st.role == StreamRole::Sound) {
      // Encoded units: a generic sound descriptor; PCM: AES3.
      LocalSet s(SetKey(st.encoded ? 0x42 : 0x47));
      fileDescriptor(s, st.encoded ? kEncodedAudioFrameWrapped : m_d10 ? m_picture.container : kAes3FrameWrapped);
      auto& ar = s.Item(0x3D03);
      ar.U32(48000);
      ar.U32(1);
      s.Item(0x3D02).U8(1);
      s.Item(0x3D07).U32(st.channels);
      s.Item(0x3D01).U32(st.bits);
      if (!st.encoded) {
        // Describes the sound as written, not as delivered: D-10 samples were widened to eight
        // 4-byte words, so a sample is 32 bytes. Stereo PCM at 24 bits has 3 * 2 = 6 bytes and
        // 288000 bytes per second.
        const uint32_t align = m_d10 ? 4 * 8 : st.blockAlign * st.channels;
        s.Item(0x3D0A).U16(align);
        s.Item(0x3D09).U32(align * 48000);
      }
      add(s);
    } else {
      LocalSet s(SetKey(0x5C));
      fileDescriptor(s, kAncFrameWrapped);
      add(s);
    }
  }
  if (m_streams.size() > 1) {
    LocalSet s(SetKey(0x44));
    s.Item(0x3C0A).Raw(Uid("multi"));
    auto& sr = s.Item(0x3001);
    sr.U32(static_cast<uint32_t>(rn));
    sr.U32(static_cast<uint32_t>(rd));
    s.Item(0x3002).U64(static_cast<uint64_t>(containerDuration));
    s.Item(0x3004).Raw(m_d10 ? m_picture.container : kMultipleWrappings);
    Batch(s.Item(0x3F01), subs);
    add(s);
  }

  Bytes out;
  // Primer of every static tag used.
  WritePrimer(out, kPrimerTags, kMpegTags);
  for (const auto& b : sets) out.Append(b);
  return out;
}

// Writes the open header and the first body partition. If no picture was delivered the defaults of
// ScanPicture are used, which lets Close finish even a file without units.
bool Op1aFileWriter::WriteHeader() {
  if (!m_pictureKnown) ScanPicture(nullptr, 0);
  const Bytes md = HeaderMetadata();
  // Room for the closed header: the same sets, plus slack.
  m_headerBytes = md.Size() + 8192;
  Bytes b;
  Partition(b, kHeader, kOpenIncomplete, 0, m_headerBytes, 0, 0, 0, 0);
  m_headerPackEnd = b.Size();
  b.Append(md);
  Fill(b, m_headerBytes - md.Size());
  m_rip.push_back({0, 0});
  if (!Out(b)) return false;
  m_headerWritten = true;
  // The essence's first partition.
  const uint64_t here = m_pos;
  Bytes body;
  Partition(body, kBody, kOpenIncomplete, here, 0, 0, 0, 0, 1);
  m_rip.push_back({1, here});
  m_lastPartition = here;
  return Out(body) && FlushSink();
}

// Finishes the file: footer, random index pack, then the header again. The header comes last
// because it needs the footer's position and the final unit count. A second call does nothing and
// returns true.
bool Op1aFileWriter::Close() {
  if (m_closed) return true;
  m_closed = true;
  bool ok = !m_failed;
  if (ok && m_material) {
    if (!m_headerWritten) ok = WriteHeader();
    // Set only after a header that was still due, so that one may show the announced duration.
    // Everything from here on counts the units actually written.
    m_closing = true;
    if (ok) ok = WriteIndexPartition(true);
    if (ok) {
      Bytes rip;
      // Each entry has 4 bytes of id and 8 of offset, and 4 more bytes hold the total length.
      // Header, one body partition and footer give 3 * 12 + 4 = 40; the length at the end is 16 +
      // 4 + 40 = 60, which lets a reader find the pack from the end of the file.
      const uint64_t n = 12 * m_rip.size() + 4;
      rip.Key(kRipKey, n);
      for (const auto& [sid, off] : m_rip) {
        rip.U32(sid);
        rip.U64(off);
      }
      rip.U32(static_cast<uint32_t>(16 + 4 + n));
      ok = Out(rip);
    }
    if (ok) {
      // The closed complete header, in place, from byte 1 on.
      const Bytes md = HeaderMetadata();
      // The 20 bytes are the smallest fill item. A larger header would run into the first body
      // partition, so the open one is left in place instead.
      if (md.Size() + 20 > m_headerBytes) {
        Fail(m_owner, "Close: the closed header does not fit its room");
        ok = false;
      } else {
        Bytes b;
        Partition(b, kHeader, kClosedComplete, 0, m_headerBytes, 0, 0, 0, 0);
        b.Append(md);
        Fill(b, m_headerBytes - md.Size());
        // On an output that cannot seek Close returns false, although footer and random index pack
        // are written; the header then stays open and incomplete.
        if (!m_sink->Seek(1)) {
          Fail(m_owner, "Close: cannot seek to rewrite the header");
          ok = false;
        } else if (!m_sink->Write(b.v.data() + 1, b.Size() - 1)) {
          Fail(m_owner, "Close: header rewrite failed");
          ok = false;
        }
      }
    }
  } else if (!m_material) {
    Fail(m_owner, "Close: nothing was written (no material)");
    ok = false;
  }
  // Runs after a failure too, so the file handle is released in any case and an error on closing
  // is still reported.
  if (!m_sink->Close()) {
    Fail(m_owner, "Close: closing the output failed");
    ok = false;
  }
  // After this the material's Write fails with a log entry, and the program may destroy the
  // material before the writer.
  if (m_material) m_material->m_writer = nullptr;
  m_material = nullptr;
  return ok;
}

std::unique_ptr<IMxfFileWriter> MakeFileWriter(const std::filesystem::path& path, bool xdcam) {
  std::FILE* f = qvn::platform::CreateForWriting(path.c_str());
  if (!f) {
    PostToolkitError(0, u"InitFile: cannot create the file");
    return nullptr;
  }
  return std::make_unique<Op1aFileWriter>(std::make_unique<FileSink>(f), xdcam);
}

std::unique_ptr<IMxfFileWriter> MakeStreamWriter(I_output_mxf_stream_task* task, bool xdcam) {
  if (!task) {
    PostToolkitError(0, u"InitStream: no output stream task");
    return nullptr;
  }
  return std::make_unique<Op1aFileWriter>(std::make_unique<TaskSink>(task), xdcam);
}

// Replaces OUT even when W is null, so a failed Init call leaves the caller with a null writer and
// not with an earlier one. The other creation functions leave OUT as it was on failure.
bool Store(std::unique_ptr<IMxfFileWriter>& out, std::unique_ptr<IMxfFileWriter> w) {
  out = std::move(w);
  return out != nullptr;
}

}  // namespace

bool NewRationalInterface(std::unique_ptr<IMxfRational>& out, int32_t num, int32_t den) {
  if (num <= 0 || den <= 0) {
    PostToolkitError(0, u"NewRationalInterface: not a positive rate");
    return false;
  }
  out = std::make_unique<Rational>(num, den);
  return true;
}

bool InitOp1aFile(std::unique_ptr<IMxfFileWriter>& out, const std::filesystem::path& path) {
  return Store(out, MakeFileWriter(path, false));
}
bool InitXDcamHDFile(std::unique_ptr<IMxfFileWriter>& out, const std::filesystem::path& path) {
  return Store(out, MakeFileWriter(path, true));
}
bool InitOp1aStream(std::unique_ptr<IMxfFileWriter>& out, I_output_mxf_stream_task* task) {
  return Store(out, MakeStreamWriter(task, false));
}
bool InitXDcamHDStream(std::unique_ptr<IMxfFileWriter>& out, I_output_mxf_stream_task* task) {
  return Store(out, MakeStreamWriter(task, true));
}

// The edit rate is copied and may be released afterwards. The task is kept as a pointer, so it
// must outlive the material's use.
bool NewStreamMaterialInterface(std::unique_ptr<IMxfStreamMaterial>& out, I_essence_stream_task* task,
                                int32_t materialKind, const IMxfRational* editRate, int32_t) {
  if (!task || !editRate || (materialKind != kMaterialOp1a && materialKind != kMaterialXdcamHd)) {
    PostToolkitError(0, u"NewStreamMaterialInterface: bad arguments");
    return false;
  }
  out = std::make_unique<Material>(task, materialKind, editRate->Numerator(), editRate->Denominator());
  return true;
}

bool NewTimecodeInterface(std::unique_ptr<IMxfTimecode>& out, const std::string& text, uint16_t rate, bool drop) {
  int h = 0, m = 0, s = 0, f = 0;
  char c1 = 0, c2 = 0, c3 = 0;
  // All seven fields must be found, so "01:00:00" is refused. The separator before the frames is
  // checked for form only; the drop argument alone decides how the frames are counted.
  if (rate == 0 || std::sscanf(text.c_str(), "%2d%c%2d%c%2d%c%2d", &h, &c1, &m, &c2, &s, &c3, &f) != 7 ||
      c1 != ':' || c2 != ':' || (c3 != ':' && c3 != ';')) {
    PostToolkitError(0, u"NewTimecodeInterface: not a timecode");
    return false;
  }
  return NewTimecodeInterfaceByValue(out, h, m, s, f, rate, drop);
}

bool NewTimecodeInterfaceByValue(std::unique_ptr<IMxfTimecode>& out, int h, int m, int s, int f, uint16_t rate,
                                 bool drop) {
  // The frame number must be below the rounded rate: at 25 the last one accepted is 24. This also
  // keeps a rate of 0 away from TimecodeFrames.
  if (rate == 0 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0 || f >= rate) {
    PostToolkitError(0, u"NewTimecodeInterfaceByValue: value out of range");
    return false;
  }
  out = std::make_unique<Timecode>(TimecodeFrames(h, m, s, f, rate, drop), rate, drop);
  return true;
}

bool NewTimecodeComponentInterface(std::unique_ptr<IMxfTimecodeComponent>& out, const IMxfTimecode* tc,
                                   int64_t duration) {
  if (!tc || duration < 0) {
    PostToolkitError(0, u"NewTimecodeComponentInterface: bad arguments");
    return false;
  }
  out = std::make_unique<TimecodeComponent>(*tc, duration);
  return true;
}

bool NewTimecodeMaterialInterface(std::unique_ptr<IMxfTimecodeTrack>& out, const IMxfRational* rate) {
  if (!rate) {
    PostToolkitError(0, u"NewTimecodeMaterialInterface: no edit rate");
    return false;
  }
  out = std::make_unique<TimecodeTrack>(*rate);
  return true;
}

bool NewMxfAes3AudioEssenceDescriptorInterface(std::unique_ptr<IMxfAes3AudioEssenceDescriptor>& out) {
  out = std::make_unique<Aes3Descriptor>();
  return true;
}

bool NewMxfAncDataEssenceDescriptorInterface(std::shared_ptr<IMxfAncDataEssenceDescriptor>& out) {
  out = std::make_shared<AncDescriptor>();
  return true;
}

}  // namespace qvn::platform::mxftk
