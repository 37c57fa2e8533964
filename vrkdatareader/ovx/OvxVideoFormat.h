#pragma once

// The gateway's video codec numbers and format word, turned into the readers'
// video information; the gateway address text split into host and port.

#include <cstdint>
#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "vrkdatareader/base/MediaFileTypes.h"
#include "vrkdatareader/base/VrkDataReader.h"

constexpr uint16_t kOvxGatewayPort = 6837;

VrkDataReader::_VideoDataType ServerCodecToVideoDataType(qvn::media::ClipCodec videoCodec, bool progressive);
// Fills INFO from the format word (bits 28..31 standard, 24..27 video system,
// 22 progressive, 16..21 aspect). Always true.
bool FillVideoInfoFromFormatWord(VrkDataReader::VideoInfo& info, uint32_t formatWord,
                                 qvn::media::ClipCodec videoCodec);

// Completes HOST (empty: "127.0.0.1") and PORT from an address text such as
// "!192.168.1.10:6837"; a leading or remaining '!' asks for waiting replies.
void SplitGatewayAddress(std::string& host, uint16_t& port, bool& wait);
