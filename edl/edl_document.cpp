/*
 * Loads an edit list from a file, a memory buffer or an open reader, and writes it back as XML.
 * The first two ways only build a reader and then join the third, which looks for the edl element
 * and lets EDL::Read fill a new object. Failures of the reader or of the content come out as
 * vrkmd::Exception with a text naming EDL::parse. Writing starts at the stream operator, which
 * adds the XML declaration and passes on to EDL::Write.
 */
#include "edl/edl_document.h"

#include <cstring>
#include <sstream>

#include "edl/vrk_namespaces.h"

using vrkedl::NodeNameHash;

namespace {

// Takes the reader by value, so it lives exactly as long as the parse and is released on return or
// throw.
std::unique_ptr<EDL> ParseAndClose(std::unique_ptr<xmlpp::TextReader> reader, bool strict) {
  // The reader is destroyed on every way out, the partial EDL inside parse.
  return EDL::parse(*reader, strict);
}

}  // namespace

std::unique_ptr<EDL> EDL::parse(const std::string& path, bool strict) {
  std::unique_ptr<xmlpp::TextReader> reader;
  // The try block covers only the opening. Errors during parsing are wrapped by the reader
  // overload and would otherwise get a second prefix.
  try {
    reader = std::make_unique<xmlpp::TextReader>(path);
  } catch (const std::exception& e) {
    throw vrkmd::Exception("EDL::parse: can't can't open " + path + ": - exception " + e.what());
  }
  return ParseAndClose(std::move(reader), strict);
}

std::unique_ptr<EDL> EDL::parse(const char* buffer, unsigned size, bool strict) {
  std::unique_ptr<xmlpp::TextReader> reader;
  try {
    // strnlen looks at no more than size bytes, so the buffer needs no closing zero. A null
    // pointer becomes an empty string instead of being read.
    const std::string text = buffer ? std::string(buffer, strnlen(buffer, size)) : std::string();
    reader = std::make_unique<xmlpp::TextReader>(text, size);
  } catch (const std::exception& e) {
    std::ostringstream message;
    message << "EDL::parse: can't instantiate a reader with the given data " << static_cast<const void*>(buffer)
            << " of size " << size << ": - exception " << e.what();
    throw vrkmd::Exception(message.str());
  }
  return ParseAndClose(std::move(reader), strict);
}

std::unique_ptr<EDL> EDL::parse(xmlpp::TextReader& reader, bool strict) {
  // Skips the declaration, comments and other nodes until the first element named edl, at whatever
  // depth it stands. Reaching the end without one is an error, not an empty document.
  for (;;) {
    bool more = false;
    try {
      more = reader.read();
    } catch (const std::exception& e) {
      throw vrkmd::Exception(std::string("EDL::parse: ") + e.what());
    }
    if (!more) throw vrkmd::Exception("EDL::parse: the given data doesn't contain an edl node");
    if (reader.get_node_type() == xmlpp::TextReader::kElement && reader.get_name() == "edl") break;
  }
  // The unique_ptr owns the half-filled document, so a throw from Read destroys it together with
  // the edits read so far.
  auto edl = std::make_unique<EDL>();
  try {
    edl->Read(reader, strict);
  } catch (const vrkmd::Exception& e) {
    throw vrkmd::Exception(std::string("EDL::parse Exception: ") + e.what());
  } catch (const std::exception& e) {
    throw vrkmd::Exception(std::string("EDL::parse std::exception: ") + e.what());
  } catch (...) {
    throw vrkmd::Exception("EDL::parse unknown exception");
  }
  return edl;
}

void EDL::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.get_attribute_count() != 0) {
    int64_t v = 0;
    // A version that is no number or lies outside 32 bits is ignored: "5000000000" leaves the
    // field as it was, which is 0 in a new document.
    if (vrkedl::ExtractInt64(reader.get_attribute("version"), v) && v >= INT32_MIN && v <= INT32_MAX)
      version = static_cast<int32_t>(v);
  }
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "edl", strict, [&](uint32_t, const std::string& child) {
    if (child != "edit") return false;
    // The edit joins the list before it is read. If its Read throws, a direct caller of EDL::Read
    // keeps the partial edit, whereas parse drops the whole document. Calling Read again appends
    // to the existing edits.
    edits.push_back(std::make_unique<vrkedl::Edit>());
    edits.back()->Read(reader, strict);
    return true;
  });
}

void EDL::Write(std::ostream& out, int level, const char* prefix, bool declareNamespaces) const {
  vrkedl::Indent(out, level);
  out << '<' << (prefix ? std::string(prefix) + ":" : std::string()) << "edl";
  if (declareNamespaces) {
    // Without a prefix this declares the default namespace, xmlns='...'; with the prefix "p" it
    // becomes xmlns:p='...', matching the tag names written with it.
    out << " xmlns" << (prefix ? std::string(":") + prefix : std::string()) << "='" << vrk::kEdlNamespace << "'"
        << " xmlns:xsi='" << vrk::kXmlSchemaInstanceNamespace << "'"
        << " xmlns:vrkmd='" << vrk::kMetadataNamespace << "'"
        << " xsi:schemaLocation='" << vrk::kEdlNamespace << ' ' << vrk::kEdlSchemaLocation << "'";
  }
  // 0 stands for no version, so a document read with version 0 is written without the attribute.
  if (version != 0) out << " version='" << version << "'";
  out << ">\n";
  for (const auto& e : edits) e->Write(out, level + 1, prefix);
  vrkedl::WriteEndTag(out, level, "edl", prefix);
}

// Destroys the edits, so raw pointers to them or to their tracks are invalid afterwards.
void EDL::Clear() {
  edits.clear();
  version = 0;
}

std::ostream& operator<<(std::ostream& out, const EDL& edl) {
  out << "<?xml version='1.0' encoding='UTF-8'?>\n";
  // Level 0 and declared namespaces make this a complete document; a caller embedding the list in
  // other XML uses Write directly.
  edl.Write(out, 0, nullptr, true);
  return out;
}
