#pragma once

// HLS media playlists: an event playlist that grows by appending and a live
// playlist rewritten whole at each segment, listing the five newest. The
// reader understands exactly what the writers write.

#include "zokMuxerUtils_export.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>

namespace zok {

// One media segment; immutable.
class ZOKMUXERUTILS_API IM3u8PlayListElement {
 public:
  virtual ~IM3u8PlayListElement();
  // Seconds.
  virtual double GetDuration() const = 0;
  // The segment's file name or URI as written in the playlist.
  virtual std::string GetUri() const = 0;
  // Exactly equal durations and byte-equal URIs.
  virtual bool IsEqual(const IM3u8PlayListElement& other) const = 0;
};

using M3u8PlayListElementPtr = std::shared_ptr<const IM3u8PlayListElement>;
using M3u8PlayListElements = std::list<M3u8PlayListElementPtr>;

// A playlist being written: Open once, AddElement per finished segment in
// presentation order, Close once. Each answers false when the text did not
// reach the disk.
class ZOKMUXERUTILS_API IM3u8PlayListFile {
 public:
  virtual ~IM3u8PlayListFile();
  virtual bool Open(const std::string& path, std::uint32_t targetDuration) = 0;
  virtual bool AddElement(M3u8PlayListElementPtr element) = 0;
  virtual bool Close() = 0;
};

ZOKMUXERUTILS_API M3u8PlayListElementPtr CreateM3u8PlayListElement(double duration, std::string uri);
ZOKMUXERUTILS_API M3u8PlayListElementPtr CreateM3u8PlayListElement(const M3u8PlayListElementPtr& element);

// The segments of the playlist at PATH in file order. Throws
// std::runtime_error("Failed to load playlist file") when the file cannot be
// read or is larger than kMaxM3u8PlayListBytes, and boost::bad_lexical_cast
// for a duration that is no number.
ZOKMUXERUTILS_API M3u8PlayListElements GetM3u8ElementsFromPlayListFile(const std::string& path);
// The largest playlist file read.
inline constexpr std::uint64_t kMaxM3u8PlayListBytes = 16ull * 1024 * 1024;

// The sum of the durations in list order; 0 for an empty list.
ZOKMUXERUTILS_API double GetWholeM3u8ElementsDuration(const M3u8PlayListElements& elements);

ZOKMUXERUTILS_API std::unique_ptr<IM3u8PlayListFile> CreateM3u8PlayList_Event();
ZOKMUXERUTILS_API std::unique_ptr<IM3u8PlayListFile> CreateM3u8PlayList_Live();

}  // namespace zok
