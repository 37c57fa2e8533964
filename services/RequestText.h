#pragma once

#include <string>

#include "mediavocab/codec/MediaCodes.h"
#include "platform/paths/RequestPath.h"
#include "toolbox/xmlpp/xmlwrapper.h"

// Small stateless routines over the texts of a job request. Every refusal is
// a jobsv2::ParsingError.
namespace jobsv2 {

// The XML Schema instance namespace, bound to xsi by PrepareXmlFragment's callers.
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Without leading and trailing white space of the C locale.
std::string TrimCopy(const std::string& text);

// Trimmed; a path that is not empty ends with a separator: the first "\" or
// "/" it holds, else "\".
void NormaliseFolderPath(std::string& path);

// Moves the folder part of a file name onto the destination path and leaves
// the last part in bareName. A null name changes nothing.
void SplitFileNameFolder(std::string& destPath, const std::string* fileName, std::string& bareName);

// Left to right; a replacement is never searched again. An empty text to
// find changes nothing.
void ReplaceAll(const std::string& find, std::string& text, const std::string& replacement);

// The five XML special characters as entities.
std::string XmlEscapeText(const std::string& text);

// The document with every namespace prefix gone from element and attribute
// names and from xsi:type values, and every namespace declaration dropped;
// other attribute values and text stay whole. Elements and attributes are
// then found by their local names. Prefixes the text uses without declaring
// them (a fragment cut out of a larger document) are accepted. A text that
// is not XML comes back unchanged.
std::string StripXmlNamespaces(const std::string& xml);

// A fragment that parses without its document: the XML declaration removed
// when asked (with the line break after it), every "prefix:" removed, and
// xsi declared before the first "xsi:type=". Throws 30000 for a declaration
// without its "?>".
std::string PrepareXmlFragment(const std::string& prefix, const std::string& xsiNamespace, std::string text,
                               bool removeDeclaration);

// "true" 1, "false" 0, any other text its leading integer; -1 for a null
// node or one without a number.
int ReadTriState(MSXMLWrapper2::CXmlNodePtr node);

// "#RRGGBB" or "RRGGBB" to "RGB r g b"; anything else is refused with 30011.
std::string HexColourToRgbText(const std::string& colour);

// Trimmed and made fit for the local code page: a text the ANSI page holds
// stays whole, otherwise each word it cannot hold becomes "UNICODE". Texts
// stay UTF-8. Null and empty texts are left alone.
void ToLocalText(std::string* text);

// The wrapper type of a wrapper name (exact case), kNone when unknown.
qvn::media::WrapperType WrapperTypeFromName(const std::string& name);

// Six digits and a camera part, e.g. number 123 and camera "B" give "000123B".
std::string BuildQzlClipId(const std::string& camera, const std::string& numberText, int number);

// The start of the parser's path refusal (30011).
inline constexpr const char* kPathRefusal =
    "The path leaves its drive or share, or names a share this machine does not know";

// The whole refusal of PATH: the start above, the path, and the share table a
// share's mount point is added to.
std::string PathRefusalText(const std::string& path);

// A file or folder path that a request names, as the job keeps it. An
// "ftp://", "http://" or "https://" address (no file path) and an empty text
// come back unchanged; a Windows path unchanged once the path mapping accepts
// it; a POSIX path in its resolved form. A path outside the data root's drives
// and the mapped shares, one whose ".." climbs out, or a relative one is
// refused with 30011 naming the subject. A share named by a macro is left to
// the mapping at use.
qvn::platform::RequestPath RequestFilePath(const std::string& path, const std::string& subject);

// The only maker of request paths.
class RequestPathIssuer {
 private:
  static qvn::platform::RequestPath Issue(std::string text) {
    return qvn::platform::RequestPath(qvn::platform::RequestPathKey(), std::move(text));
  }
  friend qvn::platform::RequestPath RequestFilePath(const std::string& path, const std::string& subject);
};

}  // namespace jobsv2
