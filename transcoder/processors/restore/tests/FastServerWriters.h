#pragma once

// Restore options whose server clip writers use fast test clients and do not
// wait between tries.

#include <cstdint>
#include <memory>

#include "ftp/tests/OvxSimPeer.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "transcoder/processors/restore/RestoreWriterFactories.h"
#include "vrktranscoder/vrkformatwriterex/block/OvxFtpFormatWriter.h"

namespace restoretest {

inline RestoreProcessorOptions FastServerWriters() {
  RestoreProcessorOptions options;
  options.writerFactories = [](QUORVANE_JOB&) -> std::unique_ptr<qvn::jobio::IFrameWriterFactories> {
    static const char* kImx = "BaseIMXVrkWriter<COvxFtpFormatWriter>";
    static CWriterConstructorTable table = [] {
      CWriterConstructorTable t = DefaultWriterConstructors();
      const CWriterConstructorTable original = t;
      t.Add(kImx, [original](const WriterBuildContext& c) {
        WriterBuildContext fast = c;
        fast.serverClients = [] { return std::make_unique<ovxtest::TestOvxClient>(); };
        auto w = original.Build(kImx, fast);
        if (auto* f = dynamic_cast<COvxFtpFormatWriter*>(w.get())) f->SetWait([](std::uint32_t) {});
        return w;
      });
      return t;
    }();
    return std::make_unique<CRestoreWriterFactories>(table);
  };
  return options;
}

}  // namespace restoretest
