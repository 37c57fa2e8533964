/*
 * Opens an MPEG-4 proxy with the matching reader, decodes its data units and hands each picture,
 * scaled into a CIF frame, to DeliverDecodedFrame. Both directions run through Decode, which feeds
 * the decoder until a picture is ready. The positioning methods move the reader, call Restart and
 * then decode at least one picture. Pictures take their timecode from m_running, which advances
 * frame by frame and is set anew from the time of each data unit. No lock is taken here, so
 * callers must keep decoding, seeking and closing apart.
 */
#include "plugins/sources/vsrc_mp4/VideoMP4Navigator.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "platform/paths/below_root.h"
#include "plugins/sources/framework/SourceLog.h"
#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"
#include "vrkdatareader/fileio/VrkFileReader.h"
#include "vrkdatareader/p2/P2Readers.h"
#include "vrkdatareader/proxy/IMXProxyReaders.h"
#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"

using qvn::platform::codec::Mpeg4Decoder;
using qvn::platform::codec::Mpeg4Picture;

namespace {

using qvn::media::MediaFile;

// The opened video reader of a proxy type, or null.
std::shared_ptr<CVrkDataReader> OpenProxyReader(const std::string& path, MediaFile type, const std::string& name) {
  std::shared_ptr<CVrkDataReader> reader;
  switch (type) {
    case MediaFile::kImxProxy: reader = std::make_shared<CIMXProxyVideoReader>(name); break;
    case MediaFile::kP2Proxy: reader = std::make_shared<CP2ProxyVideoReader>(name); break;
    case MediaFile::kMxfOp1aMpeg4: reader = std::make_shared<CMPEG4Op1aVideoReader>(name); break;
    default: return nullptr;
  }
  // Opened on the path by the access handler.
  CVrkFileReader* file = VrkAccessHandler::CreateFileReaderWithSettings(path.c_str(), 0, name);
  if (file == nullptr) return nullptr;
  return reader->Open(file, 1) == 0 ? reader : nullptr;
}

// One plane: source lines of width samples into target lines of tw samples.
void ScalePlane(const uint8_t* src, int stride, int width, int height, uint8_t* dst, int tw, int th) {
  // The share of extra samples due per source sample. It is summed up, and a sample is inserted
  // whenever the sum reaches a half: 176 to 352 gives 1, so each sample is followed by one extra.
  const double fx = static_cast<double>(tw) / width - 1;
  const double fy = static_cast<double>(th) / height - 1;
  int written = 0;
  double sumY = 0;
  for (int y = 0; y < height && written < th; ++y) {
    const uint8_t* s = src + static_cast<size_t>(y) * stride;
    uint8_t* d = dst + static_cast<size_t>(written) * tw;
    int x = 0;
    double sumX = 0;
    for (int i = 0; i < width && x < tw; ++i) {
      d[x++] = s[i];
      sumX += fx;
      while (sumX >= 0.5 && x < tw) {
        // An inserted sample is the mean of its neighbours, so 10 and 20 give 15; the first and
        // last columns have one neighbour and repeat themselves.
        const bool inner = i > 0 && i + 1 < width;
        d[x++] = inner ? static_cast<uint8_t>((s[i - 1] + s[i + 1]) >> 1) : s[i];
        sumX -= 1;
      }
    }
    // Rounding can leave the line short, so its last sample fills the rest. This needs at least
    // one source sample, which ScaleToCif checks.
    if (x < tw) std::memset(d + x, d[x - 1], static_cast<size_t>(tw - x));
    ++written;
    sumY += fy;
    // Lines are repeated, not blended. From 240 to 288 the sum grows by 0.2, so the third line is
    // the first to be doubled and then every fifth after it.
    while (sumY >= 0.5 && written < th) {
      std::memcpy(dst + static_cast<size_t>(written) * tw, d, static_cast<size_t>(tw));
      ++written;
      sumY -= 1;
    }
  }
}

}  // namespace

bool ScaleToCif(const Mpeg4Picture& p, CYUVFrame& target) {
  const int tw = target.width;
  const int th = target.height;
  // ScalePlane can add samples but not merge them, so a picture wider than the target is refused.
  if (p.luma == nullptr || p.width <= 0 || p.height <= 0 || p.width > tw || (p.width == tw && p.height > th))
    return false;
  // The three planes lie one after another in a single buffer, luma first, then the two chroma
  // planes of equal size.
  uint8_t* y = target.buffer;
  uint8_t* u = y + target.lumaSize;
  uint8_t* v = u + target.chromaSize;
  ScalePlane(p.luma, p.stride, p.width, p.height, y, tw, th);
  // A chroma plane holds half the samples and lines, rounded up: an odd
  // size keeps its last column and line.
  const int cw = (p.width + 1) / 2;
  const int ch = (p.height + 1) / 2;
  ScalePlane(p.cb, p.chromaStride, cw, ch, u, tw / 2, th / 2);
  ScalePlane(p.cr, p.chromaStride, cw, ch, v, tw / 2, th / 2);
  return true;
}

CVideoMP4Navigator::CVideoMP4Navigator(std::string name)
    : m_name(std::move(name)), m_buffer(kBufferSize), m_frame(new CVideoFrameInfos()) {}

CVideoMP4Navigator::~CVideoMP4Navigator() { Close(); }

int CVideoMP4Navigator::GetFirstFieldIndex() { return m_reader ? m_reader->GetFirstFieldIndex() : 0; }

bool CVideoMP4Navigator::Open(const std::string& path, int fileType) {
  Close();
  MediaFile type = qvn::media::MediaFileOf(fileType);
  if (type == MediaFile::kUnknown) {
    // A clip XML by its text, else the first proxy reader that opens it.
    std::vector<uint8_t> head(64, 0);
    if (FILE* f = qvn::platform::FopenBelowRoot(path, "rb")) {
      // Cut to the bytes really read, so a short file is searched without padding.
      head.resize(std::fread(head.data(), 1, head.size(), f));
      std::fclose(f);
    }
    const std::string text(head.begin(), head.end());
    if (text.find("<?xml") != std::string::npos || text.find("<P2Main") != std::string::npos) {
      type = MediaFile::kP2;
    } else {
      for (MediaFile candidate : {MediaFile::kP2Proxy, MediaFile::kMxfOp1aMpeg4, MediaFile::kImxProxy}) {
        // Opened just as a probe: the reader is dropped at once and the chosen type is opened
        // again below.
        if (OpenProxyReader(path, candidate, m_name) != nullptr) {
          type = candidate;
          break;
        }
      }
    }
  }
  if (type == MediaFile::kP2) {
    CP2XMLParser clip;
    if (clip.OpenXmlFile(path) != 0) {
      LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMP4Navigator::Open - clip " << LoggedMedia(path) << " does not parse");
      return false;
    }
    int vs = clip.startTimecode.GetVideoSystem();
    if (vs > 5) vs -= 3;
    m_system = VrkTbx::ClampVideoSystem(vs);
    // For a clip the position, length and system come from the XML, not from the proxy's own
    // reader.
    m_in = clip.startTimecode.GetFieldCount();
    m_duration = clip.duration;
    m_reader = OpenProxyReader(clip.proxyPath, MediaFile::kP2Proxy, m_name);
  } else if (type == MediaFile::kImxProxy || type == MediaFile::kP2Proxy || type == MediaFile::kMxfOp1aMpeg4) {
    m_reader = OpenProxyReader(path, type, m_name);
    if (m_reader) {
      uint32_t in = 0;
      uint32_t out = 0;
      int32_t vs = 0;
      m_reader->GetInOut(&in, &out, &vs);
      m_in = in;
      // An out point before the in point gives 0; the unsigned difference would wrap to a huge
      // length.
      m_duration = out > in ? out - in : 0;
      m_system = VrkTbx::ClampVideoSystem(vs) != VrkTbx::VS_NONE ? VrkTbx::ClampVideoSystem(vs) : VrkTbx::VS_PAL;
    }
  } else {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMP4Navigator::Open - " << LoggedMedia(path) << " is of type " << type
                                                                      << ", not an MPEG-4 proxy");
    return false;
  }
  if (!m_reader) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMP4Navigator::Open - no reader for " << LoggedMedia(path));
    return false;
  }
  m_fileType = type;
  m_frame.timeCode = CTimeCode();
  m_running = CTimeCode();
  m_endForward = m_endBackward = m_newUnit = false;
  m_decoder = Mpeg4Decoder::Create();
  m_pending = 0;
  m_readAt = 0;
  // -1 means that no picture has been decoded yet; the first forward decode sets the size and
  // allocates the frame.
  m_width = m_height = -1;
  int32_t rate = 0;
  int32_t unit = 0;
  uint8_t aspect = 2;
  m_reader->GetPictureFormat(&rate, &unit, &aspect);
  m_frame.GetInfos()->aspectCode = aspect;
  m_frame.GetInfos()->pictureStructure = 3;
  if (m_frame.GetFrame() != nullptr) m_frame.GetFrame()->progressive = 1;
  return true;
}

void CVideoMP4Navigator::Close() {
  // Can be called repeatedly; Open does so first, to drop an earlier clip.
  m_decoder.reset();
  if (m_reader) {
    m_reader->Close();
    m_reader.reset();
  }
}

CTimeCode CVideoMP4Navigator::UnitTimeCode(double seconds) const {
  CTimeCode tc;
  if (m_system == VrkTbx::VS_NTSC_DROP)
    tc = CTimeCode(static_cast<unsigned>(std::lround(std::max(seconds, 0.0) * 60000.0 / 1001.0)), m_system);
  else
    tc = TcFromMilliseconds(std::max(seconds, 0.0) * 1000.0, m_system, false);
  // Unit times start at 0 with the media, so the in point is added to get the clip's timecode.
  tc.AddFields(static_cast<int>(m_in));
  return tc;
}

// Callers test m_width first, because the frame has no planes until a forward decode has allocated
// them. The same m_frame is filled for each picture, so a receiver must convert or copy it before
// returning.
void CVideoMP4Navigator::DeliverPicture(const Mpeg4Picture& picture) {
  if (!ScaleToCif(picture, *m_frame.GetFrame())) {
    LOG4CXX_ERROR(SourceLogger(), "ERROR\t CVideoMP4Navigator - picture of " << picture.width << " x "
                                                                           << picture.height
                                                                           << " does not fit the CIF frame, dropped");
    return;
  }
  CTimeCode tc = m_running;
  tc.SetSecondField(false);
  m_frame.timeCode = tc;
  m_frame.GetInfos()->time = TcToMilliseconds(tc) / 1000.0;
  m_frame.GetInfos()->frameRateCode = static_cast<uint8_t>(m_system);
  DeliverDecodedFrame(m_frame);
}

// Returns 0 for a picture and 2 at the end of the data or with nothing open. With deliver false
// the picture is taken and the timecode moves on, but nothing is handed out.
int CVideoMP4Navigator::Decode(bool deliver, bool forward) {
  if (!m_decoder || !m_reader) return 2;
  bool& end = forward ? m_endForward : m_endBackward;
  // Once an end is met, further calls in that direction return at once until the flag is cleared,
  // as Restart does.
  if (end) return 2;
  const char* where = forward ? "DecodeNextPic" : "DecodePrevPES";
  while (!m_decoder->PictureReady()) {
    // A unit can hold several pictures, so a new one is read when the last byte of the old one has
    // been used.
    if (m_pending == 0) {
      uint8_t* data = m_buffer.data();
      uint32_t size = 0;
      double seconds = 0;
      const int32_t rc = forward ? m_reader->GetNextData(&data, kBufferSize, &size, &seconds)
                                 : m_reader->GetPrevData(&data, kBufferSize, &size, &seconds);
      if (rc != 0 || size > kBufferSize) {
        end = true;
        // The last unit's bytes once more: they end the picture still held.
        if (!m_decoder->PictureReady()) m_decoder->Decode(m_buffer.data(), m_readAt);
        if (!m_decoder->PictureReady()) m_decoder->Flush();
        Mpeg4Picture picture;
        // A picture won at the end is still delivered although the result is 2, so callers must
        // not read 2 as nothing decoded.
        if (!m_decoder->TakePicture(&picture)) return 2;
        if (deliver && m_width > 0) {
          DeliverPicture(picture);
          if (!forward) m_running.AddFields(FramesToCounts(1));
        }
        return 2;
      }
      // The reader may answer with a pointer of its own. The bytes are moved into m_buffer because
      // later passes go on reading there.
      if (data != m_buffer.data()) std::memmove(m_buffer.data(), data, size);
      m_readAt = 0;
      m_pending = size;
      m_unit = UnitTimeCode(seconds);
      // The first unit after a restart dates the next picture directly. A later one is read while
      // the previous picture is still being completed, so its time is held back until that picture
      // is out.
      if (!m_running.IsValid())
        m_running = m_unit;
      else
        m_newUnit = true;
      if (size == 0) continue;
    }
    const size_t used = m_decoder->Decode(m_buffer.data() + m_readAt, m_pending);
    if (used == 0 && !m_decoder->PictureReady()) {
      // The layer takes no more of this unit: it is spent.
      LOG4CXX_DEBUG(SourceLogger(), where << " MP4 decoder left " << m_pending << " bytes");
      m_readAt += m_pending;
      m_pending = 0;
      continue;
    }
    m_readAt += used;
    m_pending -= used;
  }
  Mpeg4Picture picture;
  m_decoder->TakePicture(&picture);
  // Done once per opened clip, by the first forward decode. Until then no picture is delivered, so
  // a backward decode cannot come first and give frames.
  if (forward && m_width < 0) {
    m_width = picture.width;
    m_height = picture.height;
    // 288 lines for both 25 Hz systems: a 50 Hz proxy is PAL-sized too.
    const bool pal = m_system == VrkTbx::VS_PAL || m_system == VrkTbx::VS_FIELD_PAL;
    const uint16_t th = pal ? 288 : 240;
    m_frame.GetFrame()->MemAlloc(352, th, 1, fourcc::YYUV);
    m_frame.GetFrame()->progressive = 1;
  }
  if (deliver && m_width > 0) DeliverPicture(picture);
  // Sets the timecode of the next picture: the time of a unit begun meanwhile, else one frame on.
  // Taking the unit's time keeps counting errors from adding up.
  if (m_newUnit) {
    m_running = m_unit;
    m_newUnit = false;
  } else {
    m_running.AddFields(FramesToCounts(1));
  }
  return 0;
}

int CVideoMP4Navigator::DecodeNextPic(bool deliver) { return Decode(deliver, true); }
int CVideoMP4Navigator::DecodePrevPic(bool deliver) { return Decode(deliver, false); }

// The decoder starts afresh at the new position, so no picture of the old
// one can come out under the new timecodes (and none of the new position is
// thrown away for being first). The running timecode restarts with the first
// data unit read.
void CVideoMP4Navigator::Restart() {
  m_pending = 0;
  m_readAt = 0;
  // Both ends are open again, so a seek away from the end can decode in either direction.
  m_endForward = m_endBackward = false;
  m_newUnit = false;
  m_running = CTimeCode();
  if (m_decoder) m_decoder->Reset();
}

int CVideoMP4Navigator::GoToStart() {
  if (!m_reader) return -4;
  // The reader moves first and Restart follows, so the decoder is fed from the new position with
  // no bytes left over.
  m_reader->GoToDataStart();
  Restart();
  return DecodeNextPic(true);
}

// Returns 0 when reached, -4 without a reader, -1 for a position outside the clip, -2 when the
// reader cannot go there and 2 when the data ends first.
int CVideoMP4Navigator::SeekTo(const CTimeCode& tc) {
  if (!m_reader) return -4;
  // Worked out in 64 bits so that a position before the in point turns negative: 98 with in at 100
  // gives -2 and is refused.
  const int64_t offset = int64_t{tc.GetFieldCount()} - m_in;
  if (!tc.IsValid() || offset < 0 || offset > m_duration) return -1;
  int32_t reached = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(offset), &reached) != 0) return -2;
  Restart();
  for (;;) {
    // The reader may land before the wanted count. Each picture on the way is delivered too, so a
    // buffering receiver gets the frames leading up to it.
    const int rc = DecodeNextPic(true);
    if (rc != 0) return rc;
    if (CurrentTimeCode().IsValid() && CurrentTimeCode().GetFieldCount() >= tc.GetFieldCount()) return 0;
  }
}

int CVideoMP4Navigator::Fetch(const CTimeCode& tc) {
  if (!m_reader) return -4;
  const int64_t offset = int64_t{tc.GetFieldCount()} - m_in;
  if (!tc.IsValid() || offset < 0 || offset > m_duration) return -1;
  int32_t reached = 0;
  if (m_reader->GoToFieldOffset(static_cast<int32_t>(offset), &reached) != 0) return -2;
  Restart();
  // One picture is decoded wherever the reader landed; its timecode is not compared with the
  // wanted one.
  return DecodeNextPic(true);
}

int CVideoMP4Navigator::GoToEnd() {
  // Aims two counts before the end: in at 100 with a duration of 50 gives 148. A clip shorter than
  // two counts goes to its in point.
  return SeekTo(CTimeCode(m_in + (m_duration >= 2 ? m_duration - 2 : 0), m_system));
}
