#pragma once

// Finds the member files of an OP-Atom clip (one file per track) from the
// path of one of them, by the track tokens or numbers in the names and by
// their presence on disk. No file content is read.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace VrkDataReader {

using MemberExistsTest = std::function<bool(const std::string&)>;

// True when PATH opens for reading.
bool MemberFileExists(const std::string& sPath);

// Clears FILES and fills it with the clip's audio members: the count, or -1
// when the name carries no member token and nothing was found.
int FindMediaFiles(const std::string& sPath, std::vector<std::string>& files);
int FindMediaFiles(const char* pszPath, std::vector<std::string>& files);

bool FindTokenTrackFiles(const std::string& sPath, std::vector<std::string>& files, bool& bNoVideoToken,
                         const MemberExistsTest& exists);
void FindNumberedTrackFiles(const std::string& sPath, char cLetter, uint32_t nOffset,
                            std::vector<std::string>& files, const MemberExistsTest& exists);
void FindNumberedAudioFiles(const std::string& sPath, std::vector<std::string>& files,
                            const MemberExistsTest& exists);
bool FindNumberedDataFile(const std::string& sPath, uint32_t nOffset, std::string& sOut,
                          const MemberExistsTest& exists);

}  // namespace VrkDataReader
