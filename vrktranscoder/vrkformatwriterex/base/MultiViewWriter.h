/*
 * Presents several writers as one, so that the caller drives a multi-view destination like a
 * single file. Views are added first, then the report handler is set, and Open and Initialize
 * follow before frames are written. The position at which a view was added ties everything
 * together: it is the number given to the file namer and the channel number whose video the view
 * receives.
 */
#pragma once

// A source of several views (a stereoscopic pair, four 4k quadrants) written
// as one file per view, each by a writer of its own.

#include "vrktranscoder/vrkformatwriterex/base/VrkFormatWriter.h"

#include <memory>
#include <string>
#include <vector>

class IMultiFileNamer {
 public:
  virtual ~IMultiFileNamer() = default;
  virtual std::string GetFileName(int view) = 0;
};

class MultiFileNamer3D : public IMultiFileNamer {
 public:
  explicit MultiFileNamer3D(std::string base) : m_sBase(std::move(base)) {}
  // Throws std::out_of_range when the name has neither "_3D0" nor a '.'.
  std::string GetFileName(int view) override;

 private:
  std::string m_sBase;
};

class MultiFileNamer4k : public IMultiFileNamer {
 public:
  explicit MultiFileNamer4k(std::string base) : m_sBase(std::move(base)) {}
  std::string GetFileName(int view) override;

 private:
  std::string m_sBase;
};

// 2 views: 3D, 4 views: 4k; any other count throws std::runtime_error.
std::unique_ptr<IMultiFileNamer> CreateMultiFileNamer(const std::string& base, std::size_t views);

class CMultiViewWriter : public CVrkFormatWriter {
 public:
  // Stands between one view's writer and the real handler, so that the owner does not hear the
  // same message from several views.
  class MultiViewReportHandler : public VrkCommon::IReportHandler {
   public:
    MultiViewReportHandler(bool secondary, VrkCommon::IReportHandler* owner) : m_bSecondary(secondary), m_pOwner(owner) {}
    void ReportObject(const std::shared_ptr<VrkCommon::IReportable>& reportable) override;
    void Report(std::int32_t level, const std::string& text, std::int32_t code) override;
    void SetValue(std::int32_t key, std::int64_t value) override;
    void SetValue(std::int32_t key, const std::string& value) override;

   private:
    bool m_bSecondary;
    // Not owned, and may be null, in which case reports are dropped. It must outlive this object.
    VrkCommon::IReportHandler* m_pOwner;
  };

  CMultiViewWriter() : CVrkFormatWriter(0) {}
  ~CMultiViewWriter() override;

  // The order of the calls sets the view numbers. A null writer is accepted and keeps its number,
  // so the later views do not shift.
  void AddView(std::unique_ptr<CVrkFormatWriter> writer) { m_views.push_back(std::move(writer)); }
  std::size_t ViewCount() const { return m_views.size(); }
  // The writer stays owned by this object; an index past the end gives null.
  CVrkFormatWriter* View(std::size_t i) const { return i < m_views.size() ? m_views[i].get() : nullptr; }

  void SetReportHandler(VrkCommon::IReportHandler* handler) override;
  void ConfigWriter(const char* writerConfig, const char* clipMetadata) override;
  std::string GetWriterInfoXml() override;
  int Open(const std::string& path) override;
  int Initialize(const WriterInit& init) override;
  int MapAudioChannelCount(int channels) override;
  void CloseWriter() override;
  // Raw pictures carry no channel to choose a view by, so they are refused; frames go through
  // WriteFrame.
  int WriteVideoFrame(const std::uint8_t*, std::uint32_t, float**, std::uint32_t, std::uint32_t) override { return -1; }
  int WriteFrame(const std::shared_ptr<const zok::ISampleContainer>& frame) override;
  void SetThumbnail(const std::uint8_t* pixels, int width, int height, int extra) override;
  int SetMaxTransferRate(std::uint32_t rate) override;
  void SetInOut(std::uint32_t in, std::uint32_t out) override;
  void SetDuration(std::uint32_t length) override;
  int GetFileFormat() override;

 private:
  std::vector<std::unique_ptr<CVrkFormatWriter>> m_views;
  // One entry per view at the same index, rebuilt by each SetReportHandler call; empty before the
  // first.
  std::vector<std::unique_ptr<MultiViewReportHandler>> m_handlers;
};
