#pragma once

#include "zokCore_export.h"

// Just enough of an H.264 Annex B byte stream to describe a picture: video
// system (VUI timing), bit rate (HRD), interlacing, and the timecode and
// picture structure of the picture-timing SEI. Pictures are not decoded.

#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/VideoSystem.h"

#include <cstdint>
#include <exception>

namespace zok {

struct ZOKCORE_API h264_header_struct {
    VrkTbx::VideoSystem videoSystem = VrkTbx::VS_NONE;  // from the VUI timing; 0 when not derived
    std::uint32_t bitRate = 0;                          // bits per second; 0 when not given
    CTimeCode timecode;                                 // invalid when the stream carries none
    std::uint32_t pictureStructure = 0;                 // pic_struct of the picture-timing SEI
    bool interlaced = false;                            // !frame_mbs_only_flag
};

class H264ParserImpl;

// Remembers the last sequence parameter set and picture-timing message
// between calls: an access unit without them is described with the last ones
// seen by the same parser.
class ZOKCORE_API H264Parser {
public:
    // The data ends before the fields needed.
    class not_enough_data_exception : public std::exception {};
    // A field would run into a start code.
    class start_code_found_exception : public std::exception {};
    // A stream form outside what is handled.
    class bitstream_not_supported : public std::exception {};

    H264Parser();
    ~H264Parser();
    H264Parser(const H264Parser&) = delete;
    H264Parser& operator=(const H264Parser&) = delete;

    // The access unit that starts at data: delimiter, optional sequence
    // parameter set, SEI, first slice. header is reset first.
    void AnalyseHeader(const unsigned char* data, unsigned size, h264_header_struct& header);
    // A bare sequence parameter set NAL unit starting with its header byte
    // (no start code). Sets bit rate, interlacing and video system only;
    // throws std::runtime_error for any other NAL type.
    void AnalyseSequenceParametersSets(const unsigned char* data, unsigned size, h264_header_struct& header);

private:
    H264ParserImpl* m_impl;
};

}  // namespace zok
