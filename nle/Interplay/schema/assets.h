// The Interplay Assets web service: the operations the checker calls and the
// parts of their messages it fills or reads. soapcpp2 makes the client unit
// and the simulator's service from this file (C++ namespace interplay).
// Every call carries the "UserCredentials" header element, which lives in
// the envelope unit with the other SOAP_ENV__Header members.

//gsoap assets service name: Assets
//gsoap assets service style: document
//gsoap assets service encoding: literal
//gsoap assets service namespace: urn:quorvane:interplay:assets
//gsoap assets schema namespace: urn:quorvane:interplay:assets
//gsoap assets schema elementForm: qualified
//gsoap assets schema attributeForm: unqualified
//gsoap types schema namespace: urn:quorvane:interplay:assets:types
//gsoap types schema elementForm: qualified
//gsoap types schema attributeForm: unqualified

#import "stlvector.h"
#import "xop.h"
#import "xmime5.h"

// Binary content sent as an MTOM attachment.
struct types__Binary {
  _xop__Include xop__Include;
  @char* xmime5__contentType;
};

class types__Error {
 public:
  @std::string Code;
  std::string Message;
  std::string Details;
};

class types__Errors {
 public:
  std::vector<types__Error> Error;
};

// An attribute's value is its text; "Group" is "USER" or "SYSTEM".
class types__Attribute {
 public:
  std::string __item;
  @std::string Group;
  @std::string Name;
};

class types__Attributes {
 public:
  std::vector<types__Attribute> Attribute;
};

class types__AssetDescription {
 public:
  std::string* InterplayURI 0;
  types__Attributes* Attributes 0;
};

class types__AssetDescriptions {
 public:
  std::vector<types__AssetDescription> AssetDescription;
};

class types__AttributeCondition {
 public:
  @std::string Condition;
  types__Attribute Attribute;
};

class types__SearchGroup {
 public:
  @std::string Operator;
  std::vector<types__AttributeCondition> AttributeCondition;
};

class types__UMIDLocator {
 public:
  std::string* LocatorURI 0;
  LONG64 FrameNumber;
  std::string* Timecode 0;
  std::string Username;
  std::string Comment;
  std::string Color;
  std::string Track;
  bool* Headframe 0;
};

class types__UMIDLocators {
 public:
  std::vector<types__UMIDLocator> Locator;
};

class types__LocatorURIs {
 public:
  std::vector<std::string> LocatorURI;
};

class types__SavedLocators {
 public:
  std::vector<std::string> LocatorURI;
};

class _assets__GetChildren {
 public:
  std::string InterplayURI;
  bool IncludeFolders;
  bool IncludeFiles;
  bool IncludeMOBs;
};

class _assets__GetChildrenResponse {
 public:
  types__Errors* Errors 0;
  types__AssetDescriptions* Results 0;
};

class _assets__CreateFolder {
 public:
  std::string InterplayURI;
};

class _assets__CreateFolderResponse {
 public:
  types__Errors* Errors 0;
};

class _assets__SetHeadframe {
 public:
  std::string InterplayURI;
  struct types__Binary Headframe;
};

class _assets__SetHeadframeResponse {
 public:
  types__Errors* Errors 0;
};

class _assets__CheckInAAF {
 public:
  std::string InterplayURI;
  struct types__Binary AAF;
};

class _assets__CheckInAAFResponse {
 public:
  types__Errors* Errors 0;
  std::string* InterplayURI 0;
};

class _assets__Search {
 public:
  std::string InterplayPathURI;
  types__SearchGroup SearchGroup;
  types__Attributes ReturnAttributes;
};

class _assets__SearchResponse {
 public:
  types__Errors* Errors 0;
  types__AssetDescriptions* Results 0;
};

class _assets__SaveUMIDLocators {
 public:
  std::string InterplayURI;
  types__UMIDLocators Locators;
};

class _assets__SaveUMIDLocatorsResponse {
 public:
  types__Errors* Errors 0;
  types__SavedLocators* Results 0;
};

class _assets__RemoveUMIDLocators {
 public:
  std::string InterplayURI;
  types__LocatorURIs LocatorURIs;
};

class _assets__RemoveUMIDLocatorsResponse {
 public:
  types__Errors* Errors 0;
};

//gsoap assets service method-action: GetChildren ""
int __assets__GetChildren(_assets__GetChildren* assets__GetChildren,
                          _assets__GetChildrenResponse& assets__GetChildrenResponse);
//gsoap assets service method-action: CreateFolder ""
int __assets__CreateFolder(_assets__CreateFolder* assets__CreateFolder,
                           _assets__CreateFolderResponse& assets__CreateFolderResponse);
//gsoap assets service method-action: SetHeadframe ""
int __assets__SetHeadframe(_assets__SetHeadframe* assets__SetHeadframe,
                           _assets__SetHeadframeResponse& assets__SetHeadframeResponse);
//gsoap assets service method-action: CheckInAAF ""
int __assets__CheckInAAF(_assets__CheckInAAF* assets__CheckInAAF,
                         _assets__CheckInAAFResponse& assets__CheckInAAFResponse);
//gsoap assets service method-action: Search ""
int __assets__Search(_assets__Search* assets__Search, _assets__SearchResponse& assets__SearchResponse);
//gsoap assets service method-action: SaveUMIDLocators ""
int __assets__SaveUMIDLocators(_assets__SaveUMIDLocators* assets__SaveUMIDLocators,
                               _assets__SaveUMIDLocatorsResponse& assets__SaveUMIDLocatorsResponse);
//gsoap assets service method-action: RemoveUMIDLocators ""
int __assets__RemoveUMIDLocators(_assets__RemoveUMIDLocators* assets__RemoveUMIDLocators,
                                 _assets__RemoveUMIDLocatorsResponse& assets__RemoveUMIDLocatorsResponse);
