#pragma once

#include <string>
#include <vector>

// The source codec types in the order the program lists codec families, and
// their display names (the family name's first text).

// Clears `list` and fills it with the 39 codes.
void GetSourceCodecTypes(std::vector<int>& list);
// The display name of a listed code; empty for any other.
std::string GetSourceCodecName(int code);
