/*
 * Builds and takes apart Interplay URI text and names locator colours. The functions share no
 * state. The two master id functions cut their digits at the same places but differ on short
 * input: one gives up, the other fills with zeros.
 */
#include "nle/Interplay/InterplayUri.h"


namespace nle_interplay {

namespace {
constexpr const char* kScheme = "interplay://";
constexpr const char* kLocatorPrefix = "?locatorid=060a2b340101010101010f0013-000000-";

// Returns -1 for any other character, a value no digit can have.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Without(const std::string& text, char drop) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != drop) out += c;
  return out;
}
}  // namespace

std::string WorkgroupOfFolderUri(const std::string& folderUri) {
  const auto start = folderUri.find("//");
  if (start == std::string::npos) return {};
  const auto end = folderUri.find('/', start + 2);
  return folderUri.substr(start + 2, end == std::string::npos ? std::string::npos : end - start - 2);
}

std::string MasterIDToUri(const std::string& masterId, const std::string& workgroup) {
  std::string digits = Without(masterId, ' ');
  if (digits.size() < 60) return {};
  // Inserted from back to front, so that a dash does not shift the places still to come.
  for (std::size_t pos : {60u, 48u, 32u, 26u}) digits.insert(pos, 1, '-');
  return kScheme + workgroup + "?mobid=" + digits;
}

void ConvertMasterIDToInterplayURI(const std::string& masterId, std::string& result, const std::string& workgroup) {
  static const char kDigits[] = "0123456789abcdef";
  // Octet i is the two characters at 3 * i of the blank-separated text.
  std::string mobId;
  for (int i = 0; i < 32; ++i) {
    // Two digits per octet: 13, 16, 24 and 30 octets give dashes after 26, 32, 48 and 60 digits.
    if (i == 13 || i == 16 || i == 24 || i == 30) mobId += '-';
    const std::size_t at = static_cast<std::size_t>(i) * 3;
    int value = 0;
    // Text that ends early yields zero octets, so the result keeps its full length.
    if (at + 1 < masterId.size()) {
      const int high = HexValue(masterId[at]);
      const int low = HexValue(masterId[at + 1]);
      if (high >= 0 && low >= 0) value = high * 16 + low;
    }
    mobId += kDigits[value >> 4];
    mobId += kDigits[value & 15];
  }
  result = kScheme + workgroup + "?mobid=" + mobId;
}

void ConvertHLVGUIDToInterplayURI(const std::string& guid, std::string& result, const std::string& workgroup) {
  const std::string digits = Without(guid, '-');
  if (digits.size() < 32) return;
  // Characters beyond the 32nd are dropped.
  result = kScheme + workgroup + kLocatorPrefix + digits.substr(0, 16) + "-" + digits.substr(16, 12) + "-" +
           digits.substr(28, 4);
}

const char* LocatorColourName(unsigned int colour) {
  static const char* const kNames[] = {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Yellow", "White"};
  const unsigned red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
  // 0x000000FF has only red above 160, giving index 4, "Red". A component of exactly 160 stays
  // unlit.
  const unsigned index = (red > 160 ? 4u : 0u) | (green > 160 ? 2u : 0u) | (blue > 160 ? 1u : 0u);
  return kNames[index];
}

}  // namespace nle_interplay
