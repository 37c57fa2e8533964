/*
 * Holds what the editing-system processors share: the bookkeeping and deletion of edit files,
 * encoder profiles chosen by source codec, folder comparison, and additions to a writer's
 * configuration. LoadSelectiveTranscodeTargets fills m_selectiveTargets, and
 * GetSelectiveTargetProfile finds nothing until it has run. NoteEDLFile gathers the names that
 * DeleteEDL later removes together with the target path.
 */
#include "jobs/model/NleProcessor.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

// The selective targets' keys: the default target's, and a target without a
// "SourceCodec" (skipped).
constexpr int32_t kAnySourceCodec = -1;
// Also the fallback passed when the attribute is read, so a target that states -2 itself is
// skipped as well.
constexpr int32_t kNoSourceCodec = -2;

log4cxx::LoggerPtr NleLog() { return log4cxx::Logger::getLogger("VrkNLEs"); }

// 4 MiB, or 4194304 bytes; a file of exactly that size is still read.
constexpr std::uintmax_t kMaxProfileFile = 4u << 20;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A mapping that throws becomes an empty path, so callers test empty() and need no handler of
// their own.
std::filesystem::path LocalPath(const std::string& path) {
  try {
    return qvn::platform::MapWindowsPath(path);
  } catch (const std::exception&) {
    return {};
  }
}

// Drops every xmlns declaration of the encoder schema, in either quoting.
void RemoveEncoderNamespace(std::string& text) {
  static constexpr std::string_view kPath = "/XMLSchema/Encoders/";
  // After an erase the position stays put, because the following text has moved up to it. Prefixed
  // declarations such as xmlns:a= do not match.
  for (std::size_t at = text.find("xmlns="); at != std::string::npos; at = text.find("xmlns=", at)) {
    const std::size_t open = at + 6;
    if (open >= text.size() || (text[open] != '"' && text[open] != '\'')) {
      at = open;
      continue;
    }
    const std::size_t close = text.find(text[open], open + 1);
    if (close == std::string::npos) break;
    if (std::string_view(text).substr(open + 1, close - open - 1).find(kPath) != std::string_view::npos) {
      // Removes the name, both quotes and the value: with the declaration at 3 and its closing
      // quote at 40, 38 characters go.
      text.erase(at, close + 1 - at);
    } else {
      at = close + 1;
    }
  }
}

}  // namespace

// Empty names and repeats are ignored, so a writer may note the same file more than once.
void CVrkNLEProcessor::NoteEDLFile(const std::string& path) {
  if (!path.empty() && std::find(m_edlFiles.begin(), m_edlFiles.end(), path) == m_edlFiles.end())
    m_edlFiles.push_back(path);
}

bool CVrkNLEProcessor::DeleteEDL() {
  bool ok = true;
  std::vector<std::string> files;
  if (!m_szEDLTargetPath.empty()) files.push_back(m_szEDLTargetPath);
  // A target path that was noted as well is listed once; a second attempt would find the file
  // gone.
  for (const auto& f : m_edlFiles)
    if (f != m_szEDLTargetPath) files.push_back(f);
  for (const auto& name : files) {
    const std::filesystem::path local = LocalPath(name);
    std::error_code ec;
    // A companion its job never wrote (a child that failed) leaves nothing to delete.
    if (name != m_szEDLTargetPath && !local.empty() && !std::filesystem::exists(std::filesystem::symlink_status(local, ec)))
      continue;
    // A name that maps nowhere, or that is a directory, counts as a failure, but the remaining
    // files are still tried.
    if (local.empty() || std::filesystem::is_directory(local, ec)) {
      LOG4CXX_ERROR(NleLog(), "Error when deleting EDL file [" << name << "]");
      ok = false;
      continue;
    }
    if (qvn::platform::RemoveBelowRoot(local, ec)) {
      LOG4CXX_INFO(NleLog(), "Successfully removed EDL file [" << name << "]");
    } else {
      LOG4CXX_ERROR(NleLog(), "Error when deleting EDL file [" << name << "]");
      ok = false;
    }
  }
  // Cleared after failures too: a second call tries only the target path again.
  m_edlFiles.clear();
  return ok;
}

std::string CVrkNLEProcessor::GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) const {
  using qvn::media::OvxVideoCodec;
  // A progressive codec takes the profile of its interlaced form.
  switch (sourceCodec) {
    case OvxVideoCodec::kMpeg2Intra: sourceCodec = OvxVideoCodec::kImx; break;
    case OvxVideoCodec::kDvcProHdP: sourceCodec = OvxVideoCodec::kDvcProHdI; break;
    case OvxVideoCodec::kAvcIntra100P: sourceCodec = OvxVideoCodec::kAvcIntra100I; break;
    case OvxVideoCodec::kAvcIntra50P: sourceCodec = OvxVideoCodec::kAvcIntra50I; break;
    default: break;
  }
  // The targets are keyed by the configuration's "SourceCodec" numbers.
  const int32_t code = qvn::media::Code(sourceCodec);
  // An exact match wins over the default target. With targets for 4 and -1, a source of code 4
  // gets the first and one of code 8 the second.
  if (const auto it = m_selectiveTargets.find(code); it != m_selectiveTargets.end()) return it->second;
  if (code == kAnySourceCodec) return {};
  const auto fallback = m_selectiveTargets.find(kAnySourceCodec);
  return fallback != m_selectiveTargets.end() ? fallback->second : std::string();
}

// Cuts after the last backslash, or after the last slash where there is no backslash; a bare file
// name gives "". For example, \\Host\Media-NL\Clips\a.mxf becomes \\host\media\clips\.
std::string CVrkNLEProcessor::ConvertToLowerPath(const std::string& path) {
  std::size_t last = path.rfind('\\');
  const bool windows = last != std::string::npos;
  if (!windows) last = path.rfind('/');
  if (last == std::string::npos) return {};
  std::string folder = path.substr(0, last + 1);
  if (!windows) return folder;
  std::transform(folder.begin(), folder.end(), folder.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (folder.size() > 2 && IsSeparator(folder[0])) {
    const std::size_t hostEnd = folder.find_first_of("\\/", 2);
    if (hostEnd != std::string::npos) {
      const std::size_t share = hostEnd + 1;
      const std::size_t shareEnd = folder.find_first_of("\\/", share);
      // The length test wants at least one character before the suffix, so a share named just
      // "-nl" keeps its name.
      if (shareEnd != std::string::npos && shareEnd >= share + 4 && folder.compare(shareEnd - 3, 3, "-nl") == 0)
        folder.erase(shareEnd - 3, 3);
    }
  }
  return folder;
}

// The sign orders the folders as std::string::compare does. File names do not count, and two paths
// without a folder compare equal.
int CVrkNLEProcessor::ComparePaths(const std::string& a, const std::string& b) {
  return ConvertToLowerPath(a).compare(ConvertToLowerPath(b));
}

int CVrkNLEProcessor::LoadSelectiveTranscodeTargets(const MSXMLWrapper2::CXmlNode* node) {
  if (node == nullptr || node->IsNull()) return -1;
  const auto targets = node->GetChildNodes();
  for (std::size_t i = 0; targets && i < targets->GetLength(); ++i) {
    const auto target = targets->GetItem(i);
    if (target->GetNodeName() != "SelectiveTranscodeTarget") continue;
    const int codec = target->GetAttributeInt("SourceCodec", kNoSourceCodec);
    if (codec == kNoSourceCodec) continue;
    // Declared outside the branch that loads it, so the document lives until its nodes have been
    // copied into the profile below.
    MSXMLWrapper2::CXml file;
    MSXMLWrapper2::CXmlNodeListPtr nodes;
    nodes = target->GetChildNodes();
    // Child nodes written inside the target are the profile itself; without them the target's text
    // names a file to read it from.
    if (!nodes || nodes->GetLength() == 0) {
      const std::string path = target->GetText();
      if (path.empty()) continue;
      // Only a regular file of a profile's size: a device or pipe named here
      // would never end.
      const std::filesystem::path local = LocalPath(path);
      std::error_code ec;
      if (local.empty() || !std::filesystem::is_regular_file(local, ec)) continue;
      const auto size = std::filesystem::file_size(local, ec);
      if (ec || size > kMaxProfileFile) continue;
      qvn::platform::InFileBelowRoot in(local, std::ios::binary);
      if (!in) continue;
      std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      text = Utf8ToAnsi(text);
      // Text made only of spaces is erased whole, as the search then returns npos.
      text.erase(0, text.find_first_not_of(' '));
      RemoveEncoderNamespace(text);
      if (!file.LoadXml(text.c_str())) continue;
      const auto root = file.GetRootNode();
      if (!root || root->IsNull()) continue;
      nodes = root->GetChildNodes();
    }
    if (!nodes || nodes->GetLength() == 0) continue;
    // Judged by the first node alone: a list that starts with VrkEncoder is taken as it is, and
    // any other is put inside a single VrkEncoder.
    const bool wrap = nodes->GetItem(0)->GetNodeName() != "VrkEncoder";
    std::string profile = "<VrkEncoders>";
    if (wrap) profile += "<VrkEncoder version=\"1.0\">";
    for (std::size_t n = 0; n < nodes->GetLength(); ++n) profile += nodes->GetItem(n)->GetXml();
    if (wrap) profile += "</VrkEncoder>";
    profile += "</VrkEncoders>";
    // emplace keeps an existing entry, so the first usable target for a codec wins, also over
    // those of a later load.
    m_selectiveTargets.emplace(codec, profile);
  }
  // Skipped targets are not reported: 0 means that the node was walked, not that a profile was
  // found.
  return 0;
}

bool CVrkNLEProcessor::AppendWriterInitialization(xmlpp::Element& root, int32_t index) {
  // The processor works on a document of its own; the root takes its result.
  MSXMLWrapper2::CXml document;
  if (!document.LoadXml(MSXMLWrapper2::CXmlNode(&root).GetXml().c_str())) return false;
  // Any result but 0 ends here, including the -2 of a target with nothing to add.
  if (AppendWriterInitializationXML(&document, index) != 0) return false;
  const auto result = document.GetRootNode();
  auto* element = result ? dynamic_cast<xmlpp::Element*>(result->node) : nullptr;
  if (element == nullptr) return false;
  // The root is touched only at this point, so every earlier return leaves it unchanged.
  root.copy_from(*element);
  return true;
}

// The leading :: picks the function at the top of the file; without it the member would call
// itself. Unqualified calls in the other members reach this one, and its string turns back into a
// path there.
std::string CVrkNLEProcessor::LocalPath(const std::string& path) { return ::LocalPath(path).string(); }
