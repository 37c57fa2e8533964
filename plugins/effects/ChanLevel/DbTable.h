#pragma once

// Decibels to amplitude gain for whole levels: silence at -60 dB and below,
// held at +59 dB above it. The table is filled when the module loads.

namespace chanlevel {

double DbToGain(int db);

}  // namespace chanlevel
