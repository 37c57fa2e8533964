#pragma once

// Settings record of the block writers: ids, names, camera, keywords and the
// installation's node number.

#include <cstdint>
#include <string>

struct VrkWriterSettings {
  static constexpr std::uint32_t kDefaultNodeNumber = 12002;
  static constexpr std::uint32_t kMaxRegistryNode = 16333;

  // Reads the node number from the local-machine registry (read only).
  VrkWriterSettings();

  std::string sourceClipFile;
  std::string umId;
  std::string varId;
  std::string materialId;
  std::string clipName;
  std::uint32_t nodeNumber = kDefaultNodeNumber;
  std::uint32_t clipNumber = 111;
  std::string camera = "A";
  std::uint32_t spare = 1;
  std::string keywords[5];
  std::string fillKeyIdA;
  std::string fillKeyIdB;
  std::uint32_t fillKeyType = 0;
};
