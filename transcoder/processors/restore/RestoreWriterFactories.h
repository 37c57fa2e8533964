#pragma once

// The format writers of a restore's destinations. The writers take the
// destination's whole clip information (codec type, bit rate and the other
// fields beyond the base record), which a server clip's table is built from.

#include <memory>

#include "vrktranscoder/vrkformatwriterex/target/JobAdapters.h"

class CRestoreWriterFactories : public CJobWriterFactories {
 public:
  explicit CRestoreWriterFactories(const CWriterConstructorTable& table = DefaultWriterConstructors())
      : CJobWriterFactories(table), m_table(table) {}
  std::unique_ptr<qvn::jobio::IFormatWriter> CreateFrameFormatWriter(qvn::media::OvxVideoCodec codec,
                                                                     const qvn::jobio::IClipInformation* clipInfo,
                                                                     qvn::jobio::WriterConfig& config,
                                                                     qvn::jobio::IQvnDestination& destination) override;

 private:
  const CWriterConstructorTable& m_table;
};
