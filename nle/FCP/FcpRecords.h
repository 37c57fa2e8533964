#pragma once

// The clip and group records of the Final Cut Pro 7 and Adobe processors,
// the identifiers that name them in xmeml, and the path helpers.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nle/ClipRecord.h"

namespace nle_fcp {

// The clock behind identifiers: seconds since 1970 and a millisecond tick.
// An empty function takes the system's.
struct IdClock {
  std::function<uint32_t()> seconds;
  std::function<uint32_t()> ticks;
};

// A fresh identifier text, 36 upper-case hexadecimal characters and dashes:
// the time, the tick and the fixed tail 06 0E 2B 34 7F 7F 2A 80. The
// system's tick is made strictly increasing within the process, so that two
// processors never share an id made in the same millisecond; a clock's own
// tick is taken as it comes (a test clock counts).
std::string NewIdText(const IdClock& clock);

}  // namespace nle_fcp

struct _sFCPNLEInfos : _sNLEInfos {
  explicit _sFCPNLEInfos(const nle_fcp::IdClock& clock = {});
  std::string idText;  // GUID-shaped
  std::string clipId;  // "ID_" + idText
  std::string fileId;  // "FILE_" + idText
  std::string mappedPath;  // the media path as the editing station sees it
  // The Adobe target's XMP state of the clip: whether its packet goes into
  // the media file, the packet, and its private packet file (made on first
  // use, deleted by the processor).
  bool xmpEmbedded = false;
  std::string xmpPacket;
  std::string xmpPacketFile;

  const std::string& MediaPath() const;
};

struct _sFCPGroup {
  explicit _sFCPGroup(const nle_fcp::IdClock& clock = {});
  std::string idText;  // "GROUP_" + a fresh id text
  std::set<int32_t> members;
  bool folded = false;
};

namespace nle_fcp {

// The pathurl form of a path: percent-encoding of every byte outside the
// unreserved and sub-delimiter set and of "#", "?", "[" and "]".
std::string EncodePathUrl(const std::string& path);

// The Windows path as the file URL below `root` (the last component of the
// root anchors the tail; else the path's file name).
std::string LocalRootUrl(const std::string& root, const std::string& windowsPath);

// The formats the Final Cut targets read: file formats 2, 3, 4, 9 and 11;
// target formats 1, 2, 6, 7 and 14; with picture data format 1, 4 to 13 or
// 31.
bool IsFinalCutFileFormat(int32_t fileFormat);
bool IsFinalCutTargetFormat(qvn::media::WrapperType targetFormat);
bool IsFinalCutTargetFormat(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat);

// Both separators as "/", runs of them as one.
std::string NormalisedPath(const std::string& path);

// The media path as the editing station sees it, by the configured pairs
// of Windows prefix and mapped prefix ("Default": below that root); the
// path unchanged without pairs, "" when none applies.
std::string MapFinalCutPath(const std::vector<std::pair<std::string, std::string>>& mappings,
                            const std::string& windowsPath);

// Writes a file through `write` (given a temporary name beside the target)
// and renames it over the Windows path's local file; the temporary file is
// removed when writing fails and the error is raised as NLEStatus 25830.
void WriteReplacing(const std::string& windowsPath, const std::function<void(const std::string&)>& write);

}  // namespace nle_fcp
