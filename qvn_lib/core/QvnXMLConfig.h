#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qvn_lib/core/NLEEntry.h"

namespace MSXMLWrapper2 {
class CXml;
}

// One scan folder or scanned XML source with its NLE targets.
struct QvnScanEntry {
  int id = 0;
  std::vector<NLEEntry> nles;
};

// The program configuration "Quorvane.xml" of the user: the NLE targets of
// dropped items and of each scan folder and scanned XML source.
class CQvnXMLConfig {
 public:
  // Keeps the path (a Windows or POSIX text, mapped for every file access)
  // and loads it; a QvnStatus thrown by Load leaves the constructor.
  explicit CQvnXMLConfig(std::string path);

  // Rereads the file. A missing, unreadable or damaged file gives an empty
  // configuration; a damaged one is first kept as "<path>.bad". Throws
  // QvnStatus 1007 (keeping the content) for a well-formed file without
  // "//Quorvane/Config".
  void Load();
  // The same from a document's text (no file is touched).
  void LoadFromText(const std::string& text);
  // Writes the content atomically (a complete new file or none); false when
  // the document cannot be made or the file cannot be written, for example
  // when its folder does not exist. A damaged file in the way is kept as
  // "<path>.bad" first.
  bool Save();
  // The document text Save parses and writes.
  std::string ToXmlText() const;

  const std::string& GetPath() const { return m_path; }
  std::vector<NLEEntry>& GetDragAndDropList() { return m_content->dragAndDrop; }
  const std::vector<NLEEntry>& GetDragAndDropList() const { return m_content->dragAndDrop; }
  const std::vector<QvnScanEntry>& GetScanFolders() const { return m_content->scanFolders; }
  const std::vector<QvnScanEntry>& GetScanXMLs() const { return m_content->scanXMLs; }

 private:
  struct Content {
    std::vector<NLEEntry> dragAndDrop;
    std::vector<QvnScanEntry> scanXMLs;
    std::vector<QvnScanEntry> scanFolders;
  };
  void LoadDocument(MSXMLWrapper2::CXml* xml);

  std::string m_path;
  std::unique_ptr<Content> m_content;
};

// The user's local application-data folder, "C:\Users\<user>\AppData\Local".
std::string GetLocalAppDataFolder();
// "Quorvane.xml" in its subfolder "Quorvane".
std::string GetProgramConfigPath();
