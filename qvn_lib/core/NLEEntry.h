#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolbox/crypto/Protector.h"

namespace MSXMLWrapper2 {
class CXmlNode;
}

// One editing-system ("NLE") target of the program configuration and its
// XML form, which is both the storage format and what the NLE export library
// reads. Paths are held in the ANSI code page and written as UTF-8.

// How the master clip id of an Avid check-in is made.
enum class MasterIdGeneration { Random = 0, BasedOnUmID = 1 };

struct NLECheckIn {
  bool isActive = false;
  std::string username;
  qvn::protect::ProtectedText password;
  std::string uri = "interplay://[your Avid Workgroup]/Incoming Media/[optional(s) folder(s)]";
  std::string host = "http://[your IP address]:8080/services/Assets";
  MasterIdGeneration masterIdGeneration = MasterIdGeneration::Random;
};

struct NLEEDLTargetPath {
  std::string path;  // ANSI code page
  bool isActive = false;
};

struct NLEReferencing {
  std::string dsn;
  std::string username;
  qvn::protect::ProtectedText password;
};

struct NLEFieldToMap {
  std::string name;   // the Final Cut Pro field
  std::string xpath;  // where in the clip metadata its value comes from
};

struct NLESelectiveTranscodeTarget {
  int sourceCodec = -1;
  std::string target;     // transcode profile; empty: none
  std::string codecName;  // empty for codes outside the codec list
};

// The two XML forms: the storage form protects the passwords, the plain form
// (for the NLE export library) holds them as they are.
enum class NLEXmlForm { Storage, Plain };

class NLEEntry {
 public:
  // Inactive, unnamed, no records, one empty transcode target per codec.
  NLEEntry();
  // Reads an NLE element. Missing child records are created empty in the
  // document, so an entry read from a file has all three records.
  explicit NLEEntry(const MSXMLWrapper2::CXmlNode& element);
  // The default entry of a type ("Avid", "FinalCutPro", "Vrk EDL", "Tolvo").
  static NLEEntry MakeDefault(const std::string& name);

  bool IsAvid() const { return name == "Avid"; }
  bool IsFinalCutPro() const { return name == "FinalCutPro"; }
  bool IsVrkEdl() const { return name == "Vrk EDL"; }
  bool IsTolvo() const { return name == "Tolvo"; }

  NLEEDLTargetPath& GetOrCreateEDLTargetPath();
  void SetDefaultFieldsToMap();

  std::string ToXml(NLEXmlForm form) const;

  bool isActive = false;
  std::string name;
  std::optional<NLECheckIn> CheckIn;
  std::optional<NLEEDLTargetPath> EDLTargetPath;
  std::string QTLocalPath;  // ANSI code page
  std::optional<NLEReferencing> Referencing;
  std::vector<NLEFieldToMap> FieldsToMap;
  std::vector<NLESelectiveTranscodeTarget> SelectiveTranscodeTargets;
};

// Escapes text for XML content ("&", "<", ">") and, with `attribute`, the
// double quote too.
std::string XmlEscape(const std::string& text, bool attribute);
