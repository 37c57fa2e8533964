/*
 * Manages the life of a block MXF file on top of the common handler. Open just records the path;
 * SetInfo creates the file there and writes the first information. InitVrkMetadata fills ids and
 * names the base class could not find, AddPosition hands pictures and audio to m_writer, and
 * CloseWriter rewrites the information with the final field count before closing. AddPosition
 * therefore needs a successful SetInfo first.
 */
#include "vrktranscoder/vrkformatwriterex/block/VrkMxfFormatWriter.h"

#include "mediavocab/clipmeta/idgen/VrkMXFIdGen.h"
#include "toolbox/log/CodePage.h"
#include "vrktranscoder/vrkformatwriterex/base/WriterLog.h"

#include <algorithm>
#include <string>

namespace {

// Yields one UTF-16 unit per character, with U+FFFD standing in for those beyond 16 bits, so no
// surrogate pairs are produced here.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  for (wchar_t c : ToWide(text, 0)) out.push_back(static_cast<std::uint32_t>(c) > 0xFFFF ? u'\uFFFD' : static_cast<char16_t>(c));
  return out;
}

// The file's name without folder and last extension, at most 96 characters.
std::string NameFromPath(const std::string& path) {
  // Accepts both kinds of slash. Cutting the folder first keeps a dot in a folder name from being
  // taken for the extension: "/a.b/clip.v2.mxf" gives "clip.v2".
  std::string name = path.substr(path.find_last_of("\\/") == std::string::npos ? 0 : path.find_last_of("\\/") + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  if (name.size() > 96) name.resize(96);
  return name;
}

}  // namespace

CVrkMxfFormatWriter::CVrkMxfFormatWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings, bool bavd)
    : CVrkDataHandler(settings, info, bavd ? 7 : 5), m_bBavd(bavd) {}

// Closes the file without the final information, so a finished clip needs CloseWriter beforehand.
CVrkMxfFormatWriter::~CVrkMxfFormatWriter() {
  if (m_writer.IsOpen()) m_writer.Close();
}

int CVrkMxfFormatWriter::Open(const std::string& path) {
  // A file still open is finished under its own path before m_sPath changes.
  if (m_writer.IsOpen()) CloseWriter();
  ReportMasterFile(path, m_pReportHandler);
  m_sPath = path;
  return 0;
}

// Depends on m_nQuadLinkMode at the time of SetInfo, so that mode must be set before the file is
// created.
int CVrkMxfFormatWriter::OutputBlockFormat() const {
  if (!m_bBavd) return 1;
  return m_pInfo->m_nQuadLinkMode != 0 ? 5 : 3;
}

int CVrkMxfFormatWriter::SetInfo(VrkMXFInfoEx& info) {
  const std::uint32_t r = m_writer.Open(m_sPath.c_str(), VrkMXFWriter::kCreate, OutputBlockFormat());
  if (r != 0) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkMxfFormatWriter::SetInfo: Failed to Open VrkMxf File [" << m_sPath << "] - " << r
                                                                                                << " (VrkMxfFormatWriter)");
    return static_cast<int>(r);
  }
  return static_cast<int>(m_writer.SetInfo(info));
}

bool CVrkMxfFormatWriter::InitVrkMetadata(const WriterInit& init) {
  // Runs first so that ids from metadata or a source clip win; the settings below apply only when
  // the clip still lacks a VarID or UmID.
  CVrkDataHandler::InitVrkMetadata(init);
  VrkMXFInfoEx& info = *m_pInfo;
  VrkMXFClipInfo* clip = info.GetClipInfo();
  if (!clip || clip->m_nVarIdLength < 1 || clip->m_szUmId[0] == 0) {
    if (!clip) {
      info.AddClipInfo(VrkMXFClipInfo());
      clip = info.GetClipInfo();
    }
    // The generator is skipped when the settings hold both a UmID and a material id. If one is
    // missing and generation fails, the method returns false. When both are missing they share the
    // same generated id.
    VrkMXFIdGen generator;
    char id[16] = {};
    std::string why;
    // The block reader refuses a file without a clip id: no id, no file.
    if ((m_settings.umId.empty() || m_settings.materialId.empty()) && generator.GenerateId(id, why) != 0) {
      LOG4CXX_ERROR(WriterLogger(), "CVrkMxfFormatWriter::InitVrkMetadata: no clip id for [" << m_sPath << "]: "
                                        << (why.empty() ? std::string("the id generator failed") : why));
      return false;
    }
    info.SetMaterialId(m_settings.materialId.empty() ? id : m_settings.materialId.c_str());
    const std::string umId = m_settings.umId.empty() ? std::string(id) : m_settings.umId;
    // An empty varId is passed on as it is, because SetClipIds then uses the UmID.
    SetClipIds(*clip, umId, m_settings.varId);
    const std::string name = m_settings.clipName.empty() ? NameFromPath(m_sPath) : m_settings.clipName;
    if (IsAsciiString(name)) clip->SetClipName(name.c_str());
    else clip->SetClipNameW(ToUtf16(name).c_str());
    const char camera = m_settings.camera.empty() ? 'A' : m_settings.camera[0];
    // Only capital A to F are accepted; anything else, including a lower-case letter, becomes A.
    clip->m_cCamera = camera >= 'A' && camera <= 'F' ? camera : 'A';
    clip->m_wClipNumber = static_cast<std::uint16_t>(m_settings.clipNumber);
    for (int k = 0; k < 5; ++k) {
      const std::string& word = m_settings.keywords[k];
      if (IsAsciiString(word)) clip->SetKeyword(k, word.c_str());
      else clip->SetKeywordW(k, ToUtf16(word).c_str());
    }
  }
  info.EnsureMinimumIn();
  // m_video has kMaxVideoChannels entries, so a larger count is refused before any position is
  // added.
  if (m_nVideoChannels > kMaxVideoChannels) {
    LOG4CXX_ERROR(WriterLogger(), "CVrkMxfFormatWriter::InitVrkMetadata: Too many Video Channels: "
                                      << m_nVideoChannels << " - MAX: " << kMaxVideoChannels << " (VrkMxfFormatWriter)");
    return false;
  }
  return true;
}

// Flattens the descriptors into the 32-bit word arrays AddPicture takes. videoCount may be at most
// kMaxVideoChannels and audioCount at most 2: the loops fill no more, yet the counts are passed on
// unchanged.
std::uint32_t CVrkMxfFormatWriter::AddPosition(std::uint32_t videoCount, const std::uint8_t* video,
                                               std::size_t videoBytes, std::uint32_t audioCount,
                                               const std::uint8_t* audio, std::size_t audioBytes) {
  std::uint32_t videoInfo[6 * kMaxVideoChannels];
  for (std::uint32_t i = 0; i < videoCount && i < kMaxVideoChannels; ++i) {
    const BlockVideoInfo& v = m_video[i];
    const std::int32_t words[6] = {v.nFormat, v.nSize, v.nWidth, v.nHeight, v.nFieldCount, v.nReserved};
    for (int k = 0; k < 6; ++k) videoInfo[6 * i + k] = static_cast<std::uint32_t>(words[k]);
  }
  std::uint32_t audioInfo[2 * 19];
  for (std::uint32_t a = 0; a < audioCount && a < 2; ++a) {
    const BlockAudioInfo& b = a == 0 ? m_audio1 : m_audio2;
    // Each audio descriptor takes 19 words: 16 channel formats, then size, slots and a reserved
    // word. The second starts at word 19, so its size is word 35.
    for (int k = 0; k < 16; ++k) audioInfo[19 * a + k] = static_cast<std::uint32_t>(b.nChannelFormats[k]);
    audioInfo[19 * a + 16] = static_cast<std::uint32_t>(b.nSize);
    audioInfo[19 * a + 17] = static_cast<std::uint32_t>(b.nChannelSlots);
    audioInfo[19 * a + 18] = static_cast<std::uint32_t>(b.nReserved);
  }
  return m_writer.AddPicture(videoCount, videoInfo, video, videoBytes, audioCount, audioCount ? audioInfo : nullptr,
                             audio, audioBytes, 0, nullptr, nullptr, 0);
}

// Does nothing when no file is open, so a repeated call is harmless. The written count and range
// must be updated before SetInfo, and SetInfo must precede Close, or the file keeps its initial
// information.
void CVrkMxfFormatWriter::CloseWriter() {
  if (!m_writer.IsOpen()) return;
  m_pInfo->m_ulWrittenPositions = m_nFieldsWritten;
  m_pInfo->UpdateWrittenRange();
  m_writer.SetInfo(*m_pInfo);
  // The method returns nothing, so a failed close is visible only through the report handler, if
  // one is set.
  if (m_writer.Close() != 0 && m_pReportHandler) {
    m_pReportHandler->ReportError(VrkCommon::FormatWriterError(5, "Error append while closing vrk mxf format writer"));
  }
  ReleaseAudioConverter();
}
