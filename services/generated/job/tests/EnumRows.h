/*
 * Lets a test run the same checks over many enumerations in one loop, although each has its own
 * C++ type and its own converter functions. Rows() hands out one shared table, and a row pairs the
 * expected codes and names with four function pointers in which a code travels as a long. ENUM_ROW
 * fills a row by pasting the type's name into the names of its converters. Two of the pointers
 * work on bare text with an engine context, the other two on whole elements through
 * jobtest::Context. The pairs are literals and not derived from the converters, so a converter
 * that disagrees with them shows up as a mismatch.
 */
#pragma once

// Every enumeration of the job unit with its table of (code, name) pairs as
// the schema gives them, and type-erased access to its converters.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "services/generated/job/tests/JobFixture.h"

namespace jobtest {

// An aggregate without constructors: ENUM_ROW initialises it by position, so the order of the
// members here must match the order of the macro's initialisers. The function pointers carry no
// state, which is why each takes the context it works on as an argument.
struct EnumRow {
  // The prefixed name as it stands in XML. It keeps plain underscores where the C++ identifier has
  // _USCORE, as in vrktyp:TC_SystemStr for vrktyp__TC_USCORESystemStr.
  const char* xmlName;
  // Codes may have gaps and need not be sorted (vrktyp:JobType starts 0, 11, 20, 21, 9), so a code
  // must be looked up by its value and not used as an index.
  std::vector<std::pair<long, std::string>> table;
  // Returns the converter's error code and stores the code through the last argument, which is
  // written on failure too and must not be null.
  int (*fromText)(struct soap*, const char*, long*);
  // Takes the code without checking it against the table, so a caller can also ask for the text of
  // a number that has no name.
  std::string (*toText)(struct soap*, long);
  // Parses a complete XML element through Context::Read; the result and the stored code follow the
  // same convention as fromText.
  int (*readElement)(Context&, const std::string&, long*);
  // Yields the document text, or "error " and the number when the writer fails, as Context::Write
  // does; a caller has to compare the text to notice a failure.
  std::string (*writeElement)(Context&, long);

  // The largest code in the table, found by scanning it whole because the rows are not all sorted.
  // The start value of 0 is also the answer for an empty table. For vrktyp:EncodingDepth with
  // codes 0, 8 and 10 it gives 10, so counting from 0 to the bound also passes the unnamed codes 1
  // to 7 and 9.
  long Bound() const {
    long b = 0;
    for (const auto& [code, name] : table) b = std::max(b, code);
    return b;
  }
  // Compares whole names exactly, including case: for vrktyp:TCSystem "PAL" is found and "pal" is
  // not, while vrktyp:VideoEncodingSystem has it the other way round. It helps to tell a numeral
  // that is itself a name, such as "8" of vrktyp:EncodingDepth, from one that is not, such as "9".
  bool HasName(const std::string& s) const {
    return std::any_of(table.begin(), table.end(), [&](const auto& p) { return p.second == s; });
  }
};

// The table comes in through the variadic part because braces do not shield commas from the
// preprocessor: {{0, "OMF"}, {1, "MXF"}} arrives as four arguments and __VA_ARGS__ puts it
// together again. The lambdas must stay without captures, or they would no longer convert to the
// plain function pointers of EnumRow. In both readers v starts at zero, so the stored code is
// defined even if the converter fails without touching it; zero is not a listed code everywhere,
// for instance not in vrktyp:AudioMode, so check the returned error first.
#define ENUM_ROW(T, NAME, ...)                                                               \
  EnumRow {                                                                                  \
    NAME, __VA_ARGS__,                                                                       \
        [](struct soap* s, const char* text, long* out) {                                    \
          job::T v{};                                                                        \
          const int r = job::soap_s2##T(s, text, &v);                                        \
          *out = static_cast<long>(v);                                                       \
          return r;                                                                          \
        },                                                                                   \
        [](struct soap* s, long code) { return std::string(job::soap_##T##2s(s, static_cast<job::T>(code))); }, \
        [](Context& c, const std::string& xml, long* out) {                                  \
          job::T v{};                                                                        \
          const int r = c.Read(xml, &v, job::soap_read_##T);                                 \
          *out = static_cast<long>(v);                                                       \
          return r;                                                                          \
        },                                                                                   \
        [](Context& c, long code) {                                                          \
          const auto v = static_cast<job::T>(code);                                          \
          return c.Write(&v, job::soap_write_##T);                                           \
        }                                                                                    \
  }

// The table is a static local of an inline function: it is built once, on the first call, and
// shared by all sources that include this header. The reference stays valid until the statics are
// destroyed at exit, so callers can keep pointers to rows.
inline const std::vector<EnumRow>& Rows() {
  // A name has a meaning only within its row: "sys_25 (PAL)" is code 0 in vrktyp:TC_SystemStr but
  // 2 in vrktyp:VideoSystemStr. Types that differ only by a Str ending are separate rows with
  // separate codes, such as vrktyp:AudioCodecStr with words and vrktyp:AudioCodec with numerals.
  // Where the names are whole numbers, code and name are the same number, gaps included. A new row
  // needs the exact C++ identifier first, since the converter names are made from it, then the XML
  // name and the pairs in double braces.
  static const std::vector<EnumRow> rows = {
    ENUM_ROW(vrkmeta__Ovx_USCOREVideo_USCOREAspect_USCORERatio, "vrkmeta:Ovx_Video_Aspect_Ratio",
             {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}}),
    ENUM_ROW(vrkmeta__UserFieldEnumerationType, "vrkmeta:UserFieldEnumerationType",
             {{0, "TEXT"}, {1, "MEMO"}, {2, "COMBO"}, {3, "DATE"}, {4, "TC"}, {5, "NUMBER"}, {6, "BOOLEAN"}}),
    ENUM_ROW(ns2__MasterMobIDGeneration, "ns2:MasterMobIDGeneration", {{0, "Random"}, {1, "BasedOnUmID"}}),
    ENUM_ROW(entities__EntityType, "entities:EntityType", {{0, "Job"}}),
    ENUM_ROW(entities__IdUsageMode, "entities:IdUsageMode", {{0, "UseProfileValue"}, {1, "Auto"}, {2, "CreateNew"}, {3, "KeepOriginal"}, {4, "Overwrite"}, {5, "SameAsFirstDest"}, {6, "UseSourceFileName"}}),
    ENUM_ROW(entities__KeepPartial, "entities:KeepPartial", {{0, "Auto"}, {1, "False"}, {2, "True"}}),
    ENUM_ROW(entities__TimecodeName, "entities:TimecodeName", {{0, "Now"}, {1, "ShortRef"}, {2, "ShortIn"}, {3, "ShortOut"}}),
    ENUM_ROW(entities__Views3D, "entities:Views3D", {{0, "Both"}, {1, "Left"}, {2, "Right"}}),
    ENUM_ROW(entities__ViewSelection, "entities:ViewSelection", {{0, "View1"}, {1, "View2"}}),
    ENUM_ROW(vrktyp__Action, "vrktyp:Action", {{0, "none"}, {1, "delete"}, {2, "move"}, {3, "copy"}}),
    ENUM_ROW(vrktyp__ActivationMode, "vrktyp:ActivationMode", {{0, "Activate"}, {1, "Deactivate"}}),
    ENUM_ROW(vrktyp__AspectRatioStr, "vrktyp:AspectRatioStr", {{0, "1.0"}, {1, "4/3"}, {2, "16/9"}, {3, "2.21/1"}}),
    ENUM_ROW(vrktyp__AudioCodecStr, "vrktyp:AudioCodecStr", {{0, "PCM"}, {1, "Dolby E"}, {2, "MPEG"}, {3, "AAC"}, {4, "MP3"}, {5, "WMA"}}),
    ENUM_ROW(vrktyp__AudioEndianness, "vrktyp:AudioEndianness", {{0, "little"}, {1, "big"}}),
    ENUM_ROW(vrktyp__AvidFormat, "vrktyp:AvidFormat", {{0, "OMF"}, {1, "MXF"}}),
    ENUM_ROW(vrktyp__BackupMode, "vrktyp:BackupMode", {{0, "Flatten"}, {1, "None"}, {2, "Short"}, {3, "Long"}, {4, "Smart"}}),
    ENUM_ROW(vrktyp__Essence, "vrktyp:Essence", {{0, "Intra"}, {1, "LongGOP"}, {2, "Low"}}),
    ENUM_ROW(vrktyp__FailureMode, "vrktyp:FailureMode", {{0, "AbortOnError"}, {1, "ContinueOnError"}}),
    ENUM_ROW(vrktyp__FileFormatStr, "vrktyp:FileFormatStr", {{0, "Vrk MXF"}, {1, "MXF OP1a XDCAM"}, {2, "QuickTime Movie"}, {3, "QuickTime Reference"}, {4, "Vrk MXF 2MB"}, {5, "Velmacut REF"}, {6, "Vrk MXF 8MB BAVD"}, {7, "Vrk MXF 2MB BAVD"}, {8, "MXF OPAtom Avid"}, {9, "AVI"}, {10, "MXF OP1A SMPTE"}, {11, "DV RAW"}, {12, "DV-DIF"}, {13, "MXF P2"}, {14, "MPEG Program Stream"}, {15, "MPEG Transport Stream"}, {16, "MPEG Elementary Streams"}, {17, "MP3"}, {18, "AAC"}, {19, "MP4"}, {20, "WAVE"}, {21, "RawPCM"}, {22, "Unknown"}, {23, "Ovx Ftp"}, {24, "Transcoded"}, {25, "Windows Media"}, {26, "Picture Media"}, {27, "CG Template Media"}, {28, "KM Media"}}),
    ENUM_ROW(vrktyp__FilenameCollisionPolicy, "vrktyp:FilenameCollisionPolicy", {{0, "Increment"}, {1, "Overwrite"}, {2, "SameFileNameForAllDestinations"}, {3, "Update"}}),
    ENUM_ROW(vrktyp__FillAndKeyStrType, "vrktyp:FillAndKeyStrType", {{0, "Fill"}, {1, "Key"}, {2, "Normal"}}),
    ENUM_ROW(vrktyp__FrameAccuracy, "vrktyp:FrameAccuracy", {{0, "NearestReference"}, {1, "Accurate"}}),
    ENUM_ROW(vrktyp__ImageKind, "vrktyp:ImageKind", {{0, "field"}, {1, "frame"}}),
    ENUM_ROW(vrktyp__ReferencingMode, "vrktyp:ReferencingMode", {{0, "Auto"}, {1, "After"}}),
    ENUM_ROW(vrktyp__SuperMotion, "vrktyp:SuperMotion", {{0, "Real Time"}, {1, "All Frame"}}),
    ENUM_ROW(vrktyp__TC_USCORESystemStr, "vrktyp:TC_SystemStr", {{0, "sys_25 (PAL)"}, {1, "sys_29.97 (NTSC)"}, {2, "sys_30 (NTSC)"}}),
    ENUM_ROW(vrktyp__TCSystem, "vrktyp:TCSystem", {{0, "PAL"}, {1, "NTSC"}}),
    ENUM_ROW(vrktyp__TimecodeTypeStr, "vrktyp:TimecodeTypeStr", {{0, "PrimaryTC"}, {1, "LTC"}, {2, "UserTC"}}),
    ENUM_ROW(vrktyp__TypeOfKeyword, "vrktyp:TypeOfKeyword", {{0, "Keyword"}, {1, "Participant"}}),
    ENUM_ROW(vrktyp__UserTCStr, "vrktyp:UserTCStr", {{0, "HANC VITC"}, {1, "HANC LTC"}, {2, "Analog LTC"}}),
    ENUM_ROW(vrktyp__VideoCodecStr, "vrktyp:VideoCodecStr", {{0, "SD MJPEG Standard"}, {1, "IMX 30"}, {2, "IMX 40"}, {3, "IMX 50"}, {4, "HD MJPEG Vrk"}, {5, "HD MJPEG Standard"}, {6, "SD MJPEG LowRes"}, {7, "Avid DNxHD 8 b Low"}, {8, "Avid DNxHD 8 b High"}, {9, "Avid DNxHD 10 b High"}, {10, "SD MPEG2 Intra"}, {11, "HD MPEG2 Intra"}, {12, "HD MJPEG 4 bandes MSBF"}, {13, "Apple ProRes 422"}, {14, "Apple ProRes 422 (HQ)"}, {15, "Apple ProRes 422 (LT)"}, {16, "DV"}, {17, "DVCPRO"}, {18, "DVCPRO50"}, {19, "DVCPRO HD"}, {20, "AVC-Intra 50"}, {21, "AVC-Intra 100"}, {22, "XDCAM HD"}, {23, "XDCAM EX"}, {24, "MPEG1"}, {25, "SD MPEG-2"}, {26, "HD MPEG-2"}, {27, "Windows Media"}, {28, "XDCAM Proxy"}, {29, "P2 Proxy"}, {30, "H.264/AVC"}, {31, "MPEG-4"}, {32, "Bitmap Picture"}, {33, "Jpeg Picture"}, {34, "TGA Picture"}, {35, "TGA with alpha Picture"}, {36, "TIFF Picture"}, {37, "TIFF with alpha Picture"}, {38, "PNG Picture"}, {39, "PNG with alpha Picture"}, {40, "KM"}, {41, "Apple ProRes 422 (Proxy)"}, {42, "Unknown"}}),
    ENUM_ROW(vrktyp__VideoEncodingSystem, "vrktyp:VideoEncodingSystem", {{0, "pal"}, {1, "ntsc"}}),
    ENUM_ROW(vrktyp__VideoStdStr, "vrktyp:VideoStdStr", {{0, "SD_525"}, {1, "SD_625"}, {2, "HD_720"}, {3, "HD_1080"}, {4, "Proxy"}, {5, "UHD_2160"}}),
    ENUM_ROW(vrktyp__VideoSystemStr, "vrktyp:VideoSystemStr", {{0, "sys_23.976"}, {1, "sys_24"}, {2, "sys_25 (PAL)"}, {3, "sys_29.97 (NTSC)"}, {4, "sys_30 (NTSC)"}, {5, "sys_50"}, {6, "sys_59.94"}, {7, "sys_60"}}),
    ENUM_ROW(vrktyp__VideoSystemSupportedStr, "vrktyp:VideoSystemSupportedStr", {{0, "sys_25 (PAL)"}, {1, "sys_29.97 (NTSC)"}, {2, "sys_50"}, {3, "sys_59.94"}}),
    ENUM_ROW(vrktyp__AudioCodec, "vrktyp:AudioCodec", {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}}),
    ENUM_ROW(vrktyp__AudioMode, "vrktyp:AudioMode", {{1, "1"}, {2, "2"}}),
    ENUM_ROW(vrktyp__EncodingDepth, "vrktyp:EncodingDepth", {{0, "0"}, {8, "8"}, {10, "10"}}),
    ENUM_ROW(vrktyp__FileFormat, "vrktyp:FileFormat", {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}, {10, "10"}, {11, "11"}, {12, "12"}, {13, "13"}, {14, "14"}, {15, "15"}, {16, "16"}, {17, "17"}, {18, "18"}, {50, "50"}, {51, "51"}, {53, "53"}, {99, "99"}, {100, "100"}, {200, "200"}, {1000, "1000"}, {1001, "1001"}, {1002, "1002"}, {1003, "1003"}}),
    ENUM_ROW(vrktyp__FileGrowing, "vrktyp:FileGrowing", {{0, "0"}, {1, "1"}, {2, "2"}}),
    ENUM_ROW(vrktyp__FillAndKeyType, "vrktyp:FillAndKeyType", {{0, "0"}, {1, "1"}, {2, "2"}}),
    ENUM_ROW(vrktyp__JobStatus, "vrktyp:JobStatus", {{5, "5"}, {6, "6"}, {7, "7"}}),
    ENUM_ROW(vrktyp__JobType, "vrktyp:JobType", {{0, "0"}, {11, "11"}, {20, "20"}, {21, "21"}, {9, "9"}, {10, "10"}, {24, "24"}, {32, "32"}, {40, "40"}, {41, "41"}, {1, "1"}, {2, "2"}, {12, "12"}, {7, "7"}, {43, "43"}, {22, "22"}, {8, "8"}, {42, "42"}, {13, "13"}, {44, "44"}, {6, "6"}, {16, "16"}, {17, "17"}, {3, "3"}, {5, "5"}, {4, "4"}}),
    ENUM_ROW(vrktyp__LegacyBoolean, "vrktyp:LegacyBoolean", {{0, "0"}, {1, "1"}}),
    ENUM_ROW(vrktyp__NbAudioBits, "vrktyp:NbAudioBits", {{16, "16"}, {24, "24"}}),
    ENUM_ROW(vrktyp__NbVideos, "vrktyp:NbVideos", {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {6, "6"}, {10, "10"}}),
    ENUM_ROW(vrktyp__PrimaryTC, "vrktyp:PrimaryTC", {{0, "0"}, {1, "1"}}),
    ENUM_ROW(vrktyp__TC_USCORESystem, "vrktyp:TC_System", {{3, "3"}, {4, "4"}, {5, "5"}}),
    ENUM_ROW(vrktyp__TCSys, "vrktyp:TCSys", {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}),
    ENUM_ROW(vrktyp__TrainPriority, "vrktyp:TrainPriority", {{1, "1"}, {2, "2"}}),
    ENUM_ROW(vrktyp__UserTC, "vrktyp:UserTC", {{0, "0"}, {1, "1"}, {2, "2"}}),
    ENUM_ROW(vrktyp__VideoCodec, "vrktyp:VideoCodec", {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}, {9, "9"}, {10, "10"}, {11, "11"}, {12, "12"}, {13, "13"}, {14, "14"}, {15, "15"}, {16, "16"}, {17, "17"}, {20, "20"}, {21, "21"}, {22, "22"}, {23, "23"}, {29, "29"}, {30, "30"}, {31, "31"}, {32, "32"}, {33, "33"}, {34, "34"}, {50, "50"}, {51, "51"}, {52, "52"}, {100, "100"}, {101, "101"}, {102, "102"}, {103, "103"}, {104, "104"}, {105, "105"}, {106, "106"}, {107, "107"}, {108, "108"}, {109, "109"}, {110, "110"}, {111, "111"}, {112, "112"}, {113, "113"}, {115, "115"}, {200, "200"}}),
    ENUM_ROW(vrktyp__VideoStd, "vrktyp:VideoStd", {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}}),
    ENUM_ROW(vrktyp__VideoSystem, "vrktyp:VideoSystem", {{1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}, {5, "5"}, {6, "6"}, {7, "7"}, {8, "8"}}),
    ENUM_ROW(vrktyp__VideoType, "vrktyp:VideoType", {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}}),
  };
  return rows;
}

}  // namespace jobtest
