#pragma once

// The machine-wide switch "CheckQTRefWrite" of the QuickTime format handler.

// Reads the switch from the machine hive: true unless the value is there and 0.
bool ReadCheckQTRefWriteSetting();
// The process-wide flag: read once on first use; other settings may overwrite it.
bool CheckQTRefWrite();
void SetCheckQTRefWrite(bool bValue);
