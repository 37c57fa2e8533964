/*
 * Writes audio as 48 kHz PCM into one or more WAV files, each starting with a header whose sizes
 * may be settled only at the end. ConfigWriter and Open just store settings, so both must come
 * before Initialize, which forms the channel groups, creates the data writers and writes the
 * headers. WriteVideoFrame then converts and appends each group's samples, and CloseWriter
 * rewrites a header whose data size turned out different. Entry i of m_files describes what goes
 * through entry i of m_writers, so the two lists are used in step.
 */
#include "vrktranscoder/vrkformatwriterex/files/WaveFormatWriter.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"
#include "zok/core/audio/float_to_pcm.h"

namespace {

// Shifts put the low byte first whatever the byte order of the host, as WAV fields require: 0x0102
// is stored as 02 01.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

CPCMWriter::~CPCMWriter() { CloseWriters(); }

std::string NumberedWaveName(const std::string& path, std::size_t index) {
  char number[32];
  // Two digits are a minimum, not a limit: "out.wav" gives "out.03.wav" for 3 and "out.100.wav"
  // for 100.
  std::snprintf(number, sizeof number, ".%02zu", index);
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path + number;
  return path.substr(0, dot) + number + path.substr(dot);
}

int CPCMWriter::CreateWriters(const std::string& path, VrkCommon::IReportHandler* handler, std::size_t count,
                              const std::shared_ptr<IVrkFormatDataWriterFactory>& factory,
                              const std::function<void(const std::string&)>& report) {
  // Writers of an earlier call are closed first, so the list holds only files of this call.
  CloseWriters();
  if (!factory) return 1;
  if (count < 2) {
    if (report) report(path);
    if (auto w = factory->CreateDataWriter(path, kDefaultMinWrite, handler)) m_writers.push_back(std::move(w));
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = NumberedWaveName(path, i);
      if (i == 0 && report) report(name);
      auto w = factory->CreateDataWriter(name, kDefaultMinWrite, handler);
      if (!w) continue;
      m_writers.push_back(std::move(w));
      // The job names every file it wrote, not the first one alone.
      if (i > 0) CVrkFormatWriter::ReportFurtherFile(name, handler);
    }
  }
  return m_writers.empty() ? 1 : 0;
}

void CPCMWriter::CloseWriters() {
  // Each writer is closed before it is destroyed, and the list ends empty, so a second call does
  // nothing.
  while (!m_writers.empty()) {
    m_writers.back()->Close();
    m_writers.pop_back();
  }
}

std::vector<std::vector<std::uint32_t>> ParseChannelsMap(const std::string& map) {
  std::vector<std::vector<std::uint32_t>> groups;
  std::vector<std::uint32_t> group;
  std::size_t i = 0;
  const auto flush = [&] {
    // Empty groups are dropped here, so "0 1;;2" gives {0, 1} and {2}.
    if (!group.empty()) groups.push_back(group);
    group.clear();
  };
  while (i < map.size()) {
    const char c = map[i];
    if (c == ';') {
      flush();
      ++i;
    } else if (c >= '0' && c <= '9') {
      std::uint64_t v = 0;
      while (i < map.size() && map[i] >= '0' && map[i] <= '9') {
        // The value stops at the 32-bit maximum instead of wrapping to a small channel number.
        // Even that maximum times ten fits the 64-bit v.
        v = std::min<std::uint64_t>(v * 10 + static_cast<std::uint64_t>(map[i] - '0'), 0xFFFFFFFFu);
        ++i;
      }
      group.push_back(static_cast<std::uint32_t>(v));
      // A full group ends by itself. The character skipped next cannot be a digit, since the
      // number was read to its end: in "0 1 2 3 4 5 6 7 8" it is the blank, and 8 opens a new
      // group. At the end of the text the index passes the size by one, which the loop test allows
      // for.
      if (group.size() == 8) {
        flush();
        ++i;  // the reading goes on after one character
      }
    } else {
      ++i;
    }
  }
  flush();
  return groups;
}

CWaveFormatWriter::CWaveFormatWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::uint32_t bitsPerSample,
                                     bool broadcastWave, std::string channelsMap)
    : CVrkFormatWriter(std::move(factory), 50),
      m_sChannelsMap(std::move(channelsMap)),
      m_pBuffer(zok::CreateBuffer()),
      m_bBroadcastWave(broadcastWave),
      m_nBitsPerSample(bitsPerSample) {}

// Closing here still reaches this class's CloseWriter, which may rewrite headers; the base
// destructor would only close the writers.
CWaveFormatWriter::~CWaveFormatWriter() { CloseWriter(); }

void CWaveFormatWriter::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  if (clipMetadata != nullptr) m_sClipMetadata = clipMetadata;
  if (writerConfig == nullptr) return;
  const std::string config = writerConfig;
  const std::size_t tag = config.find("<ChannelsMap>");
  if (tag != std::string::npos) {
    // 13 is the length of the opening tag. Without a closing tag the rest of the configuration is
    // taken as the map, and then has to pass the character check below.
    const std::size_t from = tag + 13;
    const std::size_t end = config.find("</ChannelsMap>", from);
    std::string map = config.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (map.find_first_not_of("0123456789 ;") != std::string::npos) {
      LOG4CXX_WARN(WriterLogger(), "<ChannelsMap/> [" << map
                                                      << "] contains bad characters.  Use only figures 0 1 2 3 4 5 6 7 8 9, "
                                                         "blank for channels delimiter and semicolon as file delimiter.");
      map.clear();
    }
    if (map.find_first_of("0123456789") == std::string::npos) {
      LOG4CXX_WARN(WriterLogger(), "Empty <ChannelsMap/>, must contain channel numbers !!");
      // An empty map makes Initialize use its default grouping. Without the tag, the map given to
      // the constructor stays in force.
      map.clear();
    }
    m_sChannelsMap = map;
  }
  const std::size_t bwave = config.find("<BWave>");
  if (bwave != std::string::npos) m_bBroadcastWave = std::atoi(config.c_str() + bwave + 7) != 0;
}

int CWaveFormatWriter::Open(const std::string& path) {
  // Only the path is kept, because the number of files is not known until Initialize has the
  // channel groups. A file that cannot be created therefore shows up there, not here.
  m_sTargetPath = path;
  return 0;
}

void CWaveFormatWriter::BuildHeader(WavFile& f, std::uint32_t dataSize) const {
  const std::uint32_t bytes = m_nBitsPerSample / 8;
  const std::uint32_t channels = static_cast<std::uint32_t>(std::min<std::size_t>(f.channels.size(), 8));
  f.header.assign(f.headerSize, 0);
  std::uint8_t* h = f.header.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own eight bytes: 96000 data bytes behind a 44-byte
  // header give 96036. A dataSize of 0 stands for a size not known yet and leaves the field 0.
  Put32(h + 4, dataSize == 0 ? 0 : dataSize + f.headerSize - 8);
  std::memcpy(h + 8, "WAVE", 4);
  std::uint8_t* fmt = h + 12;
  if (f.headerSize == kBextHeader) {
    std::memcpy(h + 12, "bext", 4);
    Put32(h + 16, 606);
    std::memcpy(h + 276, "Vrk Systems", 11);
    // The date field has ten bytes and the time follows directly at 350, so a longer text must be
    // cut.
    std::memcpy(h + 340, m_sDate.data(), std::min<std::size_t>(m_sDate.size(), 10));
    int d = 0, hh = 0, mm = 0, ss = 0, ff = 0;
    m_start.GetDHMSF(d, hh, mm, ss, ff);
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", hh % 100, mm % 100, ss % 100);
    std::memcpy(h + 350, time, 8);
    // The start time is counted in samples, 48 per millisecond, so one second gives 48000. It is
    // stored as two 32-bit halves, the low one first.
    const std::uint64_t reference = static_cast<std::uint64_t>(TcToMilliseconds(m_start) * 48.0);
    Put32(h + 358, static_cast<std::uint32_t>(reference));
    Put32(h + 362, static_cast<std::uint32_t>(reference >> 32));
    Put16(h + 366, 1);
    // Exactly eight bytes are read, which relies on Initialize having padded or cut the text to
    // that length.
    if (!m_sVarId.empty()) std::memcpy(h + 368, m_sVarId.data(), 8);
    h[622] = '\r';
    h[623] = '\n';
    // The 12-byte RIFF start, the 8-byte chunk head and its 606 bytes put the format chunk at 626.
    // Its 24 bytes and the 8-byte data head complete the 658 of kBextHeader.
    fmt = h + 626;
  }
  std::memcpy(fmt, "fmt ", 4);
  Put32(fmt + 4, 16);
  Put16(fmt + 8, 1);
  Put16(fmt + 10, channels);
  Put32(fmt + 12, 48000);
  // With 24 bits and two channels this gives 3 * 2 * 48000 = 288000 bytes a second, and the next
  // field 6 bytes per sample frame.
  Put32(fmt + 16, bytes * channels * 48000);
  Put16(fmt + 20, bytes * channels);
  Put16(fmt + 22, m_nBitsPerSample);
  std::memcpy(fmt + 24, "data", 4);
  // The data size has to stay in the last four header bytes, because CloseWriter reads it back
  // from there.
  Put32(fmt + 28, dataSize);
}

int CWaveFormatWriter::Initialize(const WriterInit& init) {
  if (init.audioChannels <= 0) return 1;
  if (m_nBitsPerSample == 8) {
    LOG4CXX_ERROR(WriterLogger(), "Wav 8bits not allowed");
    return -1;
  }
  if (m_pReportHandler != nullptr) {
    m_pReportHandler->SetValue(5, std::int64_t{0});
    m_pReportHandler->SetValue(22, std::int64_t{0});
    m_pReportHandler->SetValue(24, std::int64_t{0});
    m_pReportHandler->SetValue(23, std::int64_t{200});
  }
  ReportWriterInit(init);
  auto groups = ParseChannelsMap(m_sChannelsMap);
  // Without a map, channels are grouped in pairs for stereo, otherwise singly. Five stereo
  // channels give {0, 1}, {2, 3} and {4}, the odd one alone.
  if (groups.empty()) {
    const std::uint32_t per = init.stereo ? 2 : 1;
    for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(init.audioChannels); c += per) {
      std::vector<std::uint32_t> g{c};
      if (per == 2 && c + 1 < static_cast<std::uint32_t>(init.audioChannels)) g.push_back(c + 1);
      groups.push_back(g);
    }
  }
  m_sDate.clear();
  m_sVarId.clear();
  if (!m_sClipMetadata.empty()) {
    MSXMLWrapper2::CXml xml;
    if (xml.LoadXml(m_sClipMetadata.c_str())) {
      if (auto n = xml.SelectSingleNode("//General_Infos/Tarro_File_Infos/Ovx_Creation_Time_str")) {
        m_sDate = n->GetText();
        // A longer text is cut to its date part and its separators are made dashes, so YYYY/MM/DD
        // with a time behind it becomes YYYY-MM-DD.
        if (m_sDate.size() > 10) {
          m_sDate.resize(10);
          m_sDate[4] = '-';
          m_sDate[7] = '-';
        }
      }
      if (auto n = xml.SelectSingleNode("//Clips_Infos/Clip/Tarro_Clip_Infos/Ovx_VarID")) {
        m_sVarId = n->GetText();
        m_sVarId.resize(8, ' ');
      }
    }
  }
  // Metadata that is absent, unreadable or without a creation time leads to today's local date.
  if (m_sDate.empty()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    m_sDate = text;
  }
  // BuildHeader reads m_start, m_sDate and m_sVarId, so all three must be set before the header
  // loop.
  m_start = init.startTimecode;
  const int created = CreateWriters(m_sTargetPath, m_pReportHandler, groups.size(), m_pDataWriterFactory,
                                    [this](const std::string& name) { ReportMasterFile(name, m_pReportHandler); });
  if (created != 0) return created;
  m_files.clear();
  int result = 0;
  const std::size_t n = std::min(groups.size(), m_writers.size());
  std::uint32_t widest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (m_nBitsPerSample % 8 != 0)
      throw std::runtime_error("Only audio depth multiple of 8 allowed, currently" + std::to_string(m_nBitsPerSample) + "\n");
    WavFile f;
    f.channels = groups[i];
    if (f.channels.size() > 8) f.channels.resize(8);
    widest = std::max<std::uint32_t>(widest, static_cast<std::uint32_t>(f.channels.size()));
    f.headerSize = m_bBroadcastWave ? kBextHeader : kPlainHeader;
    std::uint32_t dataSize = 0;
    // With a known length the size can be predicted, and a right guess saves the rewrite at close.
    // Ten seconds of 16-bit stereo give 10000 * 48 * 2 * 2 = 1920000 bytes.
    if (init.length != 0 && init.videoSystem != 0) {
      const double ms = TcToMilliseconds(CTimeCode(init.length, static_cast<VrkTbx::VideoSystem>(init.videoSystem)));
      const double bytes = ms * 48.0 * (m_nBitsPerSample / 8) * static_cast<double>(f.channels.size());
      // The comparison is made in double, before the cast, so a size too large for 32 bits becomes
      // 0 instead of overflowing.
      dataSize = bytes + f.headerSize < double(m_nSizeLimit) ? static_cast<std::uint32_t>(bytes) : 0;
    }
    BuildHeader(f, dataSize);
    std::uint32_t written = 0;
    result = m_writers[i]->WriteData(f.header.data(), f.headerSize, written);
    m_files.push_back(std::move(f));
    if (result != 0) break;
  }
  // Room for 2048 samples per channel of the widest group; WriteVideoFrame still reserves the
  // exact length for each block.
  m_pBuffer->Reserve(static_cast<std::uint32_t>(m_nBitsPerSample / 8 * std::max<std::uint32_t>(widest, 1) * 2048));
  return result;
}

int CWaveFormatWriter::WriteVideoFrame(const std::uint8_t*, std::uint32_t, float** channels, std::uint32_t samplesPerChannel,
                                       std::uint32_t channelCount) {
  if (samplesPerChannel == 0 || channelCount == 0) return 0;
  if (channels == nullptr) return -1;
  try {
    const std::size_t n = std::min(m_files.size(), m_writers.size());
    if (n == 0) return -1;
    const std::uint32_t bytes = m_nBitsPerSample / 8;
    auto params = std::make_shared<zok::PCMAudioParameters>();
    params->SetEndianness(zok::endianness_Little);
    params->SetPCMType(zok::pcm_type_Integer);
    params->SetAudioMuxType(zok::audio_mux_type_Multi);
    params->SetBitsDepth(static_cast<std::uint8_t>(m_nBitsPerSample));
    params->SetSampleSize(static_cast<std::uint8_t>(bytes));
    const auto encoder = zok::CreateDecoderFloatToInt(params);
    int result = 0;
    std::vector<float> silence;
    for (std::size_t i = 0; i < n; ++i) {
      WavFile& f = m_files[i];
      std::vector<const float*> pick;
      for (std::uint32_t c : f.channels) {
        // A number beyond the frame's channels falls back to channel 0, which keeps the index
        // within the array.
        const float* p = channels[c < channelCount ? c : 0];
        // A channel the frame lacks is silence.
        if (p == nullptr) {
          // Several missing channels share this buffer. Assigning the same count again does not
          // reallocate, so pointers already in pick stay valid.
          silence.assign(samplesPerChannel, 0.0f);
          p = silence.data();
        }
        pick.push_back(p);
      }
      // Computed in 64 bits so the limit check below sees the true size: 24-bit stereo with 1920
      // samples is 3 * 2 * 1920 = 11520 bytes.
      const std::uint64_t length = std::uint64_t(bytes) * pick.size() * samplesPerChannel;
      // The 32-bit size fields end the file instead of wrapping.
      if (f.headerSize + f.written + length > m_nSizeLimit) {
        LOG4CXX_ERROR(WriterLogger(), "CWaveFormatWriter::WriteVideoFrame: file " << m_writers[i]->GetFileName()
                                                                                  << " would pass the size a WAV file can give");
        return -1;
      }
      m_pBuffer->Reserve(static_cast<std::uint32_t>(length));
      encoder->Convert(pick.data(), static_cast<std::uint32_t>(pick.size()), samplesPerChannel, m_pBuffer->GetInnerBuffer());
      std::uint32_t written = 0;
      result = m_writers[i]->WriteData(m_pBuffer->GetInnerBuffer(), static_cast<std::uint32_t>(length), written);
      // Counted before the result is checked, so bytes stored by a failing write still enter the
      // size that CloseWriter puts in the header.
      f.written += written;
      if (result != 0) return result;
    }
    return result;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(WriterLogger(), "CWaveFormatWriter::WriteVideoFrame: " << e.what());
    return -1;
  }
}

void CWaveFormatWriter::CloseWriter() {
  const std::size_t n = std::min(m_files.size(), m_writers.size());
  for (std::size_t i = 0; i < n; ++i) {
    WavFile& f = m_files[i];
    const std::uint32_t stored = static_cast<std::uint32_t>(f.header[f.headerSize - 4]) |
                                 (static_cast<std::uint32_t>(f.header[f.headerSize - 3]) << 8) |
                                 (static_cast<std::uint32_t>(f.header[f.headerSize - 2]) << 16) |
                                 (static_cast<std::uint32_t>(f.header[f.headerSize - 1]) << 24);
    // A header that already tells the right size needs no seek and no second write.
    if (stored == f.written && f.written <= 0xFFFFFFFFull) continue;
    BuildHeader(f, static_cast<std::uint32_t>(f.written));
    // BuildHeader takes 0 as unknown and leaves the RIFF size 0. Here it is known that no audio
    // came, so the field gets the header's own share, 36 for a 44-byte header.
    if (f.written == 0) Put32(f.header.data() + 4, f.headerSize - 8);
    std::uint32_t written = 0;
    // The new header is as long as the first one, so writing it from position 0 leaves the audio
    // behind it untouched.
    int r = m_writers[i]->SeekPos(0);
    if (r == 0) r = m_writers[i]->WriteData(f.header.data(), f.headerSize, written);
    if (r != 0 || written != f.headerSize) {
      // The file keeps a header that does not tell its size: said, not hidden.
      Report(VrkCommon::kError, "WAV header of " + m_writers[i]->GetFileName() + " could not be rewritten", r != 0 ? r : -1);
      break;
    }
  }
  // The writers may close only now, since the headers went through them. With both lists empty,
  // the call from the destructor finds nothing to do.
  CloseWriters();
  m_files.clear();
}
