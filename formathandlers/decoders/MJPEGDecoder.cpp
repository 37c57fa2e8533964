/*
 * Decodes Motion JPEG pictures into packed 4:2:2 targets, or stores their compressed bytes there
 * undecoded. CMJPEGDecoder holds the JPEG record, a snapshot of its tables and an optional pool of
 * worker threads; the derived decoders handle whole frames, single fields that may be paired in
 * one buffer, and pictures made of four interleaved JPEG streams. Each learns the picture size
 * from a baseline frame header and allocates the target when it is missing or too small.
 * UnpackFields afterwards splits the target into field targets or hands the stored bytes on. Each
 * worker shares a state block with the decoder, guarded by that block's mutex.
 */
#include "formathandlers/decoders/MJPEGDecoder.h"

#include <log4cxx/logger.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "formathandlers/decoders/FieldSplit.h"
#include "imaging/frame/FourCC.h"
#include "platform/jpeg/JpegStandardTables.h"
#include "platform/win32/Thread.h"
#include "toolbox/log/Loggers.h"

namespace jpeg = qvn::platform::jpeg;

namespace {

// Sides a frame header may name: M-JPEG pictures are video frames of packed
// 4:2:2 (an even width); larger ones, zero or an odd width are refused
// before any size is computed from them.
constexpr int kMaxPictureSide = 8192;
bool FitsPicture(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide && width % 2 == 0;
}

constexpr uint32_t kJpegFourCC = MakeFourCC("JPEG");

using VrkTbx::Log::CoreLog;

uint32_t Be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | uint32_t{p[1]}; }

// Copies the standard Huffman tables (luminance into slot 0, chrominance
// into slot 1) into a record's table area; false when they could not be read.
bool InstallStandardTables(jpeg::JpegProperties& target) {
  // Motion JPEG pictures often leave out their Huffman tables. The tables-only stream is read into
  // a record of its own, so the target's other settings stay as they are.
  jpeg::JpegProperties scratch;
  if (jpeg::JpegInit(&scratch) != 0) return false;
  scratch.input = MjpegStandardTables().data();
  scratch.inputSize = MjpegStandardTables().size();
  const bool ok = jpeg::JpegRead(&scratch, jpeg::kJpegReadTables) == 0;
  if (ok) {
    for (int i = 0; i < 2; ++i) {
      target.tables.dc[i] = scratch.tables.dc[i];
      target.tables.ac[i] = scratch.tables.ac[i];
      target.tables.dc[i].present = 1;
      target.tables.ac[i].present = 1;
    }
  }
  jpeg::JpegFree(&scratch);
  return ok;
}

// Asks for two bytes per pixel without row padding, so the output must hold w * h * 2 bytes:
// 414720 for a field of 720 x 288.
void SetImageProperties(jpeg::JpegProperties& p, const uint8_t* data, uint32_t size, uint8_t* out, int w, int h) {
  p.output = out;
  p.outputWidth = w;
  p.outputHeight = h;
  p.rowPadding = 0;
  p.outputChannels = 2;
  p.outputColor = jpeg::kJpegColorYCbCr;
  p.outputSubsampling = jpeg::kJpegSubsampling422;
  p.input = data;
  p.inputSize = size;
}

// The state pointer is taken by value, so the block lives until the thread ends, even when the
// decoder has already let go of it. The JPEG record is local to the thread and needs no lock.
void WorkerMain(std::shared_ptr<MjpegWorkerState> s) {
  jpeg::JpegProperties record;
  const bool ready = jpeg::JpegInit(&record) == 0;
  if (ready && s->useStandardTables) InstallStandardTables(record);
  const jpeg::JpegTables saved = record.tables;
  std::unique_lock lock(s->mutex);
  for (;;) {
    // The condition is tested under the mutex, so a job or a stop set before the wait begins is
    // seen, and a spurious wake-up goes back to waiting.
    s->wake.wait(lock, [&] { return s->go || s->stop; });
    if (s->stop) break;
    s->go = false;
    // The job is copied while the mutex is held, and the decoding runs without it, so nobody has
    // to wait for the mutex through a whole picture.
    const uint8_t* source = s->source;
    const uint32_t size = s->sourceSize;
    uint8_t* output = s->output;
    const int w = s->width;
    const int h = s->height;
    lock.unlock();
    // Counts as failed until the decoder says otherwise. A worker whose record could not be set up
    // still reports done, or WaitForWorkers would wait for it forever.
    int result = 1;
    if (ready && w > 0 && h > 0) {
      // Brings back the starting tables, so that tables read from an earlier picture do not carry
      // over into this one.
      record.tables = saved;
      SetImageProperties(record, source, size, output, w, h);
      result = jpeg::JpegRead(&record, jpeg::kJpegReadImage);
    }
    lock.lock();
    s->result = result;
    s->done = true;
    s->wake.notify_all();
  }
  if (ready) jpeg::JpegFree(&record);
  // The mutex is still held here, from the wait that ended the loop; the destructor waits for this
  // flag before it joins.
  s->finished = true;
  s->wake.notify_all();
}
}  // namespace

const std::vector<uint8_t>& MjpegStandardTables() {
  // Built at the first call. Initialisation of a local static is thread-safe, which matters
  // because workers can ask for the stream at the same time.
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, 0x00,
                              0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    for (const jpeg::HuffmanTableSpec& table : jpeg::kStandardHuffmanTables) {
      // The segment length counts its own 2 bytes, the class byte, the 16 code counts and the
      // values, but not the marker: a table of 12 values gives 31.
      const size_t length = 2 + 1 + 16 + table.count;
      s.insert(s.end(), {0xFF, 0xC4, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), table.classId});
      s.insert(s.end(), table.bits, table.bits + 16);
      s.insert(s.end(), table.values, table.values + table.count);
    }
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
  }();
  return stream;
}

// On success data points at the FF of the baseline frame header (FF C0), with the height at offset
// 5 and the width at offset 7. Both arguments may also have moved on failure, so callers pass
// copies.
bool FindJpegMarker(const uint8_t*& data, uint32_t& remaining) {
  if (data == nullptr) return false;
  // At least 10 bytes are left inside the loop, so the length and size fields of a header found
  // here can be read.
  while (remaining > 9) {
    if (data[0] == 0xFF && data[1] == 0xC0) return true;
    if (data[0] == 0xFF && ((data[1] >= 0xC1 && data[1] <= 0xCF) || (data[1] >= 0xDA && data[1] <= 0xFE))) {
      // The length field leaves out the 2 marker bytes: a length of 67 skips 69. Jumping over
      // whole segments keeps a FF C0 inside their payload from being taken for the frame header.
      const uint32_t skip = 2 + Be16(data + 2);
      if (remaining < skip) return false;
      data += skip;
      remaining -= skip;
      continue;
    }
    // Other bytes, and markers without a length such as FF D8, are passed one byte at a time.
    ++data;
    --remaining;
  }
  return false;
}

// Returns the surplus lines and columns of the coded picture over the nominal one, in that order.
// The rate codes are those of MPEG: 3 and 6 are 25 and 50, 4 and 7 are 29.97 and 59.94 pictures
// per second.
std::pair<int, int> ComputeMjpegCrop(int width, int height, int rateCode, bool interlacedFrame) {
  const bool rate25 = rateCode == 3 || rateCode == 6;
  const bool rate30 = rateCode == 4 || rateCode == 7;
  int h = height;
  int w = width;
  if (height >= 720) {
    h = height < 1080 ? 720 : 1080;
  } else if (interlacedFrame) {
    h = rate25 ? 576 : (rate30 ? 480 : height);
  } else if (height < 540) {
    h = rate25 ? 288 : (rate30 ? 240 : height);
    // A coded width of 384 thus leaves 32 surplus columns.
    if (width <= 384) w = 352;
  } else {
    h = 540;
    if (w == 1472) w = 1440;
    if (w == 1216) w = 1200;
    if (w == 1408) w = 1376;
    // Cuts other widths down to a multiple of 16: 1928 becomes 1920 with 8 surplus columns. The
    // three widths set above are multiples of 16 already and pass unchanged.
    w = w / 16 * 16;
  }
  int vertical = height - h;
  // A surplus of more than 16 lines, or a picture smaller than nominal, is not cropped vertically.
  if (vertical < 1 || vertical > 16) vertical = 0;
  // The sign depends on the nominal height: 1088 lines give -8, while 248 lines at rate code 4,
  // not interlaced, give 8.
  if (h >= 540) vertical = -vertical;
  return {vertical, width - w};
}

// ---- CMJPEGDecoder ---------------------------------------------------------

CMJPEGDecoder::CMJPEGDecoder(bool useStandardTables) {
  if (jpeg::JpegInit(&m_jpeg) == 0 && useStandardTables) InstallStandardTables(m_jpeg);
  // Taken after the standard tables are in, since DecodeJpeg restores this snapshot before each
  // picture.
  m_savedTables = m_jpeg.tables;
}

CMJPEGDecoder::~CMJPEGDecoder() {
  jpeg::JpegFree(&m_jpeg);
  // Moves the busy workers to the idle list, so the two loops below reach the whole pool.
  WaitForWorkers();
  for (MjpegWorker* w : m_idle) {
    {
      // The flag is set under the mutex, so a worker between its test and its wait cannot miss the
      // wake-up. Telling them all before waiting for one lets them wind down side by side.
      std::lock_guard lock(w->state->mutex);
      w->state->stop = true;
    }
    w->state->wake.notify_all();
  }
  for (MjpegWorker* w : m_idle) {
    // A worker still busy after the wait is left to end on its own; its
    // state stays alive with it.
    std::unique_lock lock(w->state->mutex);
    const bool ended = w->state->wake.wait_for(lock, std::chrono::milliseconds(kWorkerJoinMs),
                                               [&] { return w->state->finished; });
    // Must come before the delete: the worker may hold the last reference to the state, and with
    // it to the mutex this lock refers to.
    lock.unlock();
    if (ended) {
      w->thread.join();
    } else {
      w->thread.detach();
    }
    delete w;
  }
  m_idle.clear();
}

// Uses the learnt picture size, so m_width and m_height must be set and the output must hold
// m_width * m_height * 2 bytes. Returns 1 on failure, else 0.
int CMJPEGDecoder::DecodeJpeg(const uint8_t* data, uint32_t size, uint8_t* output) {
  m_jpeg.tables = m_savedTables;
  SetImageProperties(m_jpeg, data, size, output, m_width, m_height);
  return jpeg::JpegRead(&m_jpeg, jpeg::kJpegReadImage) != 0 ? 1 : 0;
}

int CMJPEGDecoder::StartWorkers(int count, bool useStandardTables) {
  // An existing pool is kept, so a decoder may call this again after each new allocation.
  if (!m_idle.empty() || !m_busy.empty()) return WorkerCount();
  // With one processor, or an unknown number (reported as 0), no threads are made and DispatchJob
  // decodes in the calling thread.
  if (std::thread::hardware_concurrency() <= 1) return 0;
  m_bStopCreated = true;
  for (int i = 0; i < count; ++i) {
    auto* w = new MjpegWorker();
    w->state = std::make_shared<MjpegWorkerState>();
    w->state->useStandardTables = useStandardTables;
    w->thread = qvn::platform::Thread(WorkerMain, w->state);
    m_idle.push_back(w);
  }
  return count;
}

// With workers, 0 means that the job was handed over, not that it has been decoded. The data and
// the output must stay in place until WaitForWorkers returns.
int CMJPEGDecoder::DispatchJob(const uint8_t* data, uint32_t size, uint8_t* output) {
  if (m_idle.empty() && m_busy.empty()) return DecodeJpeg(data, size, output);
  MjpegWorker* w = nullptr;
  if (!m_idle.empty()) {
    w = m_idle.back();
    m_idle.pop_back();
  } else {
    // With no worker idle, the one given its job first is waited for and used again.
    w = m_busy.front();
    m_busy.erase(m_busy.begin());
    std::unique_lock lock(w->state->mutex);
    w->state->wake.wait(lock, [&] { return w->state->done; });
  }
  {
    std::lock_guard lock(w->state->mutex);
    // Cleared before the new job starts; a done flag left from the previous job would end the next
    // wait too early.
    w->state->done = false;
    w->state->source = data;
    w->state->sourceSize = size;
    w->state->output = output;
    w->state->width = m_width;
    w->state->height = m_height;
    w->state->go = true;
  }
  w->state->wake.notify_all();
  m_busy.push_back(w);
  return 0;
}

// Waits for each outstanding job, puts its worker back on the idle list and returns how many of
// these jobs failed.
int CMJPEGDecoder::WaitForWorkers() {
  int failed = 0;
  for (MjpegWorker* w : m_busy) {
    std::unique_lock lock(w->state->mutex);
    w->state->wake.wait(lock, [&] { return w->state->done; });
    w->state->done = false;
    if (w->state->result != 0) ++failed;
    m_idle.push_back(w);
  }
  m_busy.clear();
  return failed;
}

// Callers must have checked the target and its frame. The chroma format 2 is 4:2:2.
int CMJPEGDecoder::AllocatePicture(uint16_t width, uint16_t height, uint32_t fourCC, const char* source) {
  CYUVFrame* frame = m_pTarget->GetFrame();
  const int r = frame->MemAlloc(width, height, 2, fourCC);
  if (r != 0 || frame->buffer == nullptr) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "CMJPEGDecoder - Unable to allocate mem for Pal Frame (iret = %d, _JPEGPictureWidth = "
                  "%d,_JPEGPictureHeight = %d )",
                  r, m_width, m_height);
    LOG4CXX_ERROR(CoreLog(), source << ": " << line);
    // An allocation that reports success but leaves no buffer still has to give a result other
    // than 0.
    return r != 0 ? r : -1;
  }
  return 0;
}

// The first field in time is the top one when topFieldFirst is set; without it the second is.
// Timecodes for which SwapsFieldLabels holds turn the answer round.
bool CMJPEGDecoder::IsTopFromTimeCode(const CTimeCode& tc, bool topFieldFirst) const {
  bool isTop = topFieldFirst ? !tc.IsSecondField() : tc.IsSecondField();
  if (qvn::decoders::SwapsFieldLabels(tc)) isTop = !isTop;
  return isTop;
}

// Keeps a compressed picture in the frame buffer as a 4-byte size in the machine's byte order,
// followed by the data. The sum is made in 64 bits, so a huge size cannot wrap past the check.
bool CMJPEGDecoder::StoreBytes(const uint8_t* data, uint32_t size) {
  CYUVFrame* frame = m_pTarget->GetFrame();
  if (frame == nullptr || frame->buffer == nullptr || data == nullptr ||
      uint64_t{size} + 4 > frame->TotalSize()) {
    return false;
  }
  std::memcpy(frame->buffer, &size, 4);
  std::memcpy(frame->buffer + 4, data, size);
  // This code marks the buffer as compressed; UnpackFields chooses its path by it.
  frame->fourCC = kJpegFourCC;
  return true;
}

// Returns -2 without a decoded frame, 1 when compressed bytes cannot be handed to the first
// target, and otherwise 0.
int CMJPEGDecoder::UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -2;
  CYUVFrame* f = m_pTarget->GetFrame();
  if (f->fourCC == kJpegFourCC) {
    if (first == nullptr || first->GetFrame() == nullptr) return 1;
    CYUVFrame* a = first->GetFrame();
    // The target is allocated with the picture's uncompressed layout. The total sizes must agree,
    // because the two frames swap buffers below while their geometry stays in place.
    if (a->MemAlloc(f->width, f->height, f->chromaFormat, fourcc::YUY2) != 0 || a->buffer == nullptr ||
        a->TotalSize() != f->TotalSize()) {
      return 1;
    }
    a->aspectCode = f->aspectCode;
    a->progressive = f->progressive;
    // Restores the compressed mark that the allocation as YUY2 did not give.
    a->fourCC = f->fourCC;
    first->CopyTimeCodesFrom(*m_pTarget);
    first->CopyFrameInfosFrom(*m_pTarget);
    // Hands the bytes over without copying them. The decoder's frame gets the target's buffer in
    // return and is labelled YUY2 again, as its compressed picture is gone.
    std::swap(a->buffer, f->buffer);
    f->fourCC = fourcc::YUY2;
    return 0;
  }
  const CVideoFrameInfos* infos = m_pTarget->GetInfos();
  // Counts as interlaced when the buffer holds both fields (structure 3) and is not marked
  // progressive; ComputeMjpegCrop then measures against full-frame heights.
  const bool interlaced = f->progressive == 0 && infos != nullptr && infos->pictureStructure == 3;
  const auto [vertical, horizontal] =
      ComputeMjpegCrop(f->width, f->height, infos != nullptr ? infos->frameRateCode : 0, interlaced);
  CAVSourceHelper::OutputOptions options;
  options[CAVSourceHelper::OutputOptions::kCount - 1] = 2;
  m_sourceHelper.ConvertFrame(m_pTarget, true, first, second, options, interlaced, topFirst ? 1 : 0, vertical,
                              horizontal);
  return 0;
}

// ---- CMJPEGFrameDecoder ----------------------------------------------------

CMJPEGFrameDecoder::CMJPEGFrameDecoder(bool useStandardTables) : CMJPEGDecoder(useStandardTables) {}

int CMJPEGFrameDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  bool learnt = false;
  // A negative width means that no size has been learnt yet.
  if (m_width < 0) {
    const uint8_t* p = data;
    uint32_t left = size;
    if (!FindJpegMarker(p, left)) {
      LOG4CXX_ERROR(CoreLog(), "MJPEGFrameDecoder: *** CMJPEGDecoder - Unable to find Encoded Picture resolution !!");
      return -2;
    }
    // Behind the marker come 2 length bytes and 1 precision byte, then the height and the width.
    m_height = static_cast<int>(Be16(p + 5));
    m_width = static_cast<int>(Be16(p + 7));
    if (!FitsPicture(m_width, m_height)) {
      LOG4CXX_ERROR(CoreLog(), "MJPEGFrameDecoder: *** CMJPEGDecoder - picture of " << m_width << " x " << m_height
                                                                                 << " refused");
      // Back to the unlearnt state, so the next picture is searched again.
      m_width = m_height = -1;
      return -2;
    }
    // FitsPicture limits both sides to 8192, so the product is at most 134217728 and fits in an
    // int, and the casts to 16 bits below lose nothing.
    m_pictureBytes = m_width * m_height * 2;
    learnt = true;
  }
  CYUVFrame* frame = m_pTarget->GetFrame();
  // A newly learnt size allocates even if the old buffer is large enough, so that the frame takes
  // on the new geometry.
  if (learnt || frame->buffer == nullptr || frame->TotalSize() < static_cast<uint32_t>(m_pictureBytes)) {
    if (AllocatePicture(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), fourcc::YUY2,
                        "MJPEGFrameDecoder") != 0) {
      return -1;
    }
    frame->progressive = 1;
    if (m_height >= 720) m_pTarget->SetAspectRatioCode(3);
  }
  DecodeJpeg(data, size, frame->buffer);
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->pictureStructure = 3;
    infos->matrixCoefficients = 5;
  }
  frame->fourCC = fourcc::YUY2;
  return 0;
}

// ---- CMJPEGSingleFieldDecoder ----------------------------------------------

CMJPEGSingleFieldDecoder::CMJPEGSingleFieldDecoder(bool topFieldFirst, bool fieldPairing)
    : CMJPEGDecoder(true), m_bTopFieldFirst(topFieldFirst), m_bFieldPairing(fieldPairing) {}

bool CMJPEGSingleFieldDecoder::LearnSize(const uint8_t* data, uint32_t size) {
  // A size once learnt is kept, and later pictures are decoded with it.
  if (m_width >= 0) return true;
  if (data == nullptr) return false;
  for (uint32_t left = size; left > 9; --left, ++data) {
    if (data[0] == 0xFF && data[1] == 0xC0) {
      m_height = static_cast<int>(Be16(data + 5));
      m_width = static_cast<int>(Be16(data + 7));
      if (!FitsPicture(m_width, m_height)) {
        m_width = m_height = -1;
        return false;
      }
      m_pictureBytes = m_width * m_height * 2;
      return true;
    }
  }
  return false;
}

int CMJPEGSingleFieldDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) return -1;
  if (!LearnSize(data, size)) {
    LOG4CXX_ERROR(CoreLog(),
                  "MJPEGSingleFieldDecoder: *** CMJPEGDecoder - Unable to find Encoded Picture resolution !!");
    return -2;
  }
  CYUVFrame* frame = m_pTarget->GetFrame();
  // With pairing, the buffer holds two fields one behind the other: 720 x 288 needs 2 * 414720 =
  // 829440 bytes.
  const uint32_t need = static_cast<uint32_t>(m_pictureBytes) * (m_bFieldPairing ? 2u : 1u);
  if (frame->buffer == nullptr || frame->TotalSize() < need) {
    if (AllocatePicture(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_bFieldPairing ? 2 * m_height : m_height),
                        m_bFieldPairing ? fourcc::YU2F : fourcc::YUY2, "MJPEGSingleFieldDecoder") != 0) {
      return -1;
    }
    if (m_height >= 360) m_pTarget->SetAspectRatioCode(3);
  }
  const bool isTop = IsTopFromTimeCode(timeCode, m_bTopFieldFirst);
  uint8_t* dest = frame->buffer;
  // The half is chosen by order in time: the second field goes behind the first.
  if (m_bFieldPairing && timeCode.IsSecondField()) dest += m_pictureBytes;
  if (DecodeJpeg(data, size, dest) != 0) LOG4CXX_ERROR(CoreLog(), "MJPEGSingleFieldDecoder: JPEG Decoder ERROR ...");
  if (m_bFieldPairing && !m_bTopFieldFirst && !isTop && m_height > 0) {
    const size_t row = static_cast<size_t>(m_width) * 2;
    // Moves the field down one line. Source and destination overlap, hence memmove, and the last
    // line is dropped: of 288 lines, 0 to 286 become 1 to 287.
    std::memmove(frame->buffer + row, frame->buffer, row * static_cast<size_t>(m_height - 1));
    // Fills the freed top line with black: luma 0x10 and chroma 0x80.
    for (size_t i = 0; i + 3 < row; i += 4) {
      frame->buffer[i] = 0x10, frame->buffer[i + 1] = 0x80, frame->buffer[i + 2] = 0x10, frame->buffer[i + 3] = 0x80;
    }
  }
  frame->fourCC = m_bFieldPairing ? fourcc::YU2F : fourcc::YUY2;
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->pictureStructure = m_bFieldPairing ? 3 : (isTop ? 1 : 2);
    infos->matrixCoefficients = 5;
  }
  return 0;
}

int CMJPEGSingleFieldDecoder::StoreCompressedFrame(const uint8_t* data, uint32_t size, const CTimeCode* timeCode) {
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr || timeCode == nullptr) return -1;
  if (m_width < 0) {
    if (!LearnSize(data, size)) return -2;
    // The buffer gets the size of an uncompressed picture, which then limits the compressed size
    // that StoreBytes accepts.
    if (AllocatePicture(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), fourcc::YUY2,
                        "MJPEGSingleFieldDecoder") != 0) {
      return -1;
    }
  }
  const bool isTop = IsTopFromTimeCode(*timeCode, m_bTopFieldFirst);
  // A compressed frame larger than the picture buffer is refused, not cut.
  if (!StoreBytes(data, size)) return -1;
  qvn::decoders::StampPicture(m_pTarget, *timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->pictureStructure = isTop ? 1 : 2;
    infos->matrixCoefficients = 5;
  }
  return 0;
}

// ---- CMJPEGMultiDecoder ----------------------------------------------------

CMJPEGMultiDecoder::CMJPEGMultiDecoder(bool topFieldFirst, bool progressive, bool fieldPairing)
    : CMJPEGDecoder(true),
      m_bTopFieldFirst(topFieldFirst),
      m_bProgressive(progressive),
      m_bFieldPairing(fieldPairing && !progressive) {}

CMJPEGMultiDecoder::~CMJPEGMultiDecoder() = default;

// The input repeats blocks of 256 bytes with 64 for each stream; the output holds the four streams
// one behind the other. With a size of 1024, block 2 of stream 1 goes from offset 64 + 512 = 576
// to 256 + 128 = 384. Bytes after the last whole block are not copied.
void CMJPEGMultiDecoder::SplitStreams(const uint8_t* frame, uint32_t size, uint8_t* out, bool swapWords) {
  const uint32_t quarter = size / 4;
  const uint32_t blocks = size / 256;
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t j = 0; j < blocks; ++j) {
      const uint8_t* src = frame + 64 * k + 256 * j;
      uint8_t* dst = out + k * quarter + 64 * j;
      if (!swapWords) {
        std::memcpy(dst, src, 64);
        continue;
      }
      for (int w = 0; w < 64; w += 4) {
        // Reverses the bytes of each 4-byte word: 1 2 3 4 becomes 4 3 2 1.
        dst[w] = src[w + 3], dst[w + 1] = src[w + 2], dst[w + 2] = src[w + 1], dst[w + 3] = src[w];
      }
    }
  }
}

// Takes 32 bytes, which are 16 pixels, from each stream in turn. Streams 480 wide give 30 groups a
// line and an output line of 1920 pixels. The width must be a multiple of 16 for the lines to stay
// aligned.
void CMJPEGMultiDecoder::WeaveStreams(const uint8_t* const streams[4], int width, int height, uint8_t* out) {
  const size_t groups = static_cast<size_t>(width) * static_cast<size_t>(height) / 16;
  for (size_t i = 0; i < groups; ++i) {
    for (int k = 0; k < 4; ++k) {
      std::memcpy(out, streams[k] + 32 * i, 32);
      out += 32;
    }
  }
}

int CMJPEGMultiDecoder::Decode(const uint8_t* data, uint32_t size, CTimeCode timeCode) {
  // One whole interleaved block is the least that can be split; it also covers the four bytes
  // tested below.
  if (data == nullptr || size < 256) return -2;
  if (m_workCapacity < size) {
    // Grows with a quarter to spare, so slightly larger pictures that follow need no new buffer.
    m_workCapacity = static_cast<uint32_t>(static_cast<uint64_t>(size) * 5 / 4);
    m_work.assign(m_workCapacity, 0);
  }
  // Decided once, on the first picture: a readable JPEG start (FF D8 FF DB) means the bytes are in
  // order, anything else that words must be reversed. Later pictures use the same mode.
  if (m_copyMode == 0) {
    m_copyMode = (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF && data[3] == 0xDB) ? 1 : 2;
  }
  SplitStreams(data, size, m_work.data(), m_copyMode == 2);
  if (m_pTarget == nullptr || m_pTarget->GetFrame() == nullptr) {
    LOG4CXX_ERROR(CoreLog(), "MJPEGMultiDecoder: No videotarget");
    return -1;
  }
  const uint32_t quarter = size / 4;
  CYUVFrame* frame = m_pTarget->GetFrame();
  const uint64_t need = uint64_t{4} * static_cast<uint64_t>(std::max(m_width, 0)) * std::max(m_height, 0) * 2 *
                        (m_bFieldPairing ? 2 : 1);
  if (frame->buffer == nullptr || m_width < 0 || frame->TotalSize() < need) {
    // The size is read from the first stream alone and used for all four; the full picture is four
    // times as wide.
    const uint8_t* p = m_work.data();
    uint32_t left = quarter;
    if (!FindJpegMarker(p, left)) {
      LOG4CXX_ERROR(CoreLog(), "MJPEGMultiDecoder: *** CMJPEGDecoder - Unable to find Encoded Picture resolution !!");
      return -2;
    }
    m_height = static_cast<int>(Be16(p + 5));
    m_width = static_cast<int>(Be16(p + 7));
    if (!FitsPicture(m_width, m_height) || 4 * m_width > 0xFFFF) {
      m_width = m_height = -1;
      return -2;
    }
    m_pictureBytes = m_width * m_height * 2;
    if (m_height == 544) m_height = 540;
    if (m_width <= 0 || m_height <= 0 || 4 * m_width > 0xFFFF) {
      m_width = m_height = -1;
      return -2;
    }
    if (AllocatePicture(static_cast<uint16_t>(4 * m_width),
                        static_cast<uint16_t>(m_bFieldPairing ? 2 * m_height : m_height),
                        m_bFieldPairing ? fourcc::YU2F : fourcc::YUY2, "MJPEGMultiDecoder") != 0) {
      return -1;
    }
    m_pTarget->SetAspectRatioCode(3);
    if (m_bProgressive) frame->progressive = 1;
    for (auto& out : m_outputs) out.assign(static_cast<size_t>(m_pictureBytes), 0);
    StartWorkers(4, true);
  }
  const bool isTop = IsTopFromTimeCode(timeCode, m_bTopFieldFirst);
  for (uint32_t k = 0; k < 4; ++k) DispatchJob(m_work.data() + k * quarter, quarter, m_outputs[k].data());
  // Has to finish before the weaving, which reads the outputs, and before the next picture
  // overwrites the split input.
  WaitForWorkers();

  uint8_t* dest = frame->buffer;
  // Here the half is chosen by parity, not by order in time: the top field is stored first, the
  // bottom field behind it.
  if (m_bFieldPairing && !isTop) dest += static_cast<size_t>(4) * m_width * m_height * 2;
  const uint8_t* streams[4] = {m_outputs[0].data(), m_outputs[1].data(), m_outputs[2].data(), m_outputs[3].data()};
  WeaveStreams(streams, m_width, m_height, dest);

  frame->fourCC = m_bFieldPairing ? fourcc::YU2F : fourcc::YUY2;
  qvn::decoders::StampPicture(m_pTarget, timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->pictureStructure = (m_bProgressive || m_bFieldPairing) ? 3 : (isTop ? 1 : 2);
    infos->matrixCoefficients = 5;
  }
  return 0;
}

int CMJPEGMultiDecoder::StoreCompressedFrame(const uint8_t* data, uint32_t size, const CTimeCode* timeCode) {
  if (timeCode == nullptr) return -1;
  // The first picture is decoded instead of stored, which learns the size and allocates the buffer
  // that later compressed pictures go into.
  if (m_width < 0) return Decode(data, size, *timeCode);
  if (m_pTarget == nullptr || !StoreBytes(data, size)) return -1;
  qvn::decoders::StampPicture(m_pTarget, *timeCode);
  if (CVideoFrameInfos* infos = m_pTarget->GetInfos()) {
    infos->pictureStructure = m_bProgressive ? 3 : (IsTopFromTimeCode(*timeCode, m_bTopFieldFirst) ? 1 : 2);
  }
  return 0;
}
