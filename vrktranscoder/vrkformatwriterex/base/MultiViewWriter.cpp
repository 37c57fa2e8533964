/*
 * Fans the calls of one format writer out to a writer per view. Open derives a file name for each
 * view, and WriteFrame sorts the video samples by channel while giving the same audio and
 * ancillary samples to every view that has a writer. View 0 speaks for the whole: its writer
 * information and file format are reported, and its messages pass in full, while other views pass
 * errors only. Null views are tolerated throughout.
 */
#include "vrktranscoder/vrkformatwriterex/base/MultiViewWriter.h"

#include "vrkdatareader/base/VrkDataReader.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

std::string MultiFileNamer3D::GetFileName(int view) {
  const std::string tag = "_3D" + std::to_string(view);
  std::string name = m_sBase;
  // An existing view 0 tag is replaced, not added to: "clip_3D0.mxf" and "clip.mxf" both give
  // "clip_3D1.mxf" for view 1.
  const auto at = name.rfind("_3D0");
  if (at != std::string::npos) return name.replace(at, 4, tag);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) throw std::out_of_range("no place for the view in " + name);
  return name.insert(dot, tag);
}

std::string MultiFileNamer4k::GetFileName(int view) {
  std::filesystem::path p(m_sBase);
  const std::string ext = p.extension().string();
  // The extension is saved before it is replaced, and replace_extension adds a dot where the new
  // text lacks one: position text "P" turns "clip.mxf" into "clip.P.mxf".
  p.replace_extension(GetQuadrantPositionString(view) + ext);
  return p.string();
}

std::unique_ptr<IMultiFileNamer> CreateMultiFileNamer(const std::string& base, std::size_t views) {
  if (views == 2) return std::make_unique<MultiFileNamer3D>(base);
  if (views == 4) return std::make_unique<MultiFileNamer4k>(base);
  throw std::runtime_error("No multifiles namer for this files count");
}

void CMultiViewWriter::MultiViewReportHandler::ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) {
  if (!m_bSecondary && m_pOwner) m_pOwner->ReportObject(reportable);
}

void CMultiViewWriter::MultiViewReportHandler::Report(std::int32_t level, const std::string& text, std::int32_t code) {
  // Errors pass from any view so that a failing secondary file is noticed; the other levels would
  // arrive once per view.
  if (m_pOwner && (!m_bSecondary || level == VrkCommon::kError)) m_pOwner->Report(level, text, code);
}

void CMultiViewWriter::MultiViewReportHandler::SetValue(std::int32_t key, std::int64_t value) {
  if (!m_bSecondary && m_pOwner) m_pOwner->SetValue(key, value);
}

void CMultiViewWriter::MultiViewReportHandler::SetValue(std::int32_t key, const std::string& value) {
  if (!m_bSecondary && m_pOwner) m_pOwner->SetValue(key, value);
}

CMultiViewWriter::~CMultiViewWriter() {
  // The writers were handed raw pointers to the handlers, so they go first. Left to member order,
  // the handlers, declared last, would be destroyed before them.
  for (auto& v : m_views) v.reset();
  m_handlers.clear();
}

// Call this after the views have been added, since a view added later gets no handler until the
// next call.
void CMultiViewWriter::SetReportHandler(VrkCommon::IReportHandler* handler) {
  m_handlers.clear();
  for (std::size_t i = 0; i < m_views.size(); ++i) {
    m_handlers.push_back(std::make_unique<MultiViewReportHandler>(i != 0, handler));
    // The vector holds pointers, so growing it does not move the handler objects and this address
    // stays valid.
    if (m_views[i]) m_views[i]->SetReportHandler(m_handlers.back().get());
  }
  CVrkFormatWriter::SetReportHandler(handler);
}

void CMultiViewWriter::ConfigWriter(const char* writerConfig, const char* clipMetadata) {
  for (auto& v : m_views)
    if (v) v->ConfigWriter(writerConfig, clipMetadata);
}

std::string CMultiViewWriter::GetWriterInfoXml() {
  return !m_views.empty() && m_views[0] ? m_views[0]->GetWriterInfoXml() : std::string();
}

int CMultiViewWriter::GetFileFormat() {
  return !m_views.empty() && m_views[0] ? m_views[0]->GetFileFormat() : CVrkFormatWriter::GetFileFormat();
}

int CMultiViewWriter::Open(const std::string& path) {
  // Throws for any view count other than 2 or 4, before a file has been opened.
  const auto namer = CreateMultiFileNamer(path, m_views.size());
  int last = -12345;
  bool any = false;
  int best = 0;
  for (std::size_t i = 0; i < m_views.size(); ++i) {
    const std::string name = namer->GetFileName(static_cast<int>(i));
    // A null view repeats the answer of the view before it, or -12345 when it is the first. The
    // largest answer is returned.
    const int r = m_views[i] ? m_views[i]->Open(name) : last;
    last = r;
    best = any ? std::max(best, r) : r;
    any = true;
  }
  return any ? best : last;
}

int CMultiViewWriter::Initialize(const WriterInit& init) {
  if (m_views.empty()) return -1;
  WriterInit copy = init;
  copy.length = init.length / 2;
  int result = 0;
  for (auto& v : m_views) {
    if (!v) continue;
    const int r = v->Initialize(copy);
    // A failing view does not stop the others from being initialised. The last nonzero answer is
    // kept, so 0 means that no view objected.
    if (r != 0) result = r;
  }
  return result;
}

int CMultiViewWriter::MapAudioChannelCount(int channels) {
  int best = 0;
  bool any = false;
  for (auto& v : m_views) {
    if (!v) continue;
    const int r = v->MapAudioChannelCount(channels);
    // The first answer is taken as it is, so the starting 0 is returned only when there are no
    // writers. Answers of 8 and 16 give 16.
    best = any ? std::max(best, r) : r;
    any = true;
  }
  return best;
}

void CMultiViewWriter::CloseWriter() {
  for (auto& v : m_views)
    if (v) v->CloseWriter();
}

// A null frame counts as success. The first view that fails ends the call with -1; the views
// before it have already been given this frame, and those after it are not.
int CMultiViewWriter::WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) {
  if (!frame) return 0;
  const auto video = frame->GetVideoSampleList(nullptr, nullptr);
  for (std::size_t i = 0; i < m_views.size(); ++i) {
    // Every view gets a container of its own, even when no video sample matches, because the sound
    // must still reach its file.
    auto one = zok::CreateSampleContainer();
    one->AddSampleList(frame->GetAudioSampleList(nullptr, nullptr));
    one->AddSampleList(frame->GetAncillarySampleList(nullptr, nullptr));
    for (const auto& v : video) {
      const auto info = v ? v->GetChannelInfo() : nullptr;
      const auto channels = info ? info->GetChannels() : std::vector<std::int32_t>{};
      // A sample without channels belongs to no view.
      if (!channels.empty() && channels.front() == static_cast<std::int32_t>(i)) one->AddSample(v);
    }
    // A view without a writer takes nothing and stops nothing.
    if (!m_views[i]) continue;
    if (m_views[i]->WriteFrame(one) != 0) return -1;
  }
  return 0;
}

void CMultiViewWriter::SetThumbnail(const std::uint8_t* pixels, int width, int height, int extra) {
  for (auto& v : m_views)
    if (v) v->SetThumbnail(pixels, width, height, extra);
}

int CMultiViewWriter::SetMaxTransferRate(std::uint32_t rate) {
  // Returned unchanged when no view has a writer.
  int best = -12345;
  bool any = false;
  for (auto& v : m_views) {
    if (!v) continue;
    const int r = v->SetMaxTransferRate(rate);
    best = any ? std::max(best, r) : r;
    any = true;
  }
  return best;
}

void CMultiViewWriter::SetInOut(std::uint32_t in, std::uint32_t out) {
  for (auto& v : m_views)
    if (v) v->SetInOut(in, out);
}

void CMultiViewWriter::SetDuration(std::uint32_t length) {
  for (auto& v : m_views)
    if (v) v->SetDuration(length);
}
