/*
 * Turns clip metadata XML into a list of named text comments, and writes such a list out as an XML
 * element. ExtractClipMetadataComments loads the text once and runs a fixed series of XPath
 * lookups below one root; the order of its steps is the order of the comments. Additions to the
 * list all end in AddUserComment, the one place where names are sanitised. As a rule a missing
 * node adds no comment, while a node with empty text adds one with an empty value. The state lies
 * in the caller's UserComments, so a second extraction into the same object appends to the first.
 */
#include "writers/avid/common/UserComments.h"

#include <algorithm>
#include <cstring>

#include "toolbox/log/CodePage.h"

namespace {

using MSXMLWrapper2::CXml;
using MSXMLWrapper2::CXmlNodePtr;

// The leading "//" lets XPath find the root element at any depth. The two parts below are relative
// and select nothing useful until Select has put this in front.
constexpr const char* kRoot = "//Vrk_Metadatas/";
constexpr const char* kFile = "General_Infos/Tarro_File_Infos/";
constexpr const char* kClip = "Clips_Infos/Clip/Tarro_Clip_Infos/";

// A handle may be empty or may hold a null node; both count as absent, and callers test this
// before they read the text.
bool Exists(const CXmlNodePtr& node) { return node && !node->IsNull(); }

CXmlNodePtr Select(CXml& document, const std::string& path) { return document.SelectSingleNode(kRoot + path); }

// The second path is tried only when the first selects no node. A first node with empty text still
// wins.
CXmlNodePtr SelectEither(CXml& document, const std::string& first, const std::string& second) {
  CXmlNodePtr node = Select(document, first);
  return Exists(node) ? std::move(node) : Select(document, second);
}

// The node's text as the comment; a text beginning with `marker` gives an
// empty value.
void AddPlain(CXml& document, const std::string& path, const char* name, UserComments& comments,
              const char* marker = nullptr) {
  const CXmlNodePtr node = Select(document, path);
  if (!Exists(node)) return;
  std::string value = node->GetTextContent();
  if (marker != nullptr && value.compare(0, std::strlen(marker), marker) == 0) value.clear();
  AddComment(comments, value.c_str(), name);
}

}  // namespace

// Replaces one character by one, so the length stays. Blanks and backslashes pass through;
// UnderscoreSeparators deals with those.
std::wstring SanitizeCommentName(const std::wstring& name) {
  static constexpr wchar_t kRefused[] = {L'<', L'>', L':', L'\u201C', L'"', L'/', L'|', L'?', L'*'};
  std::wstring out = name;
  for (wchar_t& c : out)
    if (std::find(std::begin(kRefused), std::end(kRefused), c) != std::end(kRefused)) c = L'_';
  return out;
}

void UnderscoreSeparators(std::wstring& text) {
  std::replace(text.begin(), text.end(), L' ', L'_');
  std::replace(text.begin(), text.end(), L'\\', L'_');
  std::replace(text.begin(), text.end(), L'/', L'_');
}

void AddUserComment(const wchar_t* name, UserComments& comments, const wchar_t* value) {
  if (name == nullptr || value == nullptr) return;
  // Names that differ only in refused characters end up equal here, and both entries stay: "a:b"
  // and "a?b" give two comments named "a_b".
  comments.comments.emplace_back(SanitizeCommentName(name), value);
}

int AddComment(UserComments& comments, const char* value, const char* name) {
  // The null test must come before the conversions, which build strings from both pointers.
  if (value == nullptr || name == nullptr) return -1;
  AddUserComment(Utf8ToWide(name).c_str(), comments, Utf8ToWide(value).c_str());
  return 0;
}

int AddCommentWide(UserComments& comments, const wchar_t* value, const char* name) {
  if (value == nullptr || name == nullptr) return -1;
  AddUserComment(Utf8ToWide(name).c_str(), comments, value);
  return 0;
}

void AddCommentFromNode(CXmlNodePtr node, const char* name, UserComments& comments) {
  if (!Exists(node)) return;
  AddCommentWide(comments, Utf8ToWide(node->GetTextContent()).c_str(), name);
}

void AddCommentFromEitherNode(const std::string& first, const std::string& second, UserComments& comments,
                              const char* name, CXml& document) {
  CXmlNodePtr node = document.SelectSingleNode(first);
  if (!Exists(node)) node = document.SelectSingleNode(second);
  AddCommentFromNode(std::move(node), name, comments);
}

// A list with at least one node adds both comments, even if one of them is empty: two keywords "A"
// and "B" and no participant give "A, B" and an empty "Vrk_Participant". Nodes of another Type are
// skipped.
void AddKeywordAndParticipantComments(UserComments& comments, MSXMLWrapper2::CXmlNodeListPtr nodes) {
  if (!nodes || nodes->GetLength() == 0) return;
  std::wstring keywords, participants;
  for (std::size_t i = 0; i < nodes->GetLength(); ++i) {
    const CXmlNodePtr node = nodes->GetItem(i);
    const std::string type = node->GetAttribute("Type");
    std::wstring* list = type == "Keyword" ? &keywords : type == "Participant" ? &participants : nullptr;
    if (list != nullptr) *list += Utf8ToWide(node->GetTextContent()) + L", ";
  }
  // Each entry was added with ", " behind it, so a list that is not empty has at least the two
  // characters cut here. The test for empty keeps the size from wrapping below zero.
  if (!keywords.empty()) keywords.resize(keywords.size() - 2);
  if (!participants.empty()) participants.resize(participants.size() - 2);
  AddCommentWide(comments, keywords.c_str(), "Vrk_Keyword");
  AddCommentWide(comments, participants.c_str(), "Vrk_Participant");
}

void AddUserFieldComments(UserComments& comments, MSXMLWrapper2::CXmlNodeListPtr nodes) {
  // A null list ends the loop at once. A Header "Shot Type" with text "a/b" gives "Vrk_Shot_Type"
  // = "a_b"; AddUserComment then replaces what is left of the refused characters in the name, but
  // not in the value.
  for (std::size_t i = 0; nodes && i < nodes->GetLength(); ++i) {
    const CXmlNodePtr node = nodes->GetItem(i);
    std::wstring name = L"Vrk_" + Utf8ToWide(node->GetAttribute("Header"));
    std::wstring value = Utf8ToWide(node->GetTextContent());
    UnderscoreSeparators(name);
    UnderscoreSeparators(value);
    AddUserComment(name.c_str(), comments, value.c_str());
  }
}

void ExtractClipMetadataComments(const char* metadataXml, UserComments& comments) {
  if (metadataXml == nullptr) return;
  CXml document;
  // Text that does not load leaves both the list and the clip name as they were.
  if (!document.LoadXml(metadataXml)) return;
  const std::string file = kFile, clip = kClip;

  struct Simple {
    const char* path;
    const char* name;
    const char* marker;
  };
  // The marker is the beginning of a text that stands for no value. "invalid" in Ovx_IN_TC_str
  // still adds "Vrk_TC_IN", with an empty value, whereas an absent node adds no such comment. A
  // null marker takes the text as it is.
  static constexpr Simple kFileValues[] = {
      {"Ovx_Device_Src", "Vrk_Device_Src", nullptr},
      {"Ovx_Processing_Device", "Vrk_Processing_Device", nullptr},
      {"Ovx_Material_ID", "Vrk_Material_ID", nullptr},
      {"Ovx_IN_TC_str", "Vrk_TC_IN", "invalid"},
      {"Ovx_OUT_TC_str", "Vrk_TC_OUT", "invalid"},
      {"Ovx_Duration_str", "Vrk_Media_Duration", "invalid"},
      {"Ovx_Video_Codec_str", "Vrk_Video_Codec", "Unknown"},
      {"Ovx_Video_Std_str", "Vrk_Video_Std", nullptr},
      {"Ovx_Video_System_str", "Vrk_Video_System", "undefined system"},
      {"Ovx_Video_Interlaced", "Vrk_Video_Interlaced", nullptr},
      {"Ovx_Video_Aspect_Ratio_str", "Vrk_Video_Aspect_Ratio", "unknown format"},
      {"Ovx_Audio_Codec_str", "Vrk_Audio_Codec", nullptr},
      {"Ovx_Nb_Audio_Monos", "Vrk_Nb_Audio_Monos", nullptr},
      {"Ovx_Nb_Videos", "Vrk_Nb_Videos", nullptr},
      {"Ovx_Creation_Time_str", "Vrk_Creation_Time", nullptr},
      {"Ovx_Creation_Time_GMT_str", "Vrk_Creation_Time_GMT", nullptr},
      {"Tarro_Backup_Time_str", "Vrk_Backup_Time", nullptr},
  };
  for (const Simple& s : kFileValues) AddPlain(document, file + s.path, s.name, comments, s.marker);

  static constexpr Simple kClipValues[] = {
      {"Ovx_UmID", "Vrk_UmID", nullptr},
      {"Ovx_Name", "Vrk_Ovx_Name", nullptr},
      {"Ovx_UserNb", "Vrk_UserNb", nullptr},
      {"Ovx_NumClip", "Vrk_NumClip", nullptr},  // zero-filled below
      {"Ovx_Camera", "Vrk_Camera", "X"},
      {"Ovx_Camera_Pref", "Vrk_Camera_Pref", nullptr},
      {"Ovx_Camera_Label", "Vrk_Camera_Label", nullptr},
      {"Ovx_Rating", "Vrk_Rating", "65535"},
      {"Ovx_TC_System_str", "Vrk_TC_System", "undefined"},
      {"Ovx_Short_IN_TC_str", "Vrk_Short_IN_TC", "invalid"},
      {"Ovx_Short_OUT_TC_str", "Vrk_Short_OUT_TC", "invalid"},
      {"Ovx_Short_REF_TC_str", "Vrk_Short_REF_TC", "invalid"},
      {"Ovx_Clip_Duration_str", "Vrk_Clip_Duration", "invalid"},
  };
  for (const Simple& s : kClipValues) {
    if (std::strcmp(s.name, "Vrk_NumClip") != 0) {
      AddPlain(document, clip + s.path, s.name, comments, s.marker);
      continue;
    }
    const CXmlNodePtr node = Select(document, clip + s.path);
    if (!Exists(node)) continue;
    std::string number = node->GetTextContent();
    // Padding comes before the zero test so that short forms of zero meet it too: "7" becomes
    // "007" and stays, "0" and an empty text become "000" and are cleared, "1234" is left alone.
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    if (number.compare(0, 3, "000") == 0) number.clear();
    AddComment(comments, number.c_str(), s.name);
  }

  // The long name is the clip's name; the short server name stays a comment.
  const CXmlNodePtr name =
      SelectEither(document, "Clips_Infos/Clip/Other_Clip_Infos/LongClipName", clip + "Ovx_ClipName");
  // The clip name is the long name if there is one, else Ovx_ClipName. "Vrk_ClipName" comes from
  // Ovx_ClipName alone, so it is absent when only the long name exists. With neither node the
  // caller's clip name is untouched.
  if (Exists(name)) {
    comments.clipName = Utf8ToAnsi(name->GetTextContent());
    AddCommentFromNode(Select(document, clip + "Ovx_ClipName"), "Vrk_ClipName", comments);
  }

  // XPath positions start at 1, hence the loop from 1 to 5. The fallback runs for each number
  // separately, so keyword 1 may come from a Keyword element and keyword 2 from Ovx_Keyword_2.
  // Type is not looked at here, so a participant among the Keyword elements takes up a number as
  // well.
  for (int k = 1; k <= 5; ++k) {
    const std::string n = std::to_string(k);
    CXmlNodePtr node = SelectEither(document, "Clips_Infos/Clip/Other_Clip_Infos/Keywords/Keyword[" + n + "]",
                                    "Clips_Infos/Clip/Halvorin_Clip_Infos/Keywords/Keyword[" + n + "]");
    if (!Exists(node)) node = Select(document, clip + "Ovx_Keyword_" + n);
    AddCommentFromNode(std::move(node), ("Vrk_Keyword_" + n).c_str(), comments);
  }

  AddPlain(document, clip + "Ovx_ClipIdSrc", "Vrk_ClipSrc", comments);
  // Only "1" and "2" have a wording; another text adds no comment.
  if (const CXmlNodePtr node = Select(document, clip + "Ovx_FillAndKey_Type"); Exists(node)) {
    const std::string type = node->GetTextContent();
    if (type == "1") AddComment(comments, "Fill", "Vrk_FillAndKey_type");
    else if (type == "2") AddComment(comments, "Key", "Vrk_FillAndKey_type");
  }
  AddPlain(document, clip + "Ovx_FillAndKey", "Vrk_FillAndKey", comments);
  AddCommentFromNode(Select(document, clip + "Ovx_VarID"), "Vrk_VarID", comments);

  for (const char* name : {"Vrk_MSListID", "Vrk_MSListPos"})
    AddCommentFromNode(SelectEither(document, "Clips_Infos/Clip/Other_Clip_Infos/GangListGUID",
                                    "Clips_Infos/Clip/Halvorin_Clip_Infos/GangListGUID"),
                       name, comments);

  static constexpr std::pair<const char*, const char*> kEither[] = {
      {"Owner", "Vrk_Owner"}, {"TCInDate", "Vrk_TCInDate"}, {"TCOutDate", "Vrk_TCOutDate"}, {"TapeID", "Vrk_TapeID"}};
  // AddCommentFromEitherNode passes its paths to the document unchanged, unlike SelectEither, so
  // the root has to be put in front here.
  for (const auto& [field, name] : kEither)
    AddCommentFromEitherNode(std::string(kRoot) + "Clips_Infos/Clip/Other_Clip_Infos/" + field,
                             std::string(kRoot) + "Clips_Infos/Clip/Halvorin_Clip_Infos/" + field, comments, name,
                             document);

  auto keywords = document.SelectNodes(std::string(kRoot) + "Clips_Infos/Clip/Other_Clip_Infos/Keywords/Keyword");
  // The fallback is for the whole list: one Keyword in the first place hides all those in the
  // second, and the two are not merged. The user fields below follow the same rule.
  if (!keywords || keywords->GetLength() == 0)
    keywords = document.SelectNodes(std::string(kRoot) + "Clips_Infos/Clip/Halvorin_Clip_Infos/Keywords/Keyword");
  AddKeywordAndParticipantComments(comments, std::move(keywords));

  auto fields = document.SelectNodes(std::string(kRoot) + "Clips_Infos/Clip/Other_Clip_Infos/UserFields/UserField");
  if (!fields || fields->GetLength() == 0)
    fields = document.SelectNodes(std::string(kRoot) + "Clips_Infos/Clip/Halvorin_Clip_Infos/UserFields/UserField");
  AddUserFieldComments(comments, std::move(fields));
}

// An absent element is no error and also gives 0. The count is taken from the same list as the
// children, so the two agree if the element was empty before. Names are written as they stand in
// the list, without sanitising.
int WriteUserCommentsList(const UserComments& comments, CXmlNodePtr element) {
  if (!Exists(element)) return 0;
  element->SetAttributeInt("count", static_cast<int>(comments.comments.size()));
  for (const auto& [name, value] : comments.comments) {
    const CXmlNodePtr child = element->AddChild("UserComment");
    child->SetAttribute("name", WideToUtf8(name).c_str());
    child->SetAttribute("value", WideToUtf8(value).c_str());
  }
  return 0;
}
