/*
 * Reads compressed DNxHD frames through a media reader, decodes each into the picture of a slot
 * and hands that picture on as the navigator's current frame, which the source then converts into
 * targets. The slots form a small ring: one is current, and during forward reading the others are
 * filled ahead and decoded on their own workers. Only the calling thread uses the reader, while a
 * worker touches nothing but its slot. Frames read ahead are therefore dropped before the reader
 * is moved back or to another position. SetRequest has to come before Open, which chooses the
 * reader from its flags.
 */
#include "plugins/sources/vsrc_dnxhd/DNxHDSource.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "mediavocab/codec/MediaRegistry.h"
#include "plugins/sources/framework/SourceLog.h"
#include "plugins/sources/readers/SourceReaders.h"
#include "toolbox/timecode/VideoSystemTable.h"

using qvn::media::MediaFile;

namespace {

// Interlaced is the answer for an ID outside both ranges: 1242 is interlaced with 1080 lines,
// while 1251 is progressive with 720.
bool IsProgressiveId(uint32_t id) { return (id >= 1235 && id <= 1238) || (id >= 1250 && id <= 1253); }
// 720 is the fallback, so a new 1080-line ID has to be added here or its picture gets too few
// lines.
uint32_t LinesOfId(uint32_t id) { return (id >= 1235 && id <= 1243) || id == 1253 ? 1080 : 720; }

// The engine reads aligned frames; the buffer is page-aligned.
constexpr size_t kAlignment = 4096;

}  // namespace

// Pairs with aligned_alloc in the slot's constructor, whose memory must go back through free and
// not delete[]. The buffer's 1 MiB is 256 times the alignment, which keeps to the multiple that
// aligned_alloc asks for.
void CDNxHdNavigator::AlignedFree::operator()(uint8_t* p) const { std::free(p); }

// ---- navigator ----

CDNxHdNavigator::Slot::Slot() : data(static_cast<uint8_t*>(std::aligned_alloc(kAlignment, kDataBufferSize))) {}

CDNxHdNavigator::Slot::~Slot() {
  // The worker ends first: a decode it still runs uses the engine.
  worker.reset();
  // Second in order, because a decode on the worker may be waiting for this field worker's result.
  fieldWorker.reset();
  if (engine != nullptr) DNxHDEngine_Free(engine);
}

CDNxHdNavigator::CDNxHdNavigator() = default;

CDNxHdNavigator::~CDNxHdNavigator() { Close(); }

void CDNxHdNavigator::SetRequest(uint32_t readerFlags, bool skipField) {
  // The flags take effect at the next Open, whereas the skip setting is also read at each later
  // decode and seek.
  m_readerFlags = readerFlags;
  m_skipField = skipField;
}

void CDNxHdNavigator::SetDecodeAhead(bool on) {
  // Rewinding puts the reader back behind the current frame, so the switch neither loses nor
  // repeats one.
  DropAhead(true);
  m_decodeAhead = on;
}

bool CDNxHdNavigator::FitPicture(Slot& slot, const uint8_t* frame, uint32_t size, DNxHDFrameInfo& header) {
  // The engine's header call is given no size, so a frame shorter than a header has to be turned
  // away first.
  if (slot.engine == nullptr || size < kDNxHDHeaderSize ||
      DNxHDEngine_GetFrameInfo(slot.engine, frame, &header) != kDNxHDOk) {
    return false;
  }
  const uint32_t id = static_cast<uint32_t>(header.compressionId);
  const uint32_t width = static_cast<uint32_t>(header.samplesPerLine);
  const uint32_t lines = LinesOfId(id);
  CYUVFrame& picture = slot.picture;
  // An unchanged geometry keeps its buffer from frame to frame. A picture whose buffer is gone is
  // allocated again even if the geometry still matches.
  if (picture.buffer != nullptr && id == slot.compressionId && width == slot.width && lines == slot.lines) return true;
  // Another compression ID or geometry: a picture of its own.
  const bool progressive = IsProgressiveId(id);
  if (picture.MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(lines), 2,
                       progressive ? fourcc::YYUV : fourcc::YY2F) != 0 ||
      picture.buffer == nullptr) {
    // ID 0 marks a slot without a usable picture, and PublishPicture then keeps the navigator's
    // last known ID and scan type.
    slot.compressionId = 0;
    return false;
  }
  slot.compressionId = id;
  slot.width = width;
  slot.lines = lines;
  slot.progressive = progressive;
  picture.progressive = progressive ? 1 : 0;
  picture.aspectCode = 3;
  return true;
}

// A frame that failed to decode is published too, with its time and range. The cleared m_decoded
// is what makes the source's DecodeFrame refuse it.
void CDNxHdNavigator::Publish(Slot& slot, CTimeCode* tc) {
  PublishPicture(slot);
  m_decoded = slot.result == kDNxHDOk;
  Stamp(slot.seconds, slot.rangeBegin, slot.rangeEnd, tc);
}

void CDNxHdNavigator::PublishPicture(Slot& slot) {
  // The slot must be an element of m_slots, as its index comes from the pointer difference. The
  // next direct read uses that index to choose another slot.
  m_current = static_cast<int>(&slot - m_slots);
  CYUVFrame* picture = m_frame.GetFrame();
  if (picture != nullptr) {
    if (slot.picture.buffer != nullptr) {
      // Owned, not a view: the output helper may swap the current picture's
      // buffer into a target, which must then own it.
      if (MoveDecodedPicture(*picture, slot.picture) != 0) picture->Free();
      picture->aspectCode = 3;
    } else {
      picture->Free();
    }
  }
  if (slot.compressionId != 0) {
    m_compressionId = slot.compressionId;
    m_progressive = slot.progressive;
  }
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) {
    infos->aspectCode = 3;
    infos->matrixCoefficients = 1;
    infos->pictureStructure = 3;
  }
}

int CDNxHdNavigator::Open(const char* path, int) {
  if (m_reader) Close();
  m_limitsKnown = false;
  m_phases = 1;
  m_compressionId = 0;
  m_decoded = false;
  m_streaming = false;
  const std::string file = path != nullptr ? path : "";
  qvn::media::VideoDataType kind = qvn::media::VideoDataType::kUnknown;
  const MediaFileType type = Identify(file, &kind);
  m_fileType = type;
  VrkDataReader::MediaInfo info;
  info.path = file;
  info.mediaFileType = type;
  info.videoDataType = kind;
  info.flags = m_readerFlags;
  // Server clips over FTP too store a frame as two field units: read joined.
  if (type == MediaFile::kVrkDnxhd || qvn::media::IsGatewayClip(type) || type == MediaFile::kOvxFtp) {
    m_reader = CreateReader(info, 2);
    if (m_reader) {
      int32_t phases = 1;
      if (m_reader->GetPictureFormat(&phases, nullptr, nullptr) != -1 && phases > 1) m_phases = phases;
      // With several frames per step, field skipping is switched off. The source reads the changed
      // setting back after Open.
      if (m_phases >= 2) m_skipField = false;
    }
  } else if (type != MediaFile::kUnknown) {
    m_reader = CreateReader(info, 1);
  }
  if (!m_reader) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCDNxHdNavigator::Open - No DatReader. (" << LoggedMedia(file) << ")");
    return 0;
  }
  m_firstFieldIndex = m_reader->GetFirstFieldIndex();
  RefreshInOutSys();
  bool ready = true;
  // Each slot needs an engine and a buffer, not just the first, since the frames ahead decode in
  // the others. Close frees the engines, so a reopening makes new ones here.
  for (Slot& slot : m_slots) {
    if (slot.engine == nullptr) slot.engine = DNxHDEngine_Create();
    ready = ready && slot.engine != nullptr && slot.data != nullptr;
  }
  if (!ready) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCDNxHdNavigator::Open - Failed to Initialize Video Target ! no engine");
    return 0;
  }
  Slot& first = m_slots[0];
  uint8_t* data = first.data.get();
  uint32_t size = 0;
  double seconds = 0;
  const char* failure = nullptr;
  DNxHDFrameInfo header;
  // The first frame is read only for its header, which gives the picture's size. The reader may
  // have pointed data at its own memory, so the header is parsed from there and not from the slot.
  const int32_t r = m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds);
  if (r != 0) {
    failure = "GetNextData Failed";
  } else if (size > kDataBufferSize) {
    failure = "Buffer too small";
  } else if (!FitPicture(first, data, size, header)) {
    failure = "Failed to read DNxHD Frame header !";
  }
  if (failure != nullptr) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCDNxHdNavigator::Open - Failed to Initialize Video Target ! " << failure);
    return 0;
  }
  // The picture is sized; nothing is decoded yet.
  PublishPicture(first);
  return 1;
}

void CDNxHdNavigator::Close() {
  if (!m_reader) return;
  // No rewind, as the reader is closed next. The drop comes first because the workers may still be
  // decoding with the engines and pictures freed below.
  DropAhead(false);
  CloseReader();
  for (Slot& slot : m_slots) {
    slot.worker.reset();
    slot.fieldWorker.reset();
    if (slot.engine != nullptr) DNxHDEngine_Free(slot.engine);
    slot.engine = nullptr;
    slot.picture.Free();
    slot.compressionId = 0;
  }
  if (m_frame.GetFrame() != nullptr) m_frame.GetFrame()->Free();
  m_compressionId = 0;
  // CloseReader forgot the limits: a reopened navigator reads its media's own.
}

// Runs on the slot's worker for a frame read ahead and on the calling thread otherwise. That is
// why it is static and gets the skip setting as an argument.
int CDNxHdNavigator::DecodeSlot(Slot& slot, bool oneField) {
  DNxHDFrameInfo header;
  const uint8_t* data = slot.data.get();
  const uint32_t size = slot.size;
  if (!FitPicture(slot, data, size, header)) return kDNxHDBadHeaderPrefix;
  const bool progressive = slot.progressive;
  // A progressive frame has no single field to take, so it is decoded whole. For skipping, the
  // callers step over an entire unit instead.
  oneField = oneField && !progressive;
  // The engine is told what both buffers hold: a short frame or picture is refused, never overrun.
  CYUVFrame& picture = slot.picture;
  const uint32_t fourCC = progressive ? fourcc::YYUV : fourcc::YY2F;
  // A frame of two coding units: each field into its own half of the picture,
  // the second on the field worker, as the whole-frame decode places them.
  const size_t fieldBytes = DNxHDEngine_OutputBytes(slot.compressionId, fourCC, 1);
  // With fieldBytes at 2073600, the fields go to offsets 0 and 2073600 and the picture must hold
  // at least 4147200 bytes. If a condition fails, the single decode at the end does the whole job.
  if (!progressive && !oneField && (header.interlaceFlags & 2) != 0 && fieldBytes % 16 == 0 && fieldBytes > 0 &&
      picture.TotalSize() >= 2 * fieldBytes) {
    // Made at the first frame that needs it and then kept. If it cannot start, this frame is
    // decoded whole below and the next one tries again.
    if (!slot.fieldWorker) {
      auto worker = std::make_unique<FieldWorker>();
      if (worker->Start()) slot.fieldWorker = std::move(worker);
    }
    if (slot.fieldWorker) {
      slot.fieldWorker->Post(data, size, picture.buffer + fieldBytes, picture.TotalSize() - fieldBytes, fourCC);
      const int first = DNxHDEngine_DecodeFrameSized(slot.engine, data, size, picture.buffer, fieldBytes, fourCC, 1);
      // The wait must happen even when the first field failed: until it returns, the field worker
      // still reads the data and writes to the picture.
      const int second = slot.fieldWorker->Wait();
      // A compression that has no field decode takes the whole-frame one.
      if (first == kDNxHDOk && second == kDNxHDBadDecodeType)
        return DNxHDEngine_DecodeFrameSized(slot.engine, data, size, picture.buffer, picture.TotalSize(), fourCC, 3);
      return first != kDNxHDOk ? first : second;
    }
  }
  // The last argument chooses the fields: 1 the first, 2 the second, 3 both.
  return DNxHDEngine_DecodeFrameSized(slot.engine, data, size, picture.buffer, picture.TotalSize(), fourCC,
                                      oneField ? 1 : 3);
}

CDNxHdNavigator::FieldWorker::~FieldWorker() {
  // No thread exists if Start failed before making one. The flag is set under the mutex so that
  // Run cannot miss it between its test and its wait, and the engine is freed only after the join
  // because Run may still be decoding with it.
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }
  if (m_engine != nullptr) DNxHDEngine_Free(m_engine);
}

bool CDNxHdNavigator::FieldWorker::Start() {
  m_engine = DNxHDEngine_Create();
  if (m_engine == nullptr) return false;
  try {
    m_thread = qvn::platform::Thread(qvn::platform::Thread::Options{"dnxhd field", 0}, [this] { Run(); });
  } catch (...) {
    // The engine made above stays with the object, and the destructor frees it.
    return false;
  }
  return true;
}

// Takes one job at a time: each Post needs its Wait before the next, or the job's fields would be
// overwritten. Data and picture must stay valid until that Wait returns.
void CDNxHdNavigator::FieldWorker::Post(const uint8_t* data, size_t size, uint8_t* picture, size_t pictureBytes,
                                        uint32_t fourCC) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = data;
    m_size = size;
    m_picture = picture;
    m_pictureBytes = pictureBytes;
    m_fourCC = fourCC;
    m_posted = true;
    // Cleared so that Wait cannot take an earlier job's result for this one.
    m_done = false;
  }
  m_cv.notify_all();
}

// Blocks until a posted job has finished. As it consumes the done flag, a second call without a
// new Post would never return.
int CDNxHdNavigator::FieldWorker::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_cv.wait(lock, [this] { return m_done; });
  m_done = false;
  return m_result;
}

void CDNxHdNavigator::FieldWorker::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_cv.wait(lock, [this] { return m_posted || m_quit; });
    // Quit is tested before the job, so a job posted but not yet begun is dropped at shutdown.
    if (m_quit) return;
    m_posted = false;
    // The lock is let go during the decode so that Post's caller can go on with the first field.
    // The job's fields stay unchanged meanwhile, since no new Post comes before Wait.
    lock.unlock();
    const int r = DNxHDEngine_DecodeFrameSized(m_engine, m_data, m_size, m_picture, m_pictureBytes, m_fourCC, 2);
    lock.lock();
    m_result = r;
    m_done = true;
    m_cv.notify_all();
  }
}

void CDNxHdNavigator::Stamp(double seconds, int64_t begin, int64_t end, CTimeCode* tc) {
  CTimeCode at;
  // A time that cannot be turned into a timecode gives a default one, and the time in the frame
  // information then falls to 0 if that is not valid.
  if (!TimeCodeAtSeconds(seconds, at, m_phases > 1)) at = CTimeCode();
  m_frame.timeCode = at;
  m_frame.SetDataRange(begin, end);
  if (CVideoFrameInfos* infos = m_frame.GetInfos()) {
    infos->frameRateCode = static_cast<uint8_t>(at.GetVideoSystem());
    infos->time = at.IsValid() ? TcToSeconds(at) : 0;
  }
  if (tc != nullptr) *tc = at;
}

int CDNxHdNavigator::ReadInto(Slot& slot) {
  uint8_t* data = slot.data.get();
  slot.size = 0;
  slot.seconds = 0;
  // An error is preset, so a slot whose read fails cannot pass for a decoded one.
  slot.result = kDNxHDBadHeaderPrefix;
  slot.readResult = m_reader->GetNextData(&data, kDataBufferSize, &slot.size, &slot.seconds) != 0 ? 1 : 0;
  if (slot.readResult == 0 && slot.size > kDataBufferSize) slot.readResult = 2;
  if (slot.readResult != 0) return slot.readResult;
  // The engine reads an aligned frame, and the reader's own buffer changes
  // with its next read: the frame is kept in the slot.
  if (data != slot.data.get()) std::memcpy(slot.data.get(), data, slot.size);
  // Taken right after the read, because reading further ahead moves the reader's range on before
  // this frame is published.
  m_reader->GetRange(&slot.rangeBegin, &slot.rangeEnd);
  return 0;
}

// m_streaming turns true only once a forward read has delivered, so the first frame after a seek
// is decoded alone and reading ahead starts with the one after it.
bool CDNxHdNavigator::AheadAllowed() const {
  // Phases and skipped progressive units read more than one unit per frame.
  return m_decodeAhead && m_streaming && m_phases == 1 && !(m_skipField && m_progressive);
}

bool CDNxHdNavigator::StartAhead(Slot& slot) {
  // Queued before it is read, so that a failed read keeps its place in the order and is reported
  // when its turn comes.
  if (!m_ahead.Push(slot, "dnxhd ahead")) return false;
  if (ReadInto(slot) != 0) return true;  // the error is the answer to that frame's request
  const bool oneField = m_skipField;
  Slot* target = &slot;
  // From here until Wait the slot belongs to the worker. The skip setting goes along as a copy, so
  // the job does not read the navigator.
  slot.worker->Post([target, oneField] { return DecodeSlot(*target, oneField); });
  return true;
}

// The busy slot is passed along because it is no longer queued but still in use: of the three
// slots, one is being taken and two can be ahead.
void CDNxHdNavigator::FillAhead(const Slot* busy) {
  m_ahead.Fill(
      m_slots, busy, [this] { return AheadAllowed(); }, [this](Slot& slot) { return StartAhead(slot); });
}

void CDNxHdNavigator::DropAhead(bool rewind) {
  m_streaming = false;
  const int read = m_ahead.Drop();
  if (!rewind || !m_reader) return;
  // The reader stands after the frames read ahead: back over them.
  for (int i = 0; i < read; ++i) {
    if (m_reader->SkipPrevData() != 0) {
      // Readers that cannot step back read the unit instead. The current slot's buffer can be
      // overwritten for this, as its frame is already decoded.
      uint8_t* data = m_slots[m_current].data.get();
      uint32_t size = 0;
      double seconds = 0;
      m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds);
    }
  }
}

void CDNxHdNavigator::CountError(int result) {
  // Counted for the navigator's lifetime; the first six are logged.
  if (m_decodeErrors++ < kLoggedErrors) {
    char text[CTimeCode::kTextSize];
    // Publish has stamped m_frame before this is called, so the text shows the failed frame's own
    // time.
    m_frame.timeCode.Format(text, 2);
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tDNxHD Decoder returned an error ! [" << result << "] tc=" << text);
  }
}

// Returns 0 for each frame that was read, even if its decode failed; FrameDecoded tells the two
// apart. A read error is returned without publishing, so the previous frame stays current.
int CDNxHdNavigator::GetNextFrame(CTimeCode* tc, int* info) {
  if (!m_reader) return -1;
  Slot* slot = nullptr;
  if (!m_ahead.Empty()) {
    slot = &m_ahead.Pop();
    if (slot->readResult != 0) {
      m_streaming = false;
      return slot->readResult;
    }
    // The next frames are started before waiting for this one, so that their decodes overlap with
    // it.
    FillAhead(slot);
    slot->result = slot->worker->Wait();
  } else {
    // Nothing is queued here, so the slot after the current one is idle: after slot 2 comes (2 +
    // 1) % 3 = 0.
    slot = &m_slots[(m_current + 1) % (kFramesAhead + 1)];
    if (const int r = ReadInto(*slot); r != 0) {
      m_streaming = false;
      return r;
    }
    FillAhead(slot);
    slot->result = DecodeSlot(*slot, m_skipField);
  }
  Publish(*slot, tc);
  if (!m_decoded) CountError(slot->result);
  if (info != nullptr) *info = 1;
  // Skipping fields in progressive media delivers every other frame, so the reader moves past one
  // more unit.
  if (m_skipField && m_progressive && m_ahead.Empty() && m_reader->SkipNextData() != 0) {
    // Readers that cannot step over a unit read it instead.
    uint8_t* data = m_slots[(m_current + 1) % (kFramesAhead + 1)].data.get();
    uint32_t size = 0;
    double seconds = 0;
    m_reader->GetNextData(&data, kDataBufferSize, &size, &seconds);
  }
  m_streaming = true;
  return 0;
}

int CDNxHdNavigator::GetPrevFrame(CTimeCode* tc, int* info) {
  if (!m_reader) return -1;
  // With the frames ahead given back, the reader stands behind the current frame again, where
  // stepping backwards has to start.
  DropAhead(true);
  Slot& slot = m_slots[(m_current + 1) % (kFramesAhead + 1)];
  uint8_t* data = slot.data.get();
  uint32_t size = 0;
  double seconds = 0;
  if (m_skipField && m_progressive && m_reader->SkipPrevData() != 0) {
    m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds);
    // The read above may have moved this pointer to the reader's own memory, so it is set back to
    // the slot's buffer.
    data = slot.data.get();
  }
  const int32_t r = m_reader->GetPrevData(&data, kDataBufferSize, &size, &seconds);
  if (r != 0) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\tCDNxHdNavigator::GetPrevFrame - reader error " << r);
    return r;
  }
  if (size > kDataBufferSize) return -1;
  if (data != slot.data.get()) std::memcpy(slot.data.get(), data, size);
  slot.size = size;
  slot.seconds = seconds;
  m_reader->GetRange(&slot.rangeBegin, &slot.rangeEnd);
  slot.result = DecodeSlot(slot, m_skipField);
  Publish(slot, tc);
  if (!m_decoded) LOG4CXX_ERROR(SourceLogger(), "ERROR\tDNxHD Decoder returned an error ! [" << slot.result << "]");
  if (info != nullptr) *info = 1;
  return 0;
}

int CDNxHdNavigator::GetFrameAt(CTimeCode tc, int* info) {
  DropAhead(false);
  if (!m_reader || !RefreshInOutSys()) return -1;
  int32_t offset = static_cast<int32_t>(tc.GetFieldCount() - m_first);
  // Rounds down to the first field of the frame: offset 7 becomes 6.
  if (m_skipField && (offset & 1)) --offset;
  int32_t taken = 0;
  const int32_t seek = m_reader->GoToFieldOffset(offset, &taken);
  if (seek != 0) return seek;
  return GetNextFrame(nullptr, info);
}

int CDNxHdNavigator::Goto(CTimeCode tc, CTimeCode* reached) {
  if (!m_reader) return -1;
  uint32_t count = tc.GetFieldCount();
  if (m_skipField && !m_progressive && (count & 1) && tc.IsValid()) --count;
  // A position past the known end makes the limits be looked up again before anything is clamped,
  // so an outdated end does not cut the seek short.
  if (m_limitsKnown && tc.IsValid() && count > m_end) {
    m_limitsKnown = false;
    LOG4CXX_INFO(SourceLogger(), "INFO\tCDNxHdNavigator::Goto - Out of range TC -> RefreshInOutSys ...");
  }
  // A failed look-up leaves the reader where it was: the frames ahead go back.
  if (!RefreshInOutSys()) {
    DropAhead(true);
    return -1;
  }
  DropAhead(false);
  // With limits of 100 and 350, count 50 becomes 100 and goes to offset 0, while 400 becomes 350
  // and goes to offset 250. An invalid timecode goes to the start, and reached reports the clamped
  // position.
  if (!tc.IsValid() || count < m_first) count = m_first;
  if (count > m_end) count = m_end;
  int32_t taken = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(count - m_first), &taken) != 0) return -1;
  if (reached != nullptr) *reached = CTimeCode(count, m_videoSystem);
  return 0;
}

int CDNxHdNavigator::GotoFirstTc(CTimeCode* tc) {
  // The frames ahead are given back first, so the edge is looked for from where the caller left
  // the reader.
  DropAhead(true);
  return GotoReaderEdge(false, false, tc);
}

int CDNxHdNavigator::GotoLastTc(CTimeCode* tc) {
  DropAhead(true);
  return GotoReaderEdge(true, false, tc);
}

// ---- source ----

CBufferizedVideoDNxHDDecoder::CBufferizedVideoDNxHDDecoder(std::string creationText)
    : CBufferizedVideoDNxHDDecoder(std::move(creationText), std::make_unique<CDNxHdNavigator>()) {}

CBufferizedVideoDNxHDDecoder::CBufferizedVideoDNxHDDecoder(std::string creationText,
                                                           std::unique_ptr<CDNxHdNavigator> navigator)
    : CIntraFrameSource(std::move(creationText), std::move(navigator)) {
  m_parameters.m_bufferSize = 50;
  m_parameters.m_backGuard = 10;
}

bool CBufferizedVideoDNxHDDecoder::Open(const char* path, const char* options) {
  const char* text = ReadSwitches(options);
  // Has to come before the base's Open, during which the navigator creates its reader with these
  // flags.
  m_navigator->SetRequest(qvn::sources::ReaderFlagsForOptions(text), m_skipField);
  const bool opened = IVideoBufferizedDecoder::Open(path, options);
  // The navigator may have switched skipping off for its media. Without this copy, GetTcIn and
  // GetBufferIndex would go on counting as if fields were skipped.
  m_skipField = m_navigator->SkipField();
  return opened;
}

int CBufferizedVideoDNxHDDecoder::GetTcIn(CTimeCode* in, CTimeCode* out, bool*) {
  // The navigator counts the output's fields.
  return OutputRange(in, out, true, m_skipField);
}

int CBufferizedVideoDNxHDDecoder::DecodeFrame(CVideoTarget* first, CVideoTarget* second, int info) {
  CVideoTarget& frame = m_navigator->m_frame;
  // The navigator's current frame keeps its timecode after a failed decode, so the decode result
  // and the buffer are both tested before converting.
  if (!m_navigator->FrameDecoded() || frame.GetFrame() == nullptr || frame.GetFrame()->buffer == nullptr) return -1;
  return ConvertPhased(first, second, info, !m_navigator->IsProgressive());
}

int CBufferizedVideoDNxHDDecoder::GetBufferIndex(const CTimeCode* tc, bool fromFront) {
  const int index = IVideoBufferizedDecoder::GetBufferIndex(tc, fromFront);
  // Zero and negative answers pass through undivided.
  if (index <= 0) return index;
  // The base counts one entry per field.
  const int fieldsPerEntry = FieldsPerEntry(m_skipField && m_navigator->IsProgressive());
  // At two fields per entry, the base's index 10 becomes 5, and so does 11.
  return fieldsPerEntry > 1 ? index / fieldsPerEntry : index;
}
