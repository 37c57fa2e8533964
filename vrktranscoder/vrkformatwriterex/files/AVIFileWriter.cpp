#include "vrktranscoder/vrkformatwriterex/files/AVIFileWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "toolbox/timecode/VideoSystemTable.h"

namespace {

struct Out {
  std::vector<std::uint8_t> b;
  void Tag(const char* t) { b.insert(b.end(), t, t + 4); }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U16(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  void Bytes(const std::vector<std::uint8_t>& x) { b.insert(b.end(), x.begin(), x.end()); }
  void Zeros(std::size_t n) { b.insert(b.end(), n, 0); }
  // A list or chunk whose size is patched when it is closed.
  std::size_t Open(const char* tag, const char* type) {
    Tag(tag);
    const std::size_t at = b.size();
    U32(0);
    if (type) Tag(type);
    return at;
  }
  void Close(std::size_t at) { Patch(at, static_cast<std::uint32_t>(b.size() - at - 4)); }
  void Patch(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
};

void Scale(std::uint8_t vs, std::uint32_t* scale, std::uint32_t* rate) {
  switch (vs) {
    case 4: case 5: *scale = 1001; *rate = 30000; break;
    case 6: *scale = 1; *rate = 50; break;
    case 7: case 8: *scale = 1001; *rate = 60000; break;
    default: *scale = 1; *rate = 25; break;
  }
}

std::int16_t AviSample(float v) {
  if (!(v == v)) return 0;
  const float s = v * 32768.0f;
  return static_cast<std::int16_t>(s >= 32767.0f ? 32767 : s <= -32768.0f ? -32768 : static_cast<std::int32_t>(s));
}

void SuperIndex(Out& o, const char* chunkId, const std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>>& e) {
  const std::size_t at = o.Open("indx", nullptr);
  o.U16(4);
  o.b.push_back(0);
  o.b.push_back(0);
  o.U32(static_cast<std::uint32_t>(e.size()));
  o.Tag(chunkId);
  o.Zeros(12);
  for (std::size_t i = 0; i < CAVIFileWriter::kSuperEntries; ++i) {
    if (i < e.size()) {
      o.U64(e[i].first);
      o.U32(e[i].second.first);
      o.U32(e[i].second.second);
    } else {
      o.Zeros(16);
    }
  }
  o.Close(at);
}

}  // namespace

CAVIFileWriter::~CAVIFileWriter() { Close(); }

std::uint32_t CAVIFileWriter::MicrosecondsPerFrame() const {
  const auto vs = static_cast<VrkTbx::VideoSystem>(m_nVideoSystem);
  return static_cast<std::uint32_t>(TcGetFieldDuration(vs) * TcGetFieldsPerFrame(vs) * 1000000.0);
}

int CAVIFileWriter::Open(const std::string& path, VrkCommon::IReportHandler* handler,
                         const std::shared_ptr<IVrkFormatDataWriterFactory>& factory,
                         const std::function<void(const std::string&)>& report) {
  Close();
  if (report) report(path);
  if (factory) m_pWriter = factory->CreateDataWriter(path, kDefaultMinWrite, handler);
  m_nSegmentStart = m_nPosition = 0;
  return m_pWriter ? 0 : 1;
}

std::vector<std::uint8_t> CAVIFileWriter::AddVideoFormat(const char* fourcc, std::int32_t width, std::int32_t height,
                                                         std::uint32_t frameSize) {
  Out o;
  o.U32(40);
  o.U32(static_cast<std::uint32_t>(width));
  o.U32(static_cast<std::uint32_t>(height));
  o.U16(1);
  o.U16(24);
  o.Tag(fourcc);
  o.U32(frameSize);
  o.Zeros(16);
  return o.b;
}

std::vector<std::uint8_t> CAVIFileWriter::FirstHeader() const {
  Out o;
  const std::size_t riff = o.Open("RIFF", "AVI ");
  const std::size_t hdrl = o.Open("LIST", "hdrl");
  const std::size_t avih = o.Open("avih", nullptr);
  o.U32(MicrosecondsPerFrame());
  o.U32(static_cast<std::uint32_t>(m_nBitRate / 8));
  o.U32(512);
  o.U32(0x30);
  o.U32(m_nFrames);
  o.U32(0);
  o.U32(static_cast<std::uint32_t>(m_audio.size() + 1));
  o.U32(m_nFrameSize);
  o.U32(static_cast<std::uint32_t>(m_nWidth));
  o.U32(static_cast<std::uint32_t>(m_nHeight));
  o.Zeros(16);
  o.Close(avih);
  std::uint32_t scale = 1, rate = 25;
  Scale(m_nVideoSystem, &scale, &rate);
  {
    const std::size_t strl = o.Open("LIST", "strl");
    const std::size_t strh = o.Open("strh", nullptr);
    o.Tag("vids");
    o.Tag(m_sFourcc.c_str());
    o.U32(0);
    o.U32(0);
    o.U32(0);
    o.U32(scale);
    o.U32(rate);
    o.U32(0);
    o.U32(m_nFrames);
    o.U32(m_nFrameSize);
    o.U32(0);
    o.U32(m_nFrameSize);
    o.U16(0);
    o.U16(0);
    o.U16(static_cast<std::uint32_t>(m_nWidth));
    o.U16(static_cast<std::uint32_t>(m_nHeight));
    o.Close(strh);
    const std::size_t strf = o.Open("strf", nullptr);
    o.Bytes(m_strf);
    o.Close(strf);
    std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> e;
    for (const auto& s : m_video.super) e.push_back({s.position, {s.size, s.duration}});
    SuperIndex(o, "00dc", e);
    o.Close(strl);
  }
  for (const AudioStream& a : m_audio) {
    const std::size_t strl = o.Open("LIST", "strl");
    const std::size_t strh = o.Open("strh", nullptr);
    o.Tag("auds");
    o.U32(0);
    o.U32(0);
    o.U32(0);
    o.U32(0);
    o.U32(1);
    o.U32(48000);
    o.U32(0);
    o.U32(static_cast<std::uint32_t>(m_nAudioTotal));
    o.U32(5 * (m_nVideoSystem == 3 ? 3840u : 3602u) * (a.channels == 2 ? 2 : 1));
    o.U32(0);
    o.U32(2 * a.channels);
    o.Zeros(8);
    o.Close(strh);
    const std::size_t strf = o.Open("strf", nullptr);
    o.U16(1);
    o.U16(a.channels);
    o.U32(48000);
    o.U32(96000 * a.channels);
    o.U16(2 * a.channels);
    o.U16(16);
    o.U16(0);
    o.Close(strf);
    std::vector<std::pair<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>>> e;
    for (const auto& s : a.index.super) e.push_back({s.position, {s.size, s.duration}});
    SuperIndex(o, std::string(a.index.chunkId.data(), 4).c_str(), e);
    o.Close(strl);
  }
  const std::size_t odml = o.Open("LIST", "odml");
  const std::size_t dmlh = o.Open("dmlh", nullptr);
  o.U32(m_nFrames);
  o.Close(dmlh);
  o.Close(odml);
  o.Close(hdrl);
  const std::size_t info = o.Open("LIST", "INFO");
  const std::size_t isft = o.Open("ISFT", nullptr);
  const char text[] = "Vrk AVIWriter 5.2.7.135";
  o.b.insert(o.b.end(), text, text + sizeof text);
  o.Close(isft);
  o.Close(info);
  const std::size_t n = o.b.size() % 512;
  if (n != 500) {
    std::size_t p = (500 + 512 - n) % 512;
    if (p < 8) p += 512;
    const std::size_t junk = o.Open("JUNK", nullptr);
    o.Zeros(p - 8);
    o.Close(junk);
  }
  const std::size_t movi = o.Open("LIST", "movi");
  // Sizes of the segment: final once it has ended.
  const std::uint64_t end = m_nFirstEnd != 0 ? m_nFirstEnd : m_nPosition;
  if (end > o.b.size()) {
    o.Patch(riff, static_cast<std::uint32_t>(end - 8));
    o.Patch(movi, static_cast<std::uint32_t>(end - movi - 4));
  } else {
    o.Close(riff);
    o.Close(movi);
  }
  return o.b;
}

std::vector<std::uint8_t> CAVIFileWriter::AvixHeader(std::uint64_t segmentEnd) const {
  Out o;
  std::uint32_t p = static_cast<std::uint32_t>(512 - m_nSegmentStart % 512);
  if (p < 32) p += 512;
  o.Tag("RIFF");
  o.U32(segmentEnd > m_nSegmentStart ? static_cast<std::uint32_t>(segmentEnd - m_nSegmentStart - 8) : 0);
  o.Tag("AVIX");
  o.Tag("JUNK");
  o.U32(p - 32);
  o.Zeros(p - 32);
  o.Tag("LIST");
  o.U32(segmentEnd > m_nSegmentStart ? static_cast<std::uint32_t>(segmentEnd - m_nSegmentStart - (p - 4)) : 4);
  o.Tag("movi");
  return o.b;
}

int CAVIFileWriter::Write(const void* data, std::uint32_t size) {
  if (!m_pWriter) return -1;
  std::uint32_t written = 0;
  const int r = m_pWriter->WriteData(data, size, written);
  m_nPosition += written;
  if (r != 0) return r;
  return written == size ? 0 : -1;
}

int CAVIFileWriter::Junk() {
  std::uint32_t p = static_cast<std::uint32_t>(512 - m_nPosition % 512);
  if (p < 8) p += 512;
  Out o;
  o.Tag("JUNK");
  o.U32(p - 8);
  o.Zeros(p - 8);
  return Write(o.b.data(), static_cast<std::uint32_t>(o.b.size()));
}

int CAVIFileWriter::WriteHeaders(const char* fourcc, std::uint8_t videoSystem, std::int32_t bitRate, std::int32_t width,
                                 std::int32_t height, std::uint32_t frameSize, std::uint32_t channels, bool stereo) {
  m_sFourcc.assign(fourcc, 4);
  m_nVideoSystem = videoSystem;
  m_nBitRate = bitRate;
  m_nWidth = width;
  m_nHeight = height;
  m_nFrameSize = frameSize;
  m_bStereo = stereo;
  m_audio.clear();
  const std::uint32_t streams = stereo ? channels / 2 : channels;
  for (std::uint32_t k = 0; k < streams; ++k) {
    AudioStream a;
    a.channels = stereo ? 2 : 1;
    const std::string digits = (k + 1 < 10 ? "0" : "") + std::to_string(k + 1);
    std::memcpy(a.index.chunkId.data(), (digits + "wb").c_str(), 4);
    std::memcpy(a.index.indexId.data(), ("ix" + digits).c_str(), 4);
    m_audio.push_back(std::move(a));
  }
  std::memcpy(m_video.chunkId.data(), "00dc", 4);
  std::memcpy(m_video.indexId.data(), "ix00", 4);
  m_video.entries.clear();
  m_video.super.clear();
  m_strf = AddVideoFormat(fourcc, width, height, frameSize);
  m_nFrames = 0;
  m_nAudioTotal = 0;
  m_nWaiting = 0;
  m_nSegments = 0;
  m_nFirstEnd = 0;
  m_bInAvix = false;
  const std::vector<std::uint8_t> header = FirstHeader();
  m_nFirstHeaderSize = static_cast<std::uint32_t>(header.size());
  m_nMoviList = header.size() - 12;
  Write(header.data(), static_cast<std::uint32_t>(header.size()));
  m_nSegmentStart = 0;
  m_nLimit = m_nFirstLimit;
  return 0;
}

int CAVIFileWriter::WriteAudioChunks() {
  if (m_nWaiting == 0) return 0;
  for (AudioStream& a : m_audio) {
    const std::uint32_t bytes = static_cast<std::uint32_t>(a.waiting.size() * 2);
    a.index.entries.push_back({static_cast<std::uint32_t>(m_nPosition - m_nSegmentStart + 8), bytes});
    Out o;
    o.b.insert(o.b.end(), a.index.chunkId.begin(), a.index.chunkId.end());
    o.U32(bytes);
    int r = Write(o.b.data(), 8);
    if (r == 0) r = Write(a.waiting.data(), bytes);
    if (r == 0) r = Junk();
    a.index.segmentDuration += m_nWaiting;
    a.waiting.clear();
    if (r != 0) return r;
  }
  m_nAudioTotal += m_nWaiting;
  m_nWaiting = 0;
  return 0;
}

int CAVIFileWriter::WriteFrame(const std::uint8_t* picture, std::uint32_t size, float** channels,
                               std::uint32_t samplesPerChannel, std::uint32_t channelCount) {
  if (!m_pWriter) return -1;
  m_video.entries.push_back({static_cast<std::uint32_t>(m_nPosition - m_nSegmentStart + 8), size});
  Out o;
  o.Tag("00dc");
  o.U32(size);
  int r = Write(o.b.data(), 8);
  if (r == 0 && size != 0) r = Write(picture, size);
  if (r != 0) return r;
  ++m_nFrames;
  ++m_video.segmentDuration;
  for (std::size_t k = 0; k < m_audio.size(); ++k) {
    AudioStream& a = m_audio[k];
    for (std::uint32_t i = 0; i < samplesPerChannel; ++i) {
      for (std::uint32_t c = 0; c < a.channels; ++c) {
        const std::uint32_t ch = static_cast<std::uint32_t>(k) * a.channels + c;
        // A channel the frame lacks is silence.
        const float v = (channels != nullptr && ch < channelCount && channels[ch] != nullptr) ? channels[ch][i] : 0.0f;
        a.waiting.push_back(AviSample(v));
      }
    }
  }
  m_nWaiting += samplesPerChannel;
  if (m_nFrames % 5 == 0) {
    r = Junk();
    if (r == 0) r = WriteAudioChunks();
    if (r != 0) return r;
  }
  std::uint64_t pending = 0;
  for (const AudioStream& a : m_audio) pending += a.waiting.size() * 2;
  if (m_nPosition + pending > m_nLimit || m_video.entries.size() >= kMaxIndexEntries) EndSegment(true);
  return 0;
}

void CAVIFileWriter::EndSegment(bool next) {
  WriteAudioChunks();
  const auto writeIndex = [&](Index& x) {
    const std::uint32_t n = static_cast<std::uint32_t>(x.entries.size());
    x.super.push_back({m_nPosition, 32 + 8 * n, x.segmentDuration});
    Out o;
    o.b.insert(o.b.end(), x.indexId.begin(), x.indexId.end());
    o.U32(24 + 8 * n);
    o.U16(2);
    o.b.push_back(0);
    o.b.push_back(1);
    o.U32(n);
    o.b.insert(o.b.end(), x.chunkId.begin(), x.chunkId.end());
    o.U64(m_nSegmentStart);
    o.U32(0);
    for (const auto& e : x.entries) {
      o.U32(e.first);
      o.U32(e.second);
    }
    Write(o.b.data(), static_cast<std::uint32_t>(o.b.size()));
    x.entries.clear();
    x.segmentDuration = 0;
  };
  writeIndex(m_video);
  for (AudioStream& a : m_audio) writeIndex(a.index);
  ++m_nSegments;
  if (next) Junk();
  const std::uint64_t end = m_nPosition;
  if (m_bInAvix) {
    const auto header = AvixHeader(end);
    m_pWriter->SeekPos(m_nSegmentStart);
    std::uint32_t written = 0;
    m_pWriter->WriteData(header.data(), static_cast<std::uint32_t>(header.size()), written);
    m_pWriter->SeekPos(end);
  } else {
    m_nFirstEnd = end;
  }
  if (!next) return;
  m_nSegmentStart = m_nPosition;
  m_bInAvix = true;
  m_nLimit = m_nSegmentStart + m_nNextLimit;
  const auto header = AvixHeader(0);
  Write(header.data(), static_cast<std::uint32_t>(header.size()));
}

int CAVIFileWriter::Close() {
  if (!m_pWriter) return 0;
  EndSegment(false);
  const std::uint64_t end = m_nPosition;
  const auto header = FirstHeader();
  int result = -1;
  if (header.size() == m_nFirstHeaderSize) {
    std::uint32_t written = 0;
    result = m_pWriter->SeekPos(0);
    if (result == 0) result = m_pWriter->WriteData(header.data(), static_cast<std::uint32_t>(header.size()), written);
    if (result == 0 && written != header.size()) result = -1;
    m_pWriter->SeekPos(end);
  }
  m_pWriter->Close();
  m_pWriter.reset();
  m_audio.clear();
  return result;
}

int CIMXAviWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  const std::uint8_t vs = init.videoSystem;
  std::uint32_t frame = vs % 3 == 0 ? static_cast<std::uint32_t>(init.bitRate / 200)
                                    : static_cast<std::uint32_t>(init.bitRate / 239.76);
  if (vs >= 6) frame /= 2;
  std::int32_t height = init.height;
  std::int32_t width = init.width;
  const char* fourcc = height > 608 ? "M701" : "MMES";
  if (height >= 1080) {
    height = 1080;
  } else if (height >= 720) {
    height = 720;
    width = 1280;
  }
  WriteHeaders(fourcc, vs, init.bitRate, width, height, frame, static_cast<std::uint32_t>(std::max(init.audioChannels, 0)),
               init.stereo);
  return 0;
}

std::vector<std::uint8_t> CIMXAviWriter::AddVideoFormat(const char* fourcc, std::int32_t width, std::int32_t height,
                                                        std::uint32_t frameSize) {
  std::vector<std::uint8_t> bih = CAVIFileWriter::AddVideoFormat(fourcc, width, height, frameSize);
  if (std::memcmp(fourcc, "M701", 4) != 0) return bih;
  Out o;
  o.Bytes(bih);
  o.Patch(0, 252);
  o.U32(44);
  // AM_MEDIA_TYPE: video, MPEG-2 video, format MPEG2Video of 136 bytes.
  static const std::uint8_t kVideo[16] = {0x76, 0x69, 0x64, 0x73, 0x00, 0x00, 0x10, 0x00,
                                          0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  static const std::uint8_t kMpeg2[16] = {0x26, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                          0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
  static const std::uint8_t kFormat[16] = {0xE3, 0x80, 0x6D, 0xE0, 0x46, 0xDB, 0xCF, 0x11,
                                           0xB4, 0xD1, 0x00, 0x80, 0x5F, 0x6C, 0xBB, 0xEA};
  o.b.insert(o.b.end(), kVideo, kVideo + 16);
  o.b.insert(o.b.end(), kMpeg2, kMpeg2 + 16);
  o.U32(0);
  o.U32(0);
  o.U32(0);
  o.b.insert(o.b.end(), kFormat, kFormat + 16);
  o.U32(0);
  o.U32(136);
  o.U32(0);
  // MPEG2VIDEOINFO: VIDEOINFOHEADER2 (rectangles, rates, time per frame, ...).
  const std::size_t start = o.b.size();
  o.Zeros(40);
  o.U64(std::uint64_t(MicrosecondsPerFrame()) * 10);
  o.Zeros(24);
  o.Bytes(bih);
  o.U32(0);
  o.U32(0);
  o.U32(6);
  o.U32(4);
  o.U32(0);
  o.U32(0);
  (void)start;
  o.b.resize(252, 0);
  return o.b;
}

int CAVIDVWriter::Initialize(const WriterInit& init) {
  ReportWriterInit(init);
  const std::uint8_t vs = init.videoSystem;
  std::uint32_t frame = vs == 3 ? 144000 : 120000;
  if (init.bitRate == 50000000) frame *= 2;
  if (init.bitRate == 100000000) frame *= vs < 6 ? 4 : 2;
  std::int32_t width = init.width;
  if (m_nType == 3) width = init.height == 720 ? 1280 : 1920;
  const char* fourcc = m_nType == 1 ? "dv25" : m_nType == 2 ? "dv50" : m_nType == 3 ? "dvh1" : "dvsd";
  WriteHeaders(fourcc, vs, init.bitRate, width, init.height, frame, static_cast<std::uint32_t>(std::max(init.audioChannels, 0)),
               init.stereo);
  return 0;
}
