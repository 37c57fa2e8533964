// The clip metadata side file of a destination: its path, the tags of the
// target, saving with a revision stamp and finalising under a lock file.
#include <log4cxx/logger.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "mediavocab/clipinfo/ClipProperties.h"
#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/NameConversions.h"
#include "mediavocab/paths/ServerList.h"
#include "mediavocab/clipinfo/SideFile.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "platform/paths/paths.h"
#include "toolbox/file/LockFile.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/xmlpp.h"

namespace {

using VrkTbx::Log::CoreLog;
using VrkTbx::Log::XmlDumpLog;

// The level is pasted onto the log4cxx macro name and "where" is joined to the neighbouring text,
// so "where" must be a string literal. The message may be a chain of "<<" parts.
#define SIDE_LOG(level, where, msg) \
  LOG4CXX_##level(CoreLog(), "VrkMXFInfoEx::" where " (SideFile.cpp): " << msg)

constexpr uint32_t kLockTimeoutMs = 2000;
constexpr int kLockPolicyRemoveStale = 0;

// Returns the first child element of that name and adds one only when there is none, so repeated
// calls do not pile up duplicates. The parent must not be null.
xmlpp::Element* ChildOf(xmlpp::Element* parent, const char* name) {
  for (xmlpp::Node* n : parent->get_children(name)) {
    if (auto* e = dynamic_cast<xmlpp::Element*>(n)) return e;
  }
  return parent->add_child(name);
}

void WaitMs(int ms) { qvn::clipinfo::SideFileWait(ms); }

// Where a side file named in Windows form ("D:\\Clips\\x.vrk.xml", UNC)
// lives here; POSIX paths are unchanged. Empty when the path cannot be mapped.
std::string LocalSidePath(const std::string& sPath, const char* pszWhere) {
  // A mapping failure is logged and turned into an empty string here, so the callers only need to
  // test for empty.
  try {
    return qvn::platform::MapWindowsPath(sPath).string();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(CoreLog(), "VrkMXFInfoEx::" << pszWhere << " (SideFile.cpp): *** cannot place [" << sPath
                                                 << "]: " << e.what());
    return std::string();
  }
}

}  // namespace

namespace qvn::clipinfo {
namespace {
void RealSleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// One wait function serves the whole program, so replacing it changes every later save. It is
// never null, which lets SideFileWait call it without a test.
void (*g_sideWait)(int) = &RealSleep;
}  // namespace
// Passing null brings back the real sleep.
void SetSideFileWait(void (*pWait)(int)) { g_sideWait = pWait != nullptr ? pWait : &RealSleep; }
void SideFileWait(int ms) { g_sideWait(ms); }

// Puts the hosts under Clips_Infos, Clip and Tarro_Clip_Infos, creating the levels that are
// missing. The address elements themselves are added new on each call, so a second call on the
// same document would add them again.
void AddIpAddressTags(xmlpp::Document& doc, const std::string& sAddress) {
  auto* root = dynamic_cast<xmlpp::Element*>(doc.find_first("//Vrk_Metadatas"));
  // A root is created only in an empty document. A document that already has some other root is
  // left unchanged.
  if (root == nullptr) root = doc.get_root_node() == nullptr ? doc.create_root_node("Vrk_Metadatas") : nullptr;
  if (root == nullptr) return;
  xmlpp::Element* ci = ChildOf(ChildOf(ChildOf(root, "Clips_Infos"), "Clip"), "Tarro_Clip_Infos");
  // The hosts only: a password holding '@' must not leave a piece of itself here.
  const QvnJobHelpers::ServerList list = QvnJobHelpers::ParseServerList(sAddress);
  // The first element is written even when no server was parsed, with empty text; the second
  // appears only for a second server.
  ci->add_child("Ovx_IP_Address1")->set_child_text(list.servers.empty() ? std::string() : list.servers[0].host);
  if (list.servers.size() > 1) ci->add_child("Ovx_IP_Address2")->set_child_text(list.servers[1].host);
}

}  // namespace qvn::clipinfo

// sMeta is both input and output. A path that does not end in a separator is taken as complete and
// kept, one that ends in a separator is a folder to which a file name is added, and an empty one
// puts the side file beside the target. An OvxFtp target gets a new UUID as its name and cannot do
// without a folder.
bool VrkMXFInfoEx::FillDestMetadataPath(const std::string& sTarget, std::string& sMeta, bool bOvxFtp) {
  std::string path;
  if (!sMeta.empty()) {
    const char last = sMeta.back();
    if (last != '\\' && last != '/') return true;
    if (bOvxFtp) {
      path = sMeta + MakeUuidString();
    } else {
      path = sMeta + qvn::clipinfo::ToAnsiPathName(qvn::clipinfo::PathGetFileName(sTarget));
    }
  } else {
    if (bOvxFtp) {
      SIDE_LOG(ERROR, "FillDestMetadataPath", "OvxFtp Target without MetadataPath, no reference will be generated.");
      return false;
    }
    path = sTarget;
  }
  const std::size_t sep = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // Removes an extension of at most six characters, dot included, so "take1.mxf" gives
  // "take1.vrk.xml" while "match.highlights" keeps its ending. The dot must come after the last
  // separator, or "Clips.old/take1" would be cut inside the folder name.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep) && path.size() - dot <= 6) path.resize(dot);
  sMeta = path + ".vrk.xml";
  return true;
}

// Stores the finished path back into the record. A second call then finds a complete path and
// returns at once, so generating and later finalising with the same record reach the same file,
// even when its name is a UUID.
bool VrkMXFInfoEx::PrepareSaveXmlMetadata(VrkMXFInfoEx& info) {
  if (!FillDestMetadataPath(info.m_szTargetName, info.m_szMetadataOutputPath, info.m_nTargetType == kTargetOvxFtp)) {
    SIDE_LOG(ERROR, "PrepareSaveXmlMetadata", "*** Failed to FillDestMetadataPath()!");
    return false;
  }
  if (info.m_szMetadataOutputPath.empty()) {
    SIDE_LOG(ERROR, "PrepareSaveXmlMetadata", "*** m_szMetadataOutputPath was empty!");
    return false;
  }
  return true;
}

bool VrkMXFInfoEx::AddGeneralInfoTags(const VrkMXFInfoEx& info, xmlpp::Document& doc) {
  const std::string& t = info.m_szTargetName;
  if (info.m_nTargetType == kTargetOvxFtp && t.size() >= 11 && t.compare(0, 6, "ftp://") == 0) {
    qvn::clipinfo::AddIpAddressTags(doc, t);
    return true;
  }
  if (!t.empty()) {
    // AddFile_HiRes_Tags may change the target type, so it works on a copy and the caller's record
    // stays as it was.
    VrkMXFInfoEx copy(info);
    if (!AddFile_HiRes_Tags(copy, doc)) {
      SIDE_LOG(ERROR, "AddGeneralInfoTags", "*** Failed to AddFile_HiRes_Tags! ");
      return false;
    }
    return true;
  }
  SIDE_LOG(ERROR, "AddGeneralInfoTags", "*** m_szTargetName was empty! ");
  return false;
}

bool VrkMXFInfoEx::AddFile_HiRes_Tags(VrkMXFInfoEx& info, xmlpp::Document& doc) {
  auto* general = dynamic_cast<xmlpp::Element*>(doc.find_first("//Vrk_Metadatas/General_Infos"));
  if (general == nullptr) return false;
  const std::string& t = info.m_szTargetName;
  const std::size_t bs = t.rfind('\\');
  // The bare file name is used only when the side file has no path of its own and the target holds
  // a backslash; otherwise the whole target is written.
  const std::string media = !info.m_szMetadataOutputPath.empty() || bs == std::string::npos ? t : t.substr(bs + 1);
  // Types 12 and 13 are settled by the extension: ".dv" makes it 12 and ".dif" 13, whichever of
  // the two was set. Any other extension leaves the type alone. This must come before the code and
  // the format name are written below.
  if (info.m_nTargetType == 12 || info.m_nTargetType == 13) {
    const std::size_t dot = media.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : media.substr(dot);
    if (ext == ".dv") info.m_nTargetType = 12;
    if (ext == ".dif") info.m_nTargetType = 13;
  }
  xmlpp::Element* files = nullptr;
  for (xmlpp::Node* n : general->get_children("Tarro_File_Infos")) {
    if ((files = dynamic_cast<xmlpp::Element*>(n)) != nullptr) break;
  }
  // This element must exist before the lambda below runs, because new elements are inserted in
  // front of it.
  if (files == nullptr) files = general->add_child("Tarro_File_Infos");
  // Reuses an element that is already there, so tagging a document twice replaces the values. New
  // ones go just before Tarro_File_Infos, so the order of the three calls below is their order in
  // the file.
  auto take = [&](const char* name) {
    for (xmlpp::Node* n : general->get_children(name)) {
      if (auto* e = dynamic_cast<xmlpp::Element*>(n)) return e;
    }
    return general->insert_child_before(files, name);
  };
  xmlpp::Element* code = take("File_Format_HiRes");
  xmlpp::Element* name = take("File_Format_HiRes_str");
  xmlpp::Element* path = take("File_Path_HiRes");
  if (code == nullptr || name == nullptr || path == nullptr) return false;
  code->set_child_text(std::to_string(static_cast<uint32_t>(info.m_nTargetType)));
  name->set_child_text(qvn::clipinfo::GetFormatName(info.m_nTargetType));
  // The target's path is UTF-8 as the file system names it.
  path->set_child_text(media);
  return true;
}

// Stamps the document with a new revision and writes it out. It takes no lock itself;
// GenerateXmlMetadata and FinaliseXmlMetadata hold theirs around the call. The stamp goes into the
// caller's document first, so the document is changed even when the save fails.
bool VrkMXFInfoEx::SaveXmlMetadata(xmlpp::Document& doc, const std::string& sGenerator, const std::string& sPath) {
  xmlpp::Element* root = doc.get_root_node();
  if (root == nullptr) return false;
  const std::string old = root->get_attribute_value("Revision");
  // A document without the attribute starts at revision 0, and one that holds "4" becomes 5.
  const int r = (old.empty() ? -1 : std::atoi(old.c_str())) + 1;
  root->set_attribute("Revision", std::to_string(r));
  // Created when missing, because the revision comment below needs an element to be placed
  // against.
  xmlpp::Element* general = ChildOf(root, "General_Infos");
  const std::time_t now = static_cast<std::time_t>(CVrkXmlSerializer::Now());
  std::tm local{};
  localtime_r(&now, &local);
  char when[64] = {};
  std::strftime(when, sizeof when, "%H:%M:%S the %Y/%m/%d", &local);
  char comment[256];
  // snprintf cuts the comment at 255 characters, so a very long generator name shortens the text
  // and cannot overrun the buffer.
  std::snprintf(comment, sizeof comment, "Revision %d generated by %s at %s", r, sGenerator.c_str(), when);
  root->insert_child_comment(general, comment);
  // The text is made once, before the attempts, so each retry writes the same content and the
  // revision rises by one per call, not per attempt.
  std::string text = doc.write_to_string_formatted();
  // The declaration carries the version only.
  if (text.compare(0, 5, "<?xml") == 0) {
    const std::size_t end = text.find("?>");
    if (end != std::string::npos) text.replace(0, end + 2, "<?xml version=\"1.0\"?>");
  }
  const std::string placed = LocalSidePath(sPath, "SaveXmlMetadata");
  if (placed.empty()) return false;
  std::string error;
  // Up to 25 attempts with 100 ms after each failure but the last, so the waits add up to at most
  // 2400 ms.
  for (int attempt = 0; attempt < 25; ++attempt) {
    // Readers never see a half-written file: the text goes to a temporary
    // file of its own beside the side file, renamed over it.
    const std::error_code ec = TbxReplaceFile(placed, text);
    if (!ec) {
      SIDE_LOG(INFO, "SaveXmlMetadata", "Metadatas saved successfully to " << sPath);
      LOG4CXX_TRACE(XmlDumpLog(), "Save : " << text);
      return true;
    }
    error = ec.message();
    if (attempt < 24) WaitMs(100);
    if (attempt < 24) error.clear();
  }
  SIDE_LOG(ERROR, "SaveXmlMetadata", "*** Failed to save Metadatas to [" << sPath << "] - error = [" << error << "]");
  return false;
}

// Builds a whole new document from the record and replaces any side file already there. The
// document is complete before the lock is taken, so the lock covers only the write.
bool VrkMXFInfoEx::GenerateXmlMetadata(VrkMXFInfoEx& info) {
  if (!PrepareSaveXmlMetadata(info)) return false;
  std::unique_ptr<xmlpp::Document> doc = CVrkXmlSerializer::SerializeClipMetadata(-1, "", info);
  if (!AddGeneralInfoTags(info, *doc)) return false;
  const std::string local = LocalSidePath(info.m_szMetadataOutputPath, "GenerateXmlMetadata");
  if (local.empty()) return false;
  // The lock is made on the mapped local path, the place where the file is really written, while
  // the log lines show the path as the caller gave it.
  CLockFile lock(local.c_str(), kLockPolicyRemoveStale, kLockTimeoutMs, info.m_szDefaultProcessingDevice.c_str());
  if (lock.Acquire() != 0) {
    SIDE_LOG(ERROR, "GenerateXmlMetadata", "*** failed to lock " << info.m_szMetadataOutputPath);
    return false;
  }
  const bool ok = SaveXmlMetadata(*doc, info.m_szDefaultProcessingDevice, info.m_szMetadataOutputPath);
  // A failed unlock is only logged; the result still tells whether the save worked.
  if (lock.Release() != 0) SIDE_LOG(ERROR, "GenerateXmlMetadata", "*** Failed to unlock " << info.m_szMetadataOutputPath);
  return ok;
}

// Brings an existing side file up to date, or builds a new one when there is none. Unlike
// GenerateXmlMetadata it holds the lock from before the read until after the write, so no other
// holder of the lock can change the file in between.
bool VrkMXFInfoEx::FinaliseXmlMetadata(VrkMXFInfoEx& info) {
  if (!PrepareSaveXmlMetadata(info)) return false;
  const std::string& path = info.m_szMetadataOutputPath;
  const std::string local = LocalSidePath(path, "FinaliseXmlMetadata");
  if (local.empty()) return false;
  CLockFile lock(local.c_str(), kLockPolicyRemoveStale, kLockTimeoutMs, info.m_szDefaultProcessingDevice.c_str());
  if (lock.Acquire() != 0) {
    SIDE_LOG(ERROR, "FinaliseXmlMetadata", "*** failed to lock " << path);
    return false;
  }
  // Runs before both branches, so a rebuilt document and an updated one are written from the same
  // record state.
  info.ApplyGrowingDuration();
  bool ok = false;
  std::unique_ptr<xmlpp::Document> rebuilt;
  xmlpp::DomParserPtr parser(new xmlpp::DomParser());
  // Only borrows the document, from rebuilt or from the parser. Both are declared outside the
  // branches so that it is still alive when it is saved below.
  xmlpp::Document* doc = nullptr;
  std::error_code ec;
  // This form of exists reports errors through ec instead of throwing, so a path that cannot be
  // examined counts as missing and takes the rebuild branch.
  if (!std::filesystem::exists(local, ec)) {
    SIDE_LOG(WARN, "FinaliseXmlMetadata", "*** failed to open [" << path << "] for finalizing !!!");
    rebuilt = CVrkXmlSerializer::SerializeClipMetadata(-1, "", info);
    AddGeneralInfoTags(info, *rebuilt);
    doc = rebuilt.get();
  } else {
    // A side file that exists but does not read is left as it is.
    try {
      parser.parse_file(local);
      doc = parser->document;
      // A document without a root is thrown into the handler below, so it is treated like a file
      // that failed to parse.
      if (doc == nullptr || doc->get_root_node() == nullptr) throw std::runtime_error("no root element");
    } catch (const std::exception& e) {
      SIDE_LOG(ERROR, "FinaliseXmlMetadata", "*** failed to read [" << path << "] for finalizing: " << e.what());
      // A null document skips the update and the save, leaving the result false, but control still
      // reaches the release of the lock.
      doc = nullptr;
    }
    if (doc != nullptr) {
      // The parsed tree is edited in place, so what these writers and the growing flag do not
      // touch is saved as it was read.
      CVrkXmlSerializer::WriteMediaOutTags(info, *doc);
      CVrkXmlSerializer::WriteClipRefOutTags(info, *doc);
      CVrkXmlSerializer::WriteLimitOutTag(*doc, info);
      xmlpp::Element* general = ChildOf(doc->get_root_node(), "General_Infos");
      ChildOf(general, "File_Growing")->set_child_text(std::to_string(info.m_nFileGrowing));
    }
  }
  if (doc != nullptr) ok = SaveXmlMetadata(*doc, info.m_szDefaultProcessingDevice, path);
  if (lock.Release() != 0) SIDE_LOG(ERROR, "FinaliseXmlMetadata", "*** Failed to unlock " << path);
  return ok;
}
