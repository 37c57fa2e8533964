#pragma once

// The configuration document of an encoder: one XML text whose root's child
// elements are handed to the encoder one by one as name/value tags.

#include <functional>
#include <memory>
#include <string>

namespace MSXMLWrapper2 {
class CXml;
}

namespace VrkEncoder {

class CXMLEncoderConfig {
 public:
  struct XmlTag {
    std::string name;
    std::string value;

    // Typed readers: the first value of that type at the start of the text,
    // 0 when none can be read.
    int GetInt() const;
    long GetLong() const;
    // A leading minus sign wraps to a large value.
    unsigned GetUInt() const;
    unsigned long GetULong() const;
    double GetDouble() const;
    // Read as an unsigned number: any non-zero number is true, a word false.
    bool GetFlag() const;
  };
  using TagHandler = std::function<void(const XmlTag&)>;

  CXMLEncoderConfig();
  virtual ~CXMLEncoderConfig();
  CXMLEncoderConfig(const CXMLEncoderConfig&) = delete;
  CXMLEncoderConfig& operator=(const CXMLEncoderConfig&) = delete;

  // Removes every xmlns="..." attribute (elements are matched without
  // namespaces) and loads the text.
  bool Initialize(const char* xml);
  // True when the document holds a VrkEncoderCfg element.
  bool CheckXMLConfig();
  // Hands every element child of the root elements named rootName to the
  // handler, in document order.
  bool ParseXMLConfig(const char* rootName, const TagHandler& handler);

  static std::string RemoveNamespaces(const std::string& xml);

 private:
  std::unique_ptr<MSXMLWrapper2::CXml> m_pXml;
};

}  // namespace VrkEncoder
