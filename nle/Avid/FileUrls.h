#pragma once

// The "file://" URL an editing station on the network reads a media file
// by, as the network locator of its file source mob holds it.

#include <string>
#include <string_view>
#include <vector>

namespace nle::avid {

// One URL per path:
//   \\server\share\dir\x.mxf   -> file://server/share/dir/x.mxf
//   D:\Media Files\x.mxf       -> file://D%3A/Media%20Files/x.mxf
//   \dir\x.mxf                 -> file:///dir/x.mxf
//   /mnt/media/x.mxf           -> the share path the table maps /mnt/media
//                                 from, else file:///mnt/media/x.mxf
// Every byte of the path but the unreserved characters and "/" is escaped
// (UTF-8 bytes each as %XX); the URL is never cut.
std::string PathToFileURL(std::string_view path);
// Appends the URLs of the first `count` paths: 0, or -1 when the count is
// negative or larger than the list (nothing is appended then).
int PathsToFileURLs(const std::vector<std::string>& paths, int count, std::vector<std::string>& urls);

}  // namespace nle::avid
