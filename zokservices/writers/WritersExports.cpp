/*
 * Tests the family before building anything, so a refused one leaves the path untouched; otherwise
 * the sink is initialised before the caller receives it, and a failed set-up leaves by exception,
 * not null.
 */
#include "zokservices/writers/WritersExports.h"

#include "zok/core/media/check.h"
#include "zokservices/writers/AudioSinkWriter.h"

namespace zok {

std::shared_ptr<IMediaSink> CreateFileMediaSink(const std::string& path, WrapperFamily family,
                                                std::shared_ptr<const IGenericParameters> parameters) {
    if (family != AudioSinkWriter::kFamily) return nullptr;
    auto sink = std::make_shared<AudioSinkWriter>(path, AudioSinkWriter::kFamily, std::move(parameters));
    CheckNotNull(sink, "can not create AudioSinkWriter");
    sink->Initialize();
    return sink;
}

}  // namespace zok
