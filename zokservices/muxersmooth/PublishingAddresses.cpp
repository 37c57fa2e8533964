#include "zokservices/muxersmooth/PublishingAddresses.h"

#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/domparser.h"
#include "toolbox/xmlpp/element.h"
#include "zokservices/muxersmooth/MuxerLog.h"

#include <regex>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxAddress = 4096;

}  // namespace

std::string WithoutCredentials(const std::string& address) {
  const std::size_t scheme = address.find("://");
  const std::size_t at = address.rfind('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return address;
  return address.substr(0, scheme + 3) + address.substr(at + 1);
}

std::optional<PublishingTarget> ParsePublishingTarget(const std::string& address) {
  if (!IsValidTarget(address)) return std::nullopt;
  // A Basic user name holds no colon; the password may (a protected one does).
  static const std::regex kParts(R"(^(https?)://([^:]+):(.*)@([^:/]+)(:([0-9]{1,5}))?/(.+).isml/(.*)/?Streams\((.*)\)$)");
  std::smatch m;
  if (!std::regex_search(address, m, kParts)) return std::nullopt;
  PublishingTarget t;
  t.scheme = m[1].str();
  t.login = m[2].str();
  t.password = m[3].str();
  t.host = m[4].str();
  if (m[5].matched) {
    const unsigned long port = std::stoul(m[6].str());
    if (port == 0 || port > 65535) return std::nullopt;
    t.hasPort = true;
    t.port = static_cast<std::uint16_t>(port);
  }
  t.outputAddress = t.scheme + "://" + t.host + "/" + address.substr(static_cast<std::size_t>(m.position(7)));
  return t;
}

bool IsValidTarget(const std::string& address) {
  if (address.size() > kMaxAddress) return false;
  static const std::regex kForm(R"(^https?://(.+):(.*)@(.+)/(.+).isml/(.*)/?Streams\((.*)\)$)");
  return std::regex_match(address, kForm);
}

std::wstring GetStateUrl(const std::wstring& streamAddress) {
  if (streamAddress.size() > kMaxAddress) return L"/State";
  static const std::wregex kStream(LR"(^(https?://.*\.isml.*)[/\\]Streams\(.*\)$)");
  std::wsmatch m;
  std::wstring base;
  if (std::regex_search(streamAddress, m, kStream)) base = m[1].str();
  return base + L"/State";
}

std::string GetState(const std::string& document) {
  try {
    xmlpp::DomParserPtr parser(new xmlpp::DomParser);
    parser.parse_memory(document);
    if (!parser->document) throw std::runtime_error("document ptr is null");
    xmlpp::Node* node = parser->document->find_first("//entry/content/SmoothStreaming/State/Value");
    auto* element = dynamic_cast<xmlpp::Element*>(node);
    if (!element) throw std::runtime_error("node ptr is null");
    return element->get_text();
  } catch (const std::exception& e) {
    SSW_ERROR("GetState", "Error while parsing pusblishingpoint xml state : " << e.what());
  }
  return "Error";
}

std::optional<zok::ByteWriterRegistration> ResolveByteWriterAddress(const std::string& address) {
  return zok::ResolveByteWriterAddress(address);
}

