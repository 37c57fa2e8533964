/*
 * Turns clip metadata XML into a VrkMetaData tree and writes the tree back as XML. Parsing a text
 * builds a reader and passes it to the other parse, which checks the root and then lets Read go
 * down level by level. Each level gives vrkedl::ReadChildren a callback that picks a child by the
 * hash of its name and returns whether it took it. The strict flag travels down with the reader
 * and decides whether a repeated single element throws. Writing follows the same nesting, and
 * absent parts are left out.
 */
#include "edl/metadata/clip_metadata.h"

#include <cstring>
#include <sstream>

#include "edl/metadata/md_io.h"
#include "edl/vrk_namespaces.h"

using namespace vrkmd::md;

namespace vrkmd {

void Clip::Read(xmlpp::TextReader& reader, bool strict) {
  // Taken before the test for an empty element, so that a Clip with only a UmID attribute keeps
  // it.
  if (reader.get_attribute_count() != 0) umid = reader.get_attribute("UmID");
  if (reader.is_empty_element()) return;
  vrkedl::ReadChildren(reader, "Clip", strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("Tarro_Clip_Infos"):
        // The first element stays: a repeat throws when strict, otherwise it counts as handled and
        // its content is not stored.
        if (clipInfos) {
          if (strict) vrkedl::ThrowMoreThanOne("Clip", "Tarro_Clip_Infos");
          return true;
        }
        clipInfos = std::make_unique<ClipInfos>();
        clipInfos->Read(reader, strict);
        return true;
      case NodeNameHash("Other_Clip_Infos"):
        if (otherClipInfos) {
          if (strict) vrkedl::ThrowMoreThanOne("Clip", "Other_Clip_Infos");
          return true;
        }
        otherClipInfos = std::make_unique<OtherClipInfos>();
        otherClipInfos->Read(reader, strict);
        return true;
      default: return false;
    }
  });
}

void Clip::Write(std::ostream& out, int level) const {
  vrkedl::WriteStartTagOptAttr(out, level, "Clip", nullptr, "UmID", umid);
  if (clipInfos) clipInfos->Write(out, level + 1);
  if (otherClipInfos) otherClipInfos->Write(out, level + 1);
  End(out, level, "Clip");
}

}  // namespace vrkmd

std::unique_ptr<VrkMetaData> VrkMetaData::parse(xmlpp::TextReader& reader, bool strict) {
  bool more = false;
  try {
    more = reader.read();
  } catch (const std::exception& e) {
    throw vrkmd::Exception(std::string("VrkMetaData::parse exception: ") + e.what());
  }
  // Just one node is read before the root check, so the first node reported must be the root
  // element itself.
  if (!more) throw vrkmd::Exception("VrkMetaData::parse: empty data");
  if (reader.get_node_type() != xmlpp::TextReader::kElement || reader.get_name() != kRootName)
    throw vrkmd::Exception("VrkMetaData::parse: node (" + reader.get_name() + ") is not a " + kRootName);
  auto document = std::make_unique<VrkMetaData>();
  // Whatever fails below leaves as vrkmd::Exception, so callers need a single handler; the
  // half-filled document is freed on the way out.
  try {
    document->Read(reader, strict);
  } catch (const vrkmd::Exception& e) {
    throw vrkmd::Exception(std::string("VrkMetaData::parse Exception: ") + e.what());
  } catch (const std::exception& e) {
    throw vrkmd::Exception(std::string("VrkMetaData::parse std::exception: ") + e.what());
  } catch (...) {
    throw vrkmd::Exception("VrkMetaData::parse unknown exception");
  }
  return document;
}

std::unique_ptr<VrkMetaData> VrkMetaData::parse(const char* text, std::size_t size, bool strict) {
  std::unique_ptr<xmlpp::TextReader> reader;
  try {
    // strnlen stops at size, so the text need not end in a zero byte.
    const std::string data = text ? std::string(text, strnlen(text, size)) : std::string();
    reader = std::make_unique<xmlpp::TextReader>(data, size);
  } catch (const std::exception& e) {
    std::ostringstream message;
    // The cast makes the stream print the address; a plain const char* would be printed as text.
    message << "VrkMetaData::parse: can't instantiate a reader with the given data " << static_cast<const void*>(text)
            << " of size " << size << ": - exception " << e.what();
    throw vrkmd::Exception(message.str());
  }
  return parse(*reader, strict);
}

void VrkMetaData::Read(xmlpp::TextReader& reader, bool strict) {
  if (reader.get_attribute_count() != 0) {
    version = reader.get_attribute("Version");
    int64_t v = 0;
    const std::string text = reader.get_attribute("Revision");
    // A Revision that ExtractInt64 rejects becomes 0, the value Write leaves out.
    revision = vrkedl::ExtractInt64(text, v) ? static_cast<int32_t>(v) : 0;
  }
  if (reader.is_empty_element()) return;
  // Both lists read to their own end tag, so that content passed over
  // leniently does not end them early.
  vrkedl::ReadChildren(reader, kRootName, strict, [&](uint32_t id, const std::string&) {
    switch (id) {
      case NodeNameHash("General_Infos"):
        if (generalInfos) {
          if (strict) vrkedl::ThrowMoreThanOne(kRootName, "General_Infos");
          return true;
        }
        generalInfos = std::make_unique<vrkmd::GeneralInfos>();
        generalInfos->Read(reader, strict);
        return true;
      case NodeNameHash("Clips_Infos"):
        // An empty list is handled here because it has no end tag for the nested ReadChildren to
        // stop at.
        if (reader.is_empty_element()) return true;
        vrkedl::ReadChildren(reader, "Clips_Infos", strict, [&](uint32_t child, const std::string&) {
          if (child != NodeNameHash("Clip")) return false;
          // Clips are appended in document order, and a second Clips_Infos adds to the same list
          // even when strict, unlike General_Infos.
          clips.push_back(std::make_unique<vrkmd::Clip>());
          clips.back()->Read(reader, strict);
          return true;
        });
        return true;
      default: return false;
    }
  });
}

void VrkMetaData::Write(std::ostream& out, int level, bool declareNamespace) const {
  vrkedl::Indent(out, level);
  out << '<' << kRootName;
  if (declareNamespace) vrkedl::WriteAttribute(out, "xmlns", vrk::kMetadataNamespace);
  if (!version.empty()) vrkedl::WriteAttribute(out, "Version", version);
  if (revision != 0) vrkedl::WriteAttribute(out, "Revision", std::to_string(revision));
  out << ">\n";
  if (generalInfos) generalInfos->Write(out, level + 1);
  // Without clips the list element is left out, which reads back as the same empty list.
  if (!clips.empty()) {
    Start(out, level + 1, "Clips_Infos");
    for (const auto& clip : clips) clip->Write(out, level + 2);
    End(out, level + 1, "Clips_Infos");
  }
  End(out, level, kRootName);
}
