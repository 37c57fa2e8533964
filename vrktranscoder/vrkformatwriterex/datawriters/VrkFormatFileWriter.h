#pragma once

// Synchronous writes to a file through the toolbox's unbuffered writer.

#include "toolbox/file/FileWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"
#include "vrktranscoder/vrkformatwriterex/datawriters/VrkFormatDataWriterFactory.h"

class CVrkFormatFileWriter : public CVrkFormatDataWriter, public CFileWriter {
 public:
  CVrkFormatFileWriter(std::uint32_t minimum, std::uint32_t maximum, FileWriterSizes sizes = {});
  // The path is a Windows path mapped onto the data root; a leading "vrk:"
  // is skipped. An unmappable path fails like an open failure (1).
  int Open(const std::string& path, std::uint32_t flags) override;
  int Close() override;
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override;
  int SeekPos(std::uint64_t position) override;
  bool IsOpen() const override { return CFileWriter::IsOpen(); }
  std::string GetFileName() const override { return m_sName; }

  using CFileWriter::Close;
  using CFileWriter::Open;
  using CFileWriter::WriteData;

 private:
  FileWriterSizes m_sizes;
  std::string m_sName;
};

// Writes the same bytes to several data writers and drops each one that fails.
class CVrkFormatMultiWriter : public CVrkFormatDataWriter {
 public:
  CVrkFormatMultiWriter(std::uint32_t minimum, std::uint32_t maximum, VrkCommon::IReportHandler* handler);
  CVrkFormatMultiWriter(std::shared_ptr<IVrkFormatDataWriterFactory> factory, std::uint32_t minimum,
                        std::uint32_t maximum, VrkCommon::IReportHandler* handler);
  ~CVrkFormatMultiWriter() override;

  void Add(std::unique_ptr<IVrkDataWriter> writer) { m_writers.push_back(std::move(writer)); }
  std::size_t Count() const { return m_writers.size(); }

  int Open(const std::string& path, std::uint32_t flags) override;
  int Close() override;
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override;
  int SeekPos(std::uint64_t position) override;
  bool IsOpen() const override { return !m_writers.empty(); }
  std::string GetFileName() const override;

 private:
  std::vector<std::unique_ptr<IVrkDataWriter>> m_writers;
  std::shared_ptr<IVrkFormatDataWriterFactory> m_pFactory;
};
