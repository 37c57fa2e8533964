#pragma once

// How the source readers open their media data reader: the reader factory by
// default; tests give readers of their own.

#include "mediavocab/codec/MediaCodes.h"
#include "vrkdatareader/base/VrkDataReader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zok {

using DataReaderOpener = std::function<std::shared_ptr<CVrkDataReader>(
    const std::string& path, qvn::media::MediaFile fileType, qvn::media::VideoDataType videoType, std::int32_t dataKind,
    const std::string& option)>;

// VrkDataReader::CreateDataReaderFromPath without an error output.
std::shared_ptr<CVrkDataReader> OpenDataReaderFromPath(const std::string& path, qvn::media::MediaFile fileType,
                                                       qvn::media::VideoDataType videoType, std::int32_t dataKind,
                                                       const std::string& option);

}  // namespace zok
