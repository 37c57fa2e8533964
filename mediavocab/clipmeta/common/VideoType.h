#pragma once

// Video type (picture coding) codes shared by the block format, the server
// clip readers and the server-native MXF files.
namespace mxfmeta {

// True for the video types whose one picture carries both fields of a frame
// (4, 8, 9, 11, 13, 16 and 18).
bool IsDoubleAudioVideoType(int nVideoType);

}  // namespace mxfmeta

using mxfmeta::IsDoubleAudioVideoType;
