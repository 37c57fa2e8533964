#pragma once

// The byte-level output under every format writer, and its factory.

#include "mediavocab/vrkcommon/VrkCommon.h"

#include <cstdint>
#include <memory>
#include <string>

class IVrkDataWriter {
 public:
  virtual ~IVrkDataWriter() = default;
  // Flag value 2 keeps what the target holds.
  virtual int Open(const std::string& path, std::uint32_t flags) = 0;
  virtual int Close() = 0;
  virtual int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) = 0;
  virtual int SeekPos(std::uint64_t position) = 0;
  virtual bool IsOpen() const = 0;
  virtual void DeleteFile(const std::string& name) = 0;
  virtual std::string GetFileName() const = 0;
  virtual void SetReportHandler(VrkCommon::IReportHandler* handler) = 0;
};

inline constexpr std::uint32_t kDataWriterKeepContent = 2;
inline constexpr std::uint32_t kDefaultMinWrite = 0x80000;
inline constexpr std::uint32_t kDefaultMaxWrite = 0x200000;

class IVrkFormatDataWriterFactory {
 public:
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path,
                                                           VrkCommon::IReportHandler* handler) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                           std::uint32_t maximum, VrkCommon::IReportHandler* handler,
                                                           std::uint32_t flags) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                           std::uint32_t maximum, VrkCommon::IReportHandler* handler) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                           std::uint32_t maximum) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                           VrkCommon::IReportHandler* handler, std::uint32_t flags) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum,
                                                           VrkCommon::IReportHandler* handler) = 0;
  virtual std::unique_ptr<IVrkDataWriter> CreateDataWriter(const std::string& path, std::uint32_t minimum) = 0;
  virtual void AddAlias(const std::string& prefix, const std::string& replacement) = 0;
  virtual int GetLastError() const = 0;
  virtual ~IVrkFormatDataWriterFactory() = default;
};

// Base of the data writers: write sizes, report handler and report prefix.
class CVrkFormatDataWriter : public IVrkDataWriter {
 public:
  CVrkFormatDataWriter(std::uint32_t minimum, std::uint32_t maximum, VrkCommon::IReportHandler* handler = nullptr);
  void DeleteFile(const std::string&) override {}
  void SetReportHandler(VrkCommon::IReportHandler* handler) override { m_pHandler = handler; }

 protected:
  // Prefixes the text; levels other than 0 are also logged as warnings.
  void Report(std::int32_t level, const std::string& text, std::int32_t code);
  void SetPrefix(const char* prefix);
  const std::string& Prefix() const { return m_sPrefix; }

  std::uint32_t m_nMinWrite;
  std::uint32_t m_nMaxWrite;
  VrkCommon::IReportHandler* m_pHandler;

 private:
  std::string m_sPrefix;
};
