#pragma once

// Checks of written xmeml shared by the model's and the targets' tests: the
// vocabulary schema through xmllint, XPath look-ups and golden files.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/document.h"

namespace xmeml_check {

inline std::string SchemaPath() { return XMEML_SCHEMA; }

// xmllint's verdict on the file: empty when it validates, else its output.
inline std::string SchemaErrors(const std::filesystem::path& file) {
  const auto result =
      qvn::testsupport::RunCommand({"xmllint", "--noout", "--relaxng", SchemaPath(), file.string()});
  return result.Ok() ? std::string() : result.out + result.err;
}

// The texts an XPath selects in the file, one per line.
inline std::string XPath(const std::filesystem::path& file, const std::string& expression) {
  const auto result = qvn::testsupport::RunCommand({"xmllint", "--xpath", expression, file.string()});
  std::string out = result.Ok() ? result.out : std::string();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The formatted document compared with goldens/<name> of DIR; with
// QVN_WRITE_GOLDENS set the golden is written instead. The golden must
// satisfy the schema.
inline void ExpectGolden(const xmlpp::Document& document, const std::string& dir, const std::string& name) {
  const std::filesystem::path golden = std::filesystem::path(dir) / name;
  const std::string text = document.write_to_string_formatted();
  if (std::getenv("QVN_WRITE_GOLDENS") != nullptr) qvn::testsupport::WriteFile(golden, text);
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  EXPECT_EQ(text, qvn::testsupport::ReadFile(golden)) << name;
  EXPECT_EQ(SchemaErrors(golden), "") << name;
}

}  // namespace xmeml_check
