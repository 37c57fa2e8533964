/*
 * Turns the text of configuration tags into H264Config and H264StreamingConfig values, and derives
 * codec, resolution and rate choices from them. ParseH264Tag takes one tag at a time and resolves
 * target, preset, profile and audio names through the constant tables at the top. The remaining
 * functions are pure: their answers depend on their arguments and on constants, so they can be
 * called in any order. The numbers in the tables are what the later decisions switch on, so a
 * changed row can change those too.
 */
#include "plugins/encoders/enc_h264/H264Config.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <strings.h>

#include "toolbox/log/CodePage.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"

namespace VrkEncoder {

namespace {

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Columns follow H264Target: name, muxType, compatibility, route, reserved, fileFormat. muxType
// alone does not identify a target: MP4 and RAW both have 0 and differ by route. H264Config's
// default target repeats the MP4 row, so the two must change together.
const H264Target kTargets[] = {
    {"TS", 11, 0, kRouteVrkMuxer, 0, 16},
    {"HLS", 12, 0, kRouteVrkMuxer, 0, 16},
    {"BD", 26, 0, kRouteMpeg2Mux, 0, 16},
    {"BD_HDMV", 27, 0, kRouteMpeg2Mux, 0, 16},
    {"AVCHD", 44, 0, kRouteMpeg2Mux, 0, 16},
    {"MP4", 0, 0, kRouteMp4Mux, 0, 18},
    {"MP4_COMP_QT", 0, 4, kRouteMp4Mux, 0, 18},
    {"MP4_COMP_FLASH", 0, 6, kRouteMp4Mux, 0, 18},
    {"MP4_COMP_IPHONE", 0, 7, kRouteMp4Mux, 0, 18},
    {"MP4_COMP_IPAD", 0, 8, kRouteMp4Mux, 0, 18},
    {"MP4_PIFF", 0x6300, 0, kRouteMp4Mux, 0, 18},
    {"MP4_IIS", 0x6301, 0, kRouteMp4Mux, 0, 18},
    {"3GP", 1, 0, kRouteMp4Mux, 0, 18},
    {"RAW", 0, 0, kRouteRaw, 0, 0},
    {"P2", 1, 0, kRouteOwnWriter, 0, 14},
    {"Vrk", 3, 0, kRouteOwnWriter, 0, 1},
    {"QT", 4, 0, kRouteOwnWriter, 0, 3},
    {"MOV", 4, 0, kRouteOwnWriter, 0, 3},
    {"QTRef", 5, 0, kRouteOwnWriter, 0, 4},
    {"OPAtom", 8, 0, kRouteOwnWriter, 0, 9},
    {"MXFOPAtomAvid", 8, 0, kRouteOwnWriter, 0, 9},
    {"MXFOP1a", 6, 0, kRouteOwnWriter, 0, 11},
    {"MXFOP1aDkr100", 7, 0, kRouteOwnWriter, 0, 11},
    {"MXFOP1aSonyXAVC", 53, 0, kRouteMxfMux, 0, 2},
    {"SmoothStreaming", 9, 0, kRouteVrkMuxer, 0, 18},
    {"MemSmoothStreaming", 10, 0, kRouteVrkMuxer, 0, 18},
};

struct Named {
  const char* name;
  int value;
};

// Searched by name and by value. The values are unique, so a name survives the round trip in the
// table's spelling: "h264_bd" gives 8, and 8 gives "H264_BD".
constexpr Named kPresets[] = {
    {"H264_BASELINE", 0},
    {"H264_CIF", 1},
    {"H264_MAIN", 2},
    {"H264_SVCD", 3},
    {"H264_D1", 4},
    {"H264_HIGH", 5},
    {"H264_DVD", 6},
    {"H264_HD_DVD", 7},
    {"H264_BD", 8},
    {"H264_BD_HDMV", 9},
    {"H264_PSP", 10},
    {"H264_HDTV_720p", 11},
    {"H264_HDTV_1080i", 12},
    {"H264_iPOD", 13},
    {"H264_AVCHD", 14},
    {"H264_iPOD_640x480", 15},
    {"H264_1SEG", 16},
    {"H264_INTRA_CLASS_50", 18},
    {"H264_INTRA_CLASS_100", 19},
    {"H264_PSP_480x270", 20},
    {"H264_PSP_640x480", 21},
    {"H264_FLASH_LOWRES", 23},
    {"H264_FLASH_HIGHRES", 24},
    {"H264PROFILE_IIS", 37},
    {"H264_HD_DVD_BD_MV", 64},
    {"H264PROFILE_PIFF", 0x6300},
    {"H264_AVID_PROXY", h264_preset::kAvidProxy},
    {"H264_XAVC_INTRA_CLASS_50", h264_preset::kXavcIntra50},
    {"H264_XAVC_INTRA_CLASS_100", h264_preset::kXavcIntra100},
    {"H264_Dkr100", h264_preset::kDkr100},
};

// H264PresetProfile answers on this same scale.
constexpr Named kProfiles[] = {
    {"H264PROFILE_BASELINE", 0}, {"H264PROFILE_MAIN", 1},    {"H264PROFILE_EXTENDED", 2},
    {"H264PROFILE_HIGH", 3},     {"H264PROFILE_HIGH_10", 4}, {"H264PROFILE_HIGH_422", 5},
};

const H264AudioPreset kAudioPresets[] = {
    {"AAC_DEFAULT", 0, kAudioCodecAac}, {"AAC_3GPP", 0x6000, kAudioCodecAac}, {"AAC_3GPP2", 0x6100, kAudioCodecAac},
    {"AAC_PIFF", 0x6300, kAudioCodecAac}, {"AAC_IIS", 0x6301, kAudioCodecAac}, {"PCM", 0x3001, kAudioCodecPcm},
    {"MPA", 2, kAudioCodecMpa},
};

// value is written only on a match. ParseH264Tag relies on this: an unknown preset or profile name
// leaves the earlier setting in place.
template <std::size_t N>
bool FindNamed(const Named (&table)[N], const std::string& name, int& value) {
  for (const auto& row : table)
    if (Same(name, row.name)) {
      value = row.value;
      return true;
    }
  return false;
}

int Flag(const CXMLEncoderConfig::XmlTag& tag) { return tag.GetFlag() ? 1 : 0; }
// Looks at the first character alone: "1" and "10" count as set, "true" does not.
bool FirstIsOne(const std::string& v) { return !v.empty() && v[0] == '1'; }

}  // namespace

// Rates in kbit/s. They must stay ascending for NearestRateEntry, whose result is an index into
// the table: 19 stands for 128.
const int kAacRateTable[32] = {0,  6,  7,   8,   10,  12,  14,  16,  20,  24,  28,  32,  40,  48,  56,  64,
                               80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};
const int kMpaRateTable[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

// The pointer refers to a row of the static table, so the caller neither frees it nor loses it
// later.
const H264Target* FindH264Target(const std::string& name) {
  for (const auto& row : kTargets)
    if (Same(name, row.name.c_str())) return &row;
  return nullptr;
}

bool FindH264Preset(const std::string& name, int& value) { return FindNamed(kPresets, name, value); }
bool FindH264Profile(const std::string& name, int& value) { return FindNamed(kProfiles, name, value); }

const H264AudioPreset* FindH264AudioPreset(const std::string& name) {
  for (const auto& row : kAudioPresets)
    if (Same(name, row.name.c_str())) return &row;
  return nullptr;
}

// A value without a row gives an empty string, not null.
const char* H264PresetName(int value) {
  for (const auto& row : kPresets)
    if (row.value == value) return row.name;
  return "";
}

bool IsAvcIntra50(int p) { return p == h264_preset::kIntra50 || p == h264_preset::kXavcIntra50; }
bool IsAvcIntra100(int p) { return p == h264_preset::kIntra100 || p == h264_preset::kXavcIntra100; }
bool IsXavcPreset(int p) { return p == h264_preset::kXavcIntra50 || p == h264_preset::kXavcIntra100; }

int H264PresetProfile(int preset) {
  switch (preset) {
    case h264_preset::kBaseline:
    case 13:  // H264_iPOD
    case 15:  // H264_iPOD_640x480
    case 16:  // H264_1SEG
      return 0;
    case h264_preset::kMain:
    case 10:  // H264_PSP
    case 20:  // H264_PSP_480x270
    case 21:  // H264_PSP_640x480
      return 1;
    case 5: return 3;  // H264_HIGH
    default: return -1;
  }
}

// The video system alone picks the variant, not the scan of the source: preset 18 gives
// kAvcIntra50I at system 5 and kAvcIntra50P at system 6. Presets outside the four intra ones are
// plain H.264.
qvn::media::OvxVideoCodec H264CodecCode(int preset, int videoSystem) {
  using qvn::media::OvxVideoCodec;
  // The 25 and 30 Hz systems take the interlaced variants (XAVC-Intra's B), the 50 and 60 Hz ones the progressive.
  const bool low = videoSystem < 6;
  switch (preset) {
    case h264_preset::kIntra100: return low ? OvxVideoCodec::kAvcIntra100I : OvxVideoCodec::kAvcIntra100P;
    case h264_preset::kIntra50: return low ? OvxVideoCodec::kAvcIntra50I : OvxVideoCodec::kAvcIntra50P;
    case h264_preset::kXavcIntra50: return low ? OvxVideoCodec::kXavcIntra50B : OvxVideoCodec::kXavcIntra50A;
    case h264_preset::kXavcIntra100: return low ? OvxVideoCodec::kXavcIntra100B : OvxVideoCodec::kXavcIntra100A;
    default: return OvxVideoCodec::kH264;
  }
}

// For the two AVC-Intra presets scan is tested first, then width, then multiplexer. Preset 19 with
// a progressive source 1920 wide gives 3 at muxType 8 but 6 at muxType 6; interlaced, it gives 2
// at either.
int H264ResolutionClass(int preset, bool progressive, int sourceWidth, int muxType) {
  const bool p2Like = muxType == 1 || muxType == 7 || muxType == 8;
  switch (preset) {
    case h264_preset::kBd: return 1;
    case h264_preset::kBdHdmv: return progressive ? 3 : 2;
    case h264_preset::kIntra50:
    case h264_preset::kIntra100:
      if (!progressive) return 2;
      if (sourceWidth <= 1280) return 3;
      return p2Like ? 3 : 6;
    case h264_preset::kXavcIntra100: return progressive && !p2Like ? 6 : 2;
    case h264_preset::kXavcIntra50: return 2;
    case h264_preset::kBaseline: return 4;
    default: return 0;
  }
}

// Zero has to be refused explicitly, as it would pass the evenness test. 4:2:0 halves chroma
// lines, so a field needs an even height and the frame a multiple of 4: 486 lines fail interlaced
// (fields of 243) but pass progressive or in 4:2:2.
bool AvcCodesPictureSize(int width, int height, bool interlaced, bool chroma422) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || width % 2 != 0 || height % 2 != 0) return false;
  return !interlaced || chroma422 || height % 4 == 0;
}

// SD needs both limits met; beyond that width alone decides. 720x608 therefore becomes 720p, and
// 1920x800 becomes 1080 lines.
int StandardResolutionClass(int sourceWidth, int sourceHeight, bool progressiveSource) {
  if (sourceWidth <= 720 && sourceHeight <= 576) return kResSD;
  if (sourceWidth > 1280) return progressiveSource ? kRes1080p : kRes1080i;
  return kRes720p;
}

// Must list the same modes as AvcIntraModeHeight, so that both sides are 0 together, as for modes
// 4, 5, 12 and 13. 960 and 1440 are three quarters of 1280 and 1920, the narrowed widths of
// AVC-Intra 50.
int AvcIntraModeWidth(int mode) {
  switch (mode) {
    case 0: case 1: return 960;
    case 2: case 3: case 6: case 7: return 1440;
    case 8: case 9: return 1280;
    case 10: case 11: case 14: case 15: return 1920;
    default: return 0;
  }
}

int AvcIntraModeHeight(int mode) {
  switch (mode) {
    case 0: case 1: case 8: case 9: return 720;
    case 2: case 3: case 6: case 7: case 10: case 11: case 14: case 15: return 1080;
    default: return 0;
  }
}

// Adding half a step before the division rounds to nearest: 1536 + 512 = 2048, so 1536 becomes
// 2048, and 100000 becomes 98 x 1024 = 100352. The sum is taken in long long because it could
// overflow int.
int RoundRateTo1024(int rate) {
  if (rate % 1024 == 0) return rate;
  return static_cast<int>((static_cast<long long>(rate) + 512) / 1024 * 1024);
}

// Returns an index, not a rate. With kMpaRateTable, 72000 lies 8000 from both 64 and 80 and yields
// entry 5, the 80; 400000 is above 384 and yields presetEntry instead of the last entry. An empty
// table is caught before its last entry is read.
int NearestRateEntry(const int* table, int count, long bps, int presetEntry) {
  if (count <= 0) return presetEntry;
  if (bps > static_cast<long>(table[count - 1]) * 1000) return presetEntry;
  int best = 0;
  for (int i = 1; i < count; ++i) {
    const long below = static_cast<long>(table[best]) * 1000, here = static_cast<long>(table[i]) * 1000;
    // Entries ascend: the nearer one wins, a tie going to the upper entry.
    if (std::labs(here - bps) <= std::labs(below - bps)) best = i;
  }
  return best;
}

// The result speaks for the name, not the value: a known tag with an unusable value still returns
// true, and several branches then keep the earlier setting. Names are compared whole, so
// HttpAccessType does not catch HttpAccessTypeProxyName and the order of branches is free.
bool ParseH264Tag(const CXMLEncoderConfig::XmlTag& tag, H264Config& c, H264StreamingConfig& s) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (Same(n, "FType")) {
    if (const H264Target* t = FindH264Target(v)) c.target = *t;
  } else if (Same(n, "MoovFirst")) {
    c.moovFirst = tag.GetFlag();
  } else if (Same(n, "VPreset")) {
    FindH264Preset(v, c.preset);
  } else if (Same(n, "VProfile")) {
    FindH264Profile(v, c.profile);
  } else if (Same(n, "VLevel")) {
    c.level = tag.GetInt();
  } else if (Same(n, "VKeyFrameInterval")) {
    c.keyFrameInterval = tag.GetInt();
  } else if (Same(n, "VKeyFrameTimedInterval")) {
    c.keyFrameTimedInterval = tag.GetInt();
  } else if (Same(n, "APreset")) {
    if (const H264AudioPreset* a = FindH264AudioPreset(v)) c.audio = *a;
  } else if (Same(n, "AudioFormat")) {
    c.heAac = Same(v, "HEAAC");
  } else if (Same(n, "Stereo")) {
    c.stereo = Flag(tag);
  } else if (Same(n, "VBR")) {
    if (!v.empty() && v[0] == '0') c.bitRateMode = 0;
    else if (!v.empty() && v[0] == '1') c.bitRateMode = 1;
  } else if (Same(n, "OnLinePerf")) {
    // Text that is no number becomes 0 here, not the default of -1.
    c.onLinePerf = std::atoi(v.c_str());
  } else if (Same(n, "VrkWriter")) {
    const int w = tag.GetInt();
    if (w == 0 || w == 1) c.vrkWriter = w;
  } else if (Same(n, "VrkBufferSz")) {
    int size = 0;
    if (v.size() > 1 && (v[1] == 'x' || v[1] == 'X')) {
      unsigned hex = 0;
      if (std::sscanf(v.c_str(), "0x%x", &hex) == 1) size = static_cast<int>(hex);
    } else {
      size = tag.GetInt();
    }
    // "0x10000" arrives as 65536. A size of zero or less, or one that could not be read, keeps the
    // earlier value.
    if (size > 0) c.bufferSize = size;
  } else if (Same(n, "AsyncWriter")) {
    c.asyncWriter = tag.GetFlag();
    // Tells a configured "off" from the default, which is false as well.
    c.asyncWriterSet = true;
  } else if (Same(n, "RealTimeEncode")) {
    c.realTime = FirstIsOne(v);
  } else if (Same(n, "UDPStreamDestIP")) {
    c.udpAddress = v;
    // Either the address or the port switches UDP on; the one not given keeps its default.
    c.udp = true;
  } else if (Same(n, "UDPStreamDestPort")) {
    c.udpPort = tag.GetInt();
    c.udp = true;
  } else if (Same(n, "StreamOnly")) {
    c.streamOnly = FirstIsOne(v);
  } else if (Same(n, "AudioBits")) {
    const int bits = tag.GetInt();
    if (bits == 16 || bits == 24) c.audioBits = bits;
  } else if (Same(n, "BlockSize8MB")) {
    c.blockSize8MB = tag.GetFlag();
  } else if (Same(n, "GrabOffset")) {
    c.grabOffset = std::atol(v.c_str());
  } else if (Same(n, "HttpAccessType")) {
    // Unlike a bad FType, an unknown word here overwrites the setting, with 0.
    s.httpAccessType = Same(v, "named_proxy") ? 3 : Same(v, "no_proxy") ? 1 : 0;
  } else if (Same(n, "HttpAccessTypeProxyName")) {
    s.proxyName = Utf8ToWide(v);
  } else if (Same(n, "HttpAccessTypeProxyBypass")) {
    s.proxyBypass = Utf8ToWide(v);
  } else if (Same(n, "HlsSegmentDurationSeconds")) {
    const int seconds = tag.GetInt();
    // Refuses zero and negative durations, keeping the 10 seconds or whatever was set before.
    if (seconds >= 1) s.hlsSegmentSeconds = seconds;
  } else if (Same(n, "SSF_MUX_OPTION_LIVE_MODE")) {
    s.liveMode = Flag(tag);
  } else if (Same(n, "SSF_MUX_OPTION_ENABLE_STREAM_MANIFEST_BOX_FOR_LIVE_MODE")) {
    s.manifestBoxForLive = Flag(tag);
  } else if (Same(n, "SSF_MUX_OPTION_FORCE_FRAGMENT_ELEMENT_IN_CLIENT_MANIFEST")) {
    s.forceFragmentElement = Flag(tag);
  } else if (Same(n, "SSF_MUX_OPTION_VARIABLE_RATE")) {
    s.variableRate = Flag(tag);
  } else {
    return false;
  }
  return true;
}

}  // namespace VrkEncoder
