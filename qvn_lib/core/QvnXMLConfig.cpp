/*
 * Reads NLE target lists from an XML document into memory and builds the same document back from
 * them. The constructor, Load and LoadFromText end in LoadDocument, which swaps in new content
 * only after the whole document has been read. Save goes the other way: ToXmlText makes the text,
 * the XML parser checks and formats it, and TbxReplaceFile puts it in place of the old file. Load
 * and Save each map the stored path anew.
 */
#include "qvn_lib/core/QvnXMLConfig.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <log4cxx/logger.h>

#include "platform/paths/paths.h"
#include "qvn_lib/settings/QvnStatus.h"
#include "toolbox/file/ReplaceFile.h"
#include "toolbox/log/Loggers.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "mediavocab/settings/LeadingInt.h"

namespace fs = std::filesystem;

namespace {

using MSXMLWrapper2::CXml;
using MSXMLWrapper2::CXmlNode;
using MSXMLWrapper2::CXmlNodePtr;

using VrkTbx::Log::GuiLog;

using qvn::settings_detail::LeadingInt;

// Stored entries come first, in document order and with duplicates kept; then a default is added
// for each of the four types whose name is not among them. Stored "Tolvo" and "Avid" thus give
// Tolvo, Avid, FinalCutPro, Vrk EDL.
std::vector<NLEEntry> ReadNles(const CXmlNode& parent) {
  CXmlNodePtr nles = parent.GetChild("NLEs", true);
  std::vector<NLEEntry> list;
  auto items = nles->SelectNodes("NLE");
  for (size_t i = 0; items && i < items->GetLength(); ++i) list.emplace_back(*items->GetItem(i));
  for (const char* type : {"Avid", "FinalCutPro", "Vrk EDL", "Tolvo"}) {
    bool present = false;
    for (const auto& e : list) present = present || e.name == type;
    if (!present) list.push_back(NLEEntry::MakeDefault(type));
  }
  return list;
}

// Every item gets its NLE list through ReadNles, so an item that stores no NLE still carries the
// four defaults. A list without items gives an empty vector: no scan entry is made up.
std::vector<QvnScanEntry> ReadScans(const CXmlNode& config, const char* listName, const char* itemName) {
  CXmlNodePtr listNode = config.GetChild(listName, true);
  std::vector<QvnScanEntry> scans;
  auto items = listNode->SelectNodes(itemName);
  for (size_t i = 0; items && i < items->GetLength(); ++i) {
    CXmlNodePtr item = items->GetItem(i);
    scans.push_back({LeadingInt(item->GetAttribute("id")), ReadNles(*item)});
  }
  return scans;
}

// The text of ToXml goes in as it is; the parse in Save is what catches an entry that breaks the
// document.
std::string NlesXml(const std::vector<NLEEntry>& list) {
  std::string xml = "<NLEs>";
  for (const auto& e : list) xml += e.ToXml(NLEXmlForm::Storage);
  return xml + "</NLEs>";
}

// Gives the items one after another without the enclosing list element, which ToXmlText adds.
std::string ScansXml(const std::vector<QvnScanEntry>& scans, const char* itemName) {
  std::string xml;
  for (const auto& s : scans) {
    xml += std::string("<") + itemName + " id=\"" + std::to_string(s.id) + "\">" + NlesXml(s.nles) + "</" +
           itemName + ">";
  }
  return xml;
}

// Called inside a try block by Load and Save, so that a mapping exception ends as a log line and
// not at their caller.
fs::path Mapped(const std::string& path) { return qvn::platform::MapWindowsPath(path); }

// A file that exists and is not well-formed XML is moved aside as
// "<file>.bad", so that nothing saves over what a user may want back.
void KeepDamaged(const fs::path& file, const std::string& why) {
  fs::path bad = file;
  // Appended to the whole name, so "Quorvane.xml" becomes "Quorvane.xml.bad". The rename replaces
  // an earlier file of that name.
  bad += ".bad";
  std::error_code ec;
  fs::rename(file, bad, ec);
  if (ec) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig: damaged configuration [" << file.string() << "] (" << why
                                                                      << ") cannot be kept as [" << bad.string()
                                                                      << "]: " << ec.message());
  } else {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig: damaged configuration [" << file.string() << "] (" << why
                                                                      << ") kept as [" << bad.string() << "]");
  }
}

// Replaced whole, flushed to the disk; a new file is the user's own (it
// holds protected passwords).
bool WriteAtomically(const fs::path& file, const std::string& text) {
  TbxReplaceOptions options;
  options.newFileMode = 0600;
  if (const std::error_code ec = TbxReplaceFile(file.string(), text, options)) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Save: cannot write [" << file.string() << "]: " << ec.message());
    return false;
  }
  return true;
}

}  // namespace

// The content exists from the start because the accessors dereference it without a test.
CQvnXMLConfig::CQvnXMLConfig(std::string path) : m_path(std::move(path)), m_content(std::make_unique<Content>()) {
  Load();
}

// A null document means empty lists, without even the default NLE entries; a document whose Config
// is empty does get the four defaults for dropped items.
void CQvnXMLConfig::LoadDocument(CXml* xml) {
  if (!xml) {
    m_content = std::make_unique<Content>();
    return;
  }
  CXmlNodePtr config = xml->SelectSingleNode("//Quorvane/Config");
  if (!config || config->IsNull()) throw QvnStatus(1007);
  // Filled apart from m_content, so that an exception while reading leaves the old lists
  // untouched.
  auto content = std::make_unique<Content>();
  content->dragAndDrop = ReadNles(*config->GetChild("DragAndDrop", true));
  content->scanFolders = ReadScans(*config, "ScanFolders", "ScanFolder");
  content->scanXMLs = ReadScans(*config, "ScanXMLs", "ScanXML");
  m_content = std::move(content);
}

void CQvnXMLConfig::Load() {
  if (m_path.empty()) return LoadDocument(nullptr);
  fs::path file;
  try {
    file = Mapped(m_path);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Load: [" << m_path << "]: " << e.what());
    return LoadDocument(nullptr);
  }
  std::error_code ec;
  // With the error code this test does not throw; a missing file or a folder at that path both
  // count as no configuration.
  if (!fs::is_regular_file(file, ec)) return LoadDocument(nullptr);
  CXml xml;
  if (!xml.Load(file.string())) {
    // Unreadable files stay where they are; only a damaged one moves aside.
    if (::access(file.c_str(), R_OK) == 0) KeepDamaged(file, xml.GetLastError());
    return LoadDocument(nullptr);
  }
  LoadDocument(&xml);
}

// Malformed text replaces the content by an empty one, whereas well-formed text without the Config
// node throws and keeps it.
void CQvnXMLConfig::LoadFromText(const std::string& text) {
  CXml xml;
  if (!xml.LoadXml(text.c_str())) return LoadDocument(nullptr);
  LoadDocument(&xml);
}

// The element names must stay those that LoadDocument looks up, or saved lists are not found at
// the next load.
std::string CQvnXMLConfig::ToXmlText() const {
  return "<Quorvane><Config><DragAndDrop>" + NlesXml(m_content->dragAndDrop) + "</DragAndDrop><ScanFolders>" +
         ScansXml(m_content->scanFolders, "ScanFolder") + "</ScanFolders><ScanXMLs>" +
         ScansXml(m_content->scanXMLs, "ScanXML") + "</ScanXMLs></Config></Quorvane>";
}

// The cheap refusals come first: nothing on the disk changes until the text has parsed, the path
// is mapped and the folder exists.
bool CQvnXMLConfig::Save() {
  if (m_path.empty()) return false;
  CXml xml;
  const std::string text = ToXmlText();
  if (!xml.LoadXml(text.c_str()) || !xml.parser->document) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Save: the configuration does not form a document: " << xml.GetLastError());
    return false;
  }
  fs::path file;
  try {
    file = Mapped(m_path);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Save: [" << m_path << "]: " << e.what());
    return false;
  }
  std::error_code ec;
  if (!fs::is_directory(file.parent_path(), ec)) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Save: no folder [" << file.parent_path().string() << "]");
    return false;
  }
  // The file is parsed again here, since it may have changed after Load. A well-formed one is
  // simply replaced.
  if (fs::is_regular_file(file, ec)) {
    CXml existing;
    if (!existing.Load(file.string()) && ::access(file.c_str(), R_OK) == 0) KeepDamaged(file, existing.GetLastError());
  }
  std::string out;
  try {
    // Written from the parsed tree instead of the text, which has no line breaks between its
    // elements.
    out = xml.parser->document->write_to_string_formatted();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(GuiLog(), "CQvnXMLConfig::Save: " << e.what());
    return false;
  }
  return WriteAtomically(file, out);
}

// Uses the account of the effective user id and falls back to "user" when the system knows no name
// for it. The result is a Windows text even on a POSIX system: account "editor" gives
// "C:\Users\editor\AppData\Local". It has to be mapped before any file access.
std::string GetLocalAppDataFolder() {
  std::string user = "user";
  if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) user = pw->pw_name;
  return "C:\\Users\\" + user + "\\AppData\\Local";
}

std::string GetProgramConfigPath() { return GetLocalAppDataFolder() + "\\Quorvane\\Quorvane.xml"; }
