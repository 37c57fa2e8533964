#pragma once

// Rewrites items of the header metadata of an MXF header partition held in
// memory, in place and without changing any length: the caller lists local
// tags with new values; every structural set met is also offered to a hook.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class CMXFMetaDataUpdater {
 public:
  static constexpr std::size_t kMaxValue = 128;

  CMXFMetaDataUpdater() = default;
  virtual ~CMXFMetaDataUpdater() = default;

  void Reset() { m_tags.clear(); }
  // The first value set for a tag wins (false for a later one, and for a
  // value longer than kMaxValue).
  bool SetTag(std::uint16_t tag, const std::uint8_t* value, std::uint16_t length);
  // Walks the header metadata at CURSOR (a partition pack): rewrites listed
  // items, calls the hook per structural set and leaves CURSOR after the last
  // KLV walked. Answers the bytes walked, 0 when CURSOR is no partition pack.
  std::size_t Update(std::uint8_t*& cursor, std::size_t available);

  // A local item of a set's value: its value and length, or null.
  static std::uint8_t* FindItem(std::uint8_t* set, std::size_t length, std::uint16_t tag, std::size_t* itemLength);
  // Key (16 bytes, 06 0E 2B 34) and BER length at P of N bytes: the header
  // size, or 0 when either does not fit.
  static std::size_t ReadKeyLength(const std::uint8_t* p, std::size_t n, std::uint64_t* length);
  static bool IsPartitionPack(const std::uint8_t* key);
  static bool IsFill(const std::uint8_t* key);
  static bool IsStructuralSet(const std::uint8_t* key);

 protected:
  // KEY is the set's 16-byte key; VALUE its LENGTH bytes (writable).
  virtual void OnSet(const std::uint8_t* key, std::uint8_t* value, std::size_t length);

 private:
  std::map<std::uint16_t, std::vector<std::uint8_t>> m_tags;
};
