#pragma once

// The user comments an editing system shows for a clip, made from the clip's
// metadata XML ("Vrk_Metadatas"): named wide-text columns and the clip name.

#include <string>
#include <utility>
#include <vector>

#include "toolbox/xmlpp/xmlwrapper.h"

struct UserComments {
  std::string clipName;  // ANSI code page
  // In insertion order, duplicates kept; every name sanitised.
  std::vector<std::pair<std::wstring, std::wstring>> comments;
};

// Appends (sanitised name, value); a null name or value adds nothing.
void AddUserComment(const wchar_t* name, UserComments& comments, const wchar_t* value);
// Each of < > : U+201C " / | ? * replaced by "_".
std::wstring SanitizeCommentName(const std::wstring& name);
// Blanks, backslashes and slashes replaced by "_".
void UnderscoreSeparators(std::wstring& text);
// UTF-8 value and name; -1 when either is null, else 0.
int AddComment(UserComments& comments, const char* value, const char* name);
int AddCommentWide(UserComments& comments, const wchar_t* value, const char* name);
// The node's text content as the comment's value, when the handle holds a node.
void AddCommentFromNode(MSXMLWrapper2::CXmlNodePtr node, const char* name, UserComments& comments);
// The first node the first XPath selects, else the second's.
void AddCommentFromEitherNode(const std::string& first, const std::string& second, UserComments& comments,
                              const char* name, MSXMLWrapper2::CXml& document);
// "Vrk_Keyword" and "Vrk_Participant", the texts of the nodes of that Type
// joined by ", "; nothing for an empty list.
void AddKeywordAndParticipantComments(UserComments& comments, MSXMLWrapper2::CXmlNodeListPtr nodes);
// "Vrk_" + Header = text, separators of both underscored.
void AddUserFieldComments(UserComments& comments, MSXMLWrapper2::CXmlNodeListPtr nodes);
// Sets the clip name and appends the comments the metadata gives; missing or
// unreadable metadata adds nothing and raises nothing.
void ExtractClipMetadataComments(const char* metadataXml, UserComments& comments);
// Fills a "UserCommentsList" element: attribute "count", one "UserComment"
// child per comment with UTF-8 "name" and "value". 0.
int WriteUserCommentsList(const UserComments& comments, MSXMLWrapper2::CXmlNodePtr element);
