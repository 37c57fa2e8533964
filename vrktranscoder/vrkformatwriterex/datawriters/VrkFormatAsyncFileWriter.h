#pragma once

// File writes done by a thread of its own behind a bounded queue: after a
// write failure the file is reopened and the kept buffers are written again.

#include "mediavocab/settings/MachineSettings.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// The settings of the asynchronous writers (the machine settings give the
// first four); the waits are injectable so tests run in milliseconds.
struct AsyncWriterSettings {
  std::uint32_t maxBackBytes = qvn::settings::kDefaultAsyncMaxBackBytes;
  std::uint32_t maxBufferBytes = qvn::settings::kDefaultAsyncMaxBufferBytes;
  int niceValue = 0;
  std::chrono::milliseconds bufferFullWait{qvn::settings::kDefaultAsyncBufferFullWaitMs};
  std::chrono::milliseconds retryWait{1000};
  std::chrono::milliseconds drainWait{20000};
  std::chrono::milliseconds joinWait{5000};
};

// The file under the writer thread (a CFileWriter by default).
class IAsyncFileTarget {
 public:
  virtual ~IAsyncFileTarget() = default;
  virtual int Open(const std::string& path, std::uint32_t minimum, std::uint32_t maximum) = 0;
  virtual int Write(const void* data, std::uint32_t length, std::uint32_t& written) = 0;
  virtual int SetPos(std::uint64_t position) = 0;
  virtual int SetSize(std::uint64_t size) = 0;
  virtual std::uint64_t Size() = 0;
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
};
using AsyncFileTargetMaker = std::function<std::unique_ptr<IAsyncFileTarget>()>;
std::unique_ptr<IAsyncFileTarget> MakeFileTarget();

class CVrkFormatAsynchronousFileWriter : public CVrkFormatDataWriter {
 public:
  CVrkFormatAsynchronousFileWriter(std::uint32_t minimum, std::uint32_t maximum, AsyncWriterSettings settings = {},
                                   AsyncFileTargetMaker maker = MakeFileTarget);
  ~CVrkFormatAsynchronousFileWriter() override;

  // "async:" is skipped; the folder part may list alternatives split by '|'.
  int Open(const std::string& path, std::uint32_t flags) override;
  // Fails (-1) when queued data had to be dropped or the thread did not end.
  int Close() override;
  // 0, 1 no memory, 2 null data, -1 queue over its limit after the wait (the
  // bytes are queued all the same).
  int WriteData(const void* data, std::uint32_t length, std::uint32_t& written) override;
  int SeekPos(std::uint64_t position) override;
  bool IsOpen() const override;
  std::string GetFileName() const override;
  void SetReportHandler(VrkCommon::IReportHandler* handler) override;

  // Drains the queue; -1 when a failure is pending (the data are dropped).
  int WaitForFileOperation(std::chrono::milliseconds timeout);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};
