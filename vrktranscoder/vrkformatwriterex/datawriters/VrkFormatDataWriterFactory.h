#pragma once

// Picks a data writer from a target path: aliases first, then the '*' split
// into several targets, then the writer class from the path's prefix.

#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatAsyncFileWriter.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Write-size overrides of the file writer ("TbxWriter MinWr" / "MaxWr"):
// each raises the size given at construction when larger.
struct FileWriterSizes {
  std::optional<std::uint32_t> minWrite;
  std::optional<std::uint32_t> maxWrite;
};

class CWriterAlias {
 public:
  struct _WRITER_ALLIAS {
    std::string prefix;
    std::string replacement;
  };
  void Add(const std::string& prefix, const std::string& replacement);
  // The path with the first matching prefix (case-sensitive) replaced.
  std::string Resolve(const std::string& path) const;

 private:
  std::vector<std::shared_ptr<_WRITER_ALLIAS>> m_aliases;
};

// The targets named by one path: its folder part (up to the last '\', or the
// last '/' without any '\') cut at every '*', each followed by the file name.
std::vector<std::string> SplitTargets(const std::string& path);

// True when the path begins with prefix, without regard to case.
bool HasPrefix(const std::string& path, const char* prefix);

class VrkFormatDataWriterFactoryImpl : public IVrkFormatDataWriterFactory {
 public:
  static constexpr int kOpenFailed = 4096;
  static constexpr int kCreateFailed = 4097;

  explicit VrkFormatDataWriterFactoryImpl(bool asynchronous, FileWriterSizes sizes = {}, AsyncWriterSettings async = {});

  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, VrkCommon::IReportHandler* handler) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum, std::uint32_t maximum,
                                                   VrkCommon::IReportHandler* handler, std::uint32_t flags) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum, std::uint32_t maximum,
                                                   VrkCommon::IReportHandler* handler) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                   std::uint32_t maximum) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                   VrkCommon::IReportHandler* handler, std::uint32_t flags) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                   VrkCommon::IReportHandler* handler) override;
  std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum) override;
  void AddAlias(const std::string& prefix, const std::string& replacement) override;
  int GetLastError() const override { return m_nLastError; }

  bool IsAsynchronous() const { return m_bAsynchronous; }

 private:
  std::unique_ptr<IVrkDataWriter> CreateSingleWriter(const std::string& path, std::uint32_t minimum,
                                                     std::uint32_t maximum, VrkCommon::IReportHandler* handler,
                                                     std::uint32_t flags);
  std::unique_ptr<IVrkDataWriter> CreateMultipleWriters(const std::vector<std::string>& targets,
                                                        std::uint32_t minimum, std::uint32_t maximum,
                                                        VrkCommon::IReportHandler* handler, std::uint32_t flags);

  bool m_bAsynchronous;
  FileWriterSizes m_sizes;
  AsyncWriterSettings m_async;
  int m_nLastError = 0;
  CWriterAlias m_aliases;
};
