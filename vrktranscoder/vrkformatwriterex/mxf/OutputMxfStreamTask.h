#pragma once

// The toolkit's output callbacks over one of our data writers: the file's
// bytes and its seeks go to the data writer; failures are logged with the
// path (password masked) and set the failure flag, never thrown.

#include "platform/mxftk/writer/MxfWriter.h"
#include "vrktranscoder/vrkformatwriterex/base/VrkDataWriter.h"

#include <memory>
#include <string>

class COutputMxfStreamTask : public qvn::platform::mxftk::I_output_mxf_stream_task {
 public:
  COutputMxfStreamTask() = default;
  ~COutputMxfStreamTask() override;

  void data_to_read(const std::uint8_t* data, std::uint32_t size) override;
  bool is_seekable() override { return true; }
  std::int64_t seekpos_request(std::int64_t position) override;

  int open(const std::string& path, VrkCommon::IReportHandler* handler, IVrkFormatDataWriterFactory* factory);
  int close();

  bool Failed() const { return m_bFailed; }

 private:
  std::string m_sPath;  // as logged: the password masked
  std::unique_ptr<IVrkDataWriter> m_pWriter;
  bool m_bFailed = false;
};
