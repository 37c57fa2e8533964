#pragma once

// The product's registry key under HKCU, where the main window keeps its state.
inline constexpr const char* kProductKey = "Software\\Vrk Systems\\Quorvane";
