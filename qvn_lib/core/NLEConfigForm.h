#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qvn_lib/core/NLEEntry.h"

namespace MSXMLWrapper2 {
class CXml;
}

// The NLE configuration dialog without its widgets: what the boxes show for
// an entry and what they write back, which controls an entry's type shows,
// the cells of its two lists and the metadata fields offered for a mapping.
namespace qvn::nledlg {

// What the dialog's boxes hold for the entry shown.
struct NLEForm {
  bool active = false;          // 1115
  bool saveEdl = false;         // 1118
  std::string edlPathOrDbUser;  // 1120: EDL path, or the Tolvo database user
  std::string localPathOrDbPassword;  // 1182: QT movie local path, or the Tolvo database password
  std::string dsn;              // 1217
  bool checkIn = false;         // 1119
  std::string interplayUser;    // 1096
  std::string interplayPassword;  // 1097
  std::string webServicesHost;  // 1098
  std::string interplayUri;     // 1095
  bool singleMasterClip = false;  // 1239 (else 1240)
};

// The boxes for an entry; an Avid, FinalCutPro or Vrk EDL entry without an
// EDL record gets an empty one.
NLEForm LoadEntryToForm(NLEEntry& entry);
// Writes the boxes into the entry (records created when missing).
void StoreFormToEntry(const NLEForm& form, NLEEntry& entry);

struct Visibility {
  bool visible = false;
  bool enabled = true;
};
// Visibility of the type-dependent controls for an entry.
std::map<int, Visibility> EntryControls(const NLEEntry& entry);

// The entry selected at opening: the first active one, else the first.
size_t InitialSelection(const std::vector<NLEEntry>& entries);
// "Active" checked on `selected`: it becomes the only active entry.
void ActivateOnly(std::vector<NLEEntry>& entries, size_t selected);

// The address "Test connection" opens: the host with "?wsdl" appended unless
// it already ends so; std::nullopt unless it is an http or https address.
std::optional<std::string> TestConnectionUrl(const std::string& host);

// One cell of the mapping list (1227) or the transcode target list (1228).
struct Cell {
  std::string text;
  bool noSelection = false;
  bool editable = false;
  bool hasBox = false;       // a push button
  std::string boxCaption;
  bool centred = false;
};
Cell FieldCell(const NLEFieldToMap& field, int column);
Cell TargetCell(const NLESelectiveTranscodeTarget& target, int column);
// In-place edit of a target cell: the text it starts from, and the text it
// ends with (std::nullopt: cancelled). Only column 1 (the profile) changes.
std::string TargetEditStart(const NLESelectiveTranscodeTarget& target, int column);
void TargetEditEnd(NLESelectiveTranscodeTarget& target, int column, const std::optional<std::string>& text);

// A field of the metadata template offered for a mapping: its label and, when
// it lies under "Vrk_Metadatas", the path that maps it.
struct TemplateField {
  std::string label;
  std::optional<std::string> xpath;
};
inline constexpr const char* kMetadataTemplateName = "Vrk_Metadatas_template.vrk.xml";
// The leaf elements of the template in document order (not those under
// "General_Infos"); the n-th Keyword of Other_Clip_Infos/Keywords is labelled
// and addressed "Keyword[n]".
std::vector<TemplateField> TemplateFields(MSXMLWrapper2::CXml& document);
// The same from the template file of a data folder; std::nullopt when it is
// missing or does not parse.
std::optional<std::vector<TemplateField>> LoadTemplateFields(const std::string& dataFolder);

// The Interplay tools of the dialog, built by the program over its Interplay
// client. Each answers an empty text on success, else what failed ("Status
// [code] - information").
struct InterplayLogin {
  std::string host;
  std::string user;
  std::string password;
};
struct InterplayTools {
  // The sub-folders received are kept in `folders` even when it fails.
  std::function<std::string(const InterplayLogin&, const std::string& folderUri, std::vector<std::string>& folders)>
      getSubFolders;
  std::function<std::string(const InterplayLogin&, const std::string& folderUri)> createFolder;
  std::function<std::string(const InterplayLogin&, const std::string& aafPath, const std::string& folderUri)>
      checkInAaf;
};

}  // namespace qvn::nledlg
