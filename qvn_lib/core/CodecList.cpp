/*
 * Answers both codec queries, the list of codes and the name for a code, from one constant table
 * whose row order is the order callers see.
 */
#include "qvn_lib/core/CodecList.h"

#include <array>
#include <utility>

namespace {

// Keep the size equal to the number of rows: with fewer rows the array would end in entries with
// code 0 and a null name. Names repeat (8 and 7 are both "DVCPRO HD"), so a name does not identify
// a code.
constexpr std::array<std::pair<int, const char*>, 39> kCodecs{{
    {2, "HD MJPEG Vrk"},
    {1, "MJPEG"},
    {5, "Avid DNxHD"},
    {6, "Apple ProRes"},
    {3, "MPEG2 Intra Progressive"},
    {4, "MPEG2 Intra Interlaced / IMX"},
    {9, "DVCPRO50"},
    {8, "DVCPRO HD"},
    {7, "DVCPRO HD"},
    {11, "AVC-Intra 100"},
    {10, "AVC-Intra 100"},
    {13, "AVC-Intra 50"},
    {12, "AVC-Intra 50"},
    {16, "XAVC-Intra 100"},
    {15, "XAVC-Intra 100"},
    {18, "XAVC-Intra 50"},
    {17, "XAVC-Intra 50"},
    {20, "DV"},
    {21, "DVCPRO"},
    {31, "XDCAM HD"},
    {32, "XDCAM EX"},
    {50, "MPEG1"},
    {51, "MPEG-2"},
    {52, "HD MPEG-2"},
    {100, "Windows Media"},
    {101, "XDCAM Proxy"},
    {102, "P2 Proxy"},
    {103, "H.264/AVC"},
    {104, "MPEG-4"},
    {105, "BMP Picture"},
    {106, "Jpeg Picture"},
    {107, "TGA Picture"},
    {108, "TGA Picture with alpha"},
    {109, "TIFF Picture"},
    {110, "TIFF Picture with alpha"},
    {111, "PNG Picture"},
    {112, "PNG Picture with alpha"},
    {113, "KM file"},
    {115, "Apple ProRes 422 (Proxy)"},
}};

}  // namespace

void GetSourceCodecTypes(std::vector<int>& list) {
  list.clear();
  for (const auto& c : kCodecs) list.push_back(c.first);
}

std::string GetSourceCodecName(int code) {
  for (const auto& c : kCodecs) {
    if (c.first == code) return c.second;
  }
  return {};
}
