#pragma once

#include <string>

namespace ovxftp {

struct BlockClipOptions;

// "--alien-transfers N": alien blocks go only into N transfers, counted from
// the first one that carries them; without it every later transfer does.
int ParseAlienTransfers(const std::string& value);
bool TransferCarriesAlien(const BlockClipOptions& options, int transfer);

}  // namespace ovxftp
