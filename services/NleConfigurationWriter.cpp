/*
 * Turns the referencing of one destination into an NLE element of configuration text, collected in
 * the writer's stream. WriteReferencing picks the editing system by the object's runtime type and
 * calls the function for it. Except for Tolvo, these functions check the collision policy of the
 * target path first, then write the path, mappings or check-in data their system takes, and end
 * with the caller's trailer. A refused request leaves as a ParsingError, possibly with half an
 * element in the stream, so the text may be used only after a normal return.
 */
#include "services/NleConfigurationWriter.h"

#include <exception>

#include "ftp/jobio/PathFormater.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/QvnJob.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "services/ParsingError.h"
#include "services/RequestLogContext.h"
#include "services/RequestText.h"
#include "toolbox/text/NoCase.h"

namespace jobsv2 {
namespace {

using qvn::jobio::kContextFileName;
using qvn::jobio::kContextFolder;

constexpr int kIncrement = job::vrktyp__FilenameCollisionPolicy__Increment;
constexpr int kOverwrite = job::vrktyp__FilenameCollisionPolicy__Overwrite;
constexpr int kSameName = job::vrktyp__FilenameCollisionPolicy__SameFileNameForAllDestinations;
constexpr int kUpdate = job::vrktyp__FilenameCollisionPolicy__Update;

// A missing generation attribute counts as active; only an explicit Deactivate switches a part
// off.
bool Deactivated(const job::vrktyp__ActivationMode* generation) {
  return generation != nullptr && *generation == job::vrktyp__ActivationMode__Deactivate;
}

// Null gives an empty string, so an absent optional value becomes an empty attribute.
std::string Escaped(const std::string* text) { return text ? XmlEscapeText(*text) : std::string(); }

// The switch in WriteReferencing goes by soap_type(). The cast confirms it, so an object whose
// type number and C++ class disagree ends in a conversion error and not in a bad reference. The
// result refers to the caller's object and lives no longer than it.
template <class T>
const T& As(const job::ns2__ReferencingAbstract& referencing, const char* kind) {
  const auto* typed = dynamic_cast<const T*>(&referencing);
  if (typed == nullptr)
    Fail(XStatus_TypeConversionFailed, "Referencing",
         std::string("Error converting Referencing to Referencing") + kind);
  return *typed;
}

// Without a target path there is nothing to check, as WriteEDLTargetPath then writes nothing. A
// deactivated target is still checked.
void CheckTarget(int destPolicy, const job::ns2__EDLTargetPath* target) {
  if (target != nullptr) CheckEDLTargetPathPolicy(destPolicy, *target);
}

void WriteFinalCutPro(NleConfigurationWriter& w, const job::ns2__FinalCutProReferencing& r, const std::string& trailer,
                      const std::string& destPath, int destPolicy) {
  // Checked before the first output, so a refused policy leaves the stream as it was.
  CheckTarget(destPolicy, r.EDLTargetPath);
  auto& out = w.Stream();
  // The FcpXml type adds an X to the name, and NleTypeOfConfiguration tells FinalCutProX from
  // FinalCutPro by it.
  out << "<NLE name='FinalCutPro" << (r.xmlType && *r.xmlType == "FcpXml" ? "X" : "") << "' isActive='true'>";
  WriteEDLTargetPath(w, r.EDLTargetPath, destPath, destPolicy);
  if (r.QuickTimeMovieLocalPath != nullptr)
    out << "<QTLocalPath>" << XmlEscapeText(w.ExpandPath(*r.QuickTimeMovieLocalPath, kContextFolder))
        << "</QTLocalPath>";
  WritePathsToMap(w, r.PathMappingTable, "Mac");
  WriteFieldsToMap(w, r.FieldsToMap);
  out << trailer << "</NLE>";
}

void WriteAdobe(NleConfigurationWriter& w, const job::ns2__AdobeReferencing& r, const std::string& trailer,
                const std::string& destPath, int destPolicy) {
  CheckTarget(destPolicy, r.EDLTargetPath);
  // An absent XMP element gives false, while one that is present without a generation attribute
  // gives true.
  const bool xmp = r.XMP != nullptr && !Deactivated(r.XMP->generation);
  w.Stream() << "<NLE name='Adobe' isActive='true' generateXMP='" << (xmp ? "true" : "false") << "'>";
  WriteEDLTargetPath(w, r.EDLTargetPath, destPath, destPolicy);
  WritePathsToMap(w, r.PathMappingTable, "Mac");
  w.Stream() << trailer << "</NLE>";
}

// Takes no target path, mappings or trailer. Without a CheckIn all four attributes, isActive
// included, are written empty.
void WriteTolvo(NleConfigurationWriter& w, const job::ns2__TolvoReferencing& r) {
  std::string user, password, dsn, active;
  if (r.CheckIn != nullptr) {
    user = Escaped(r.CheckIn->userName);
    password = Escaped(r.CheckIn->password);
    dsn = Escaped(r.CheckIn->host);
    active = Deactivated(r.CheckIn->generation) ? "false" : "true";
  }
  w.Stream() << "<NLE name='Tolvo' isActive='" << active << "'>\t<Referencing \t\tusername='" << user
             << "' \t\tpassword='" << password << "' \t\tdsn='" << dsn << "'>\t</Referencing></NLE>";
}

void WriteVrkEdl(NleConfigurationWriter& w, const job::ns2__VrkEDLReferencing& r, const std::string& trailer,
                 const std::string& destPath, int destPolicy) {
  CheckTarget(destPolicy, r.EDLTargetPath);
  w.Stream() << "<NLE name='Vrk EDL' isActive='true'>";
  WriteEDLTargetPath(w, r.EDLTargetPath, destPath, destPolicy);
  w.Stream() << trailer << "</NLE>";
}

void WriteAvid(NleConfigurationWriter& w, const job::ns2__AvidWebServicesReferencing& r, const std::string& trailer,
               const std::string& destPath, int destPolicy) {
  CheckTarget(destPolicy, r.EDLTargetPath);
  auto& out = w.Stream();
  out << "<NLE name='Avid' isActive='true'>";
  // The extension lets a target path that ends in .aaf name the file itself and not a folder.
  WriteEDLTargetPath(w, r.EDLTargetPath, destPath, destPolicy, ".aaf");
  if (r.CheckIn != nullptr) {
    const auto& c = *r.CheckIn;
    std::string uri;
    if (c.uri != nullptr) {
      // The explicit 1 takes the place of the writer's own encoding mode for this uri.
      uri = w.ExpandPath(*c.uri, kContextFolder, 1);
      // ExpandPath gives an empty result both for empty text and for an invalid format string, so
      // one test covers both.
      if (uri.empty()) Fail(XStatus_InvalidRequestValue, "checkin uri", "Empty uri or invalid format string");
      uri = XmlEscapeText(uri);
    }
    const std::string pad(10, ' ');
    // A missing masterMobIDGeneration is written as Random, as is any value other than
    // BasedOnUmID.
    out << "<CheckIn isActive='" << (Deactivated(c.generation) ? "false" : "true") << "'" << pad << "username='"
        << Escaped(c.userName) << "'" << pad << "password='" << Escaped(c.password) << "'" << pad << "host='"
        << Escaped(c.host) << "'" << pad << "uri='" << uri << "'" << pad << "masterIdGeneration='"
        << (r.masterMobIDGeneration && *r.masterMobIDGeneration == job::ns2__MasterMobIDGeneration__BasedOnUmID
                ? "BasedOnUmID"
                : "Random")
        << "' />";
  }
  out << trailer << "</NLE>";
}

}  // namespace

// The job is held by reference and must outlive the writer. The encoding mode is the one used by
// the ExpandPath overload that takes none.
NleConfigurationWriter::NleConfigurationWriter(QUORVANE_JOB& job, int encodingMode)
    : m_job(job), m_encodingMode(encodingMode) {}

std::string NleConfigurationWriter::ExpandPath(const std::string& text, int context, int encodingMode) const {
  if (text.empty()) return {};
  qvn::jobio::CPathFormater formater(context, encodingMode);
  qvn::jobmodel::JobIoJob view(m_job);
  return formater.Format_Path(&view, text);
}

// The policy that counts follows the path in use. A target with a path of its own answers for its
// own policy, and the destination's is ignored; a target without one borrows the destination's
// path and its policy too. So a destPolicy of Update is refused for a target without a path, but
// passes for one that has a path and no policy.
void CheckEDLTargetPathPolicy(int destPolicy, const job::ns2__EDLTargetPath& target) {
  if (target.path != nullptr) {
    if (target.filenameCollisionPolicy == nullptr) return;
    if (*target.filenameCollisionPolicy == kUpdate)
      Fail(XStatus_UpdateNotAllowed, "FilenameCollisionPolicy", "Update not supported for EDLTargetPath");
    if (*target.filenameCollisionPolicy == kSameName)
      Fail(XStatus_UpdateNotAllowed, "FilenameCollisionPolicy",
           "SameFileNameForAllDestinations not supported for EDLTargetPath");
    return;
  }
  if (destPolicy == kUpdate)
    Fail(XStatus_UpdateNotAllowed, "FilenameCollisionPolicy",
         "Update not supported for EDLTargetPath (using dest path)");
  if (destPolicy == kSameName)
    Fail(XStatus_UpdateNotAllowed, "FilenameCollisionPolicy",
         "SameFileNameForAllDestinations not supported for EDLTargetPath (using dest path)");
}

// With its own path, the target's filename may carry a leading folder: path "D:\edl\" and filename
// "day1\cut" become path "D:\edl\day1\" and filename "cut" before either is expanded. With ".aaf"
// as fileExtension, no filename and path "D:\edl\cut.aaf", the separator the formatter adds is
// taken off again, so the result names the file.
void WriteEDLTargetPath(NleConfigurationWriter& w, const job::ns2__EDLTargetPath* target, const std::string& destPath,
                        int destPolicy, const std::string& fileExtension) {
  if (target == nullptr || Deactivated(target->generation)) return;
  auto& out = w.Stream();
  const std::string extension = target->extension ? " extension='" + XmlEscapeText(*target->extension) + "'" : "";
  // The destination's policy holds only while the destination's path is used; the branch for an
  // own path replaces it.
  bool overwrite = destPolicy == kOverwrite;
  std::string expanded;
  if (target->path != nullptr) {
    std::string path = *target->path;
    std::string filename = target->filename ? *target->filename : std::string();
    // Only the part up to the first separator moves to the path. It has to move before expansion,
    // because folder and file name are expanded in different contexts.
    const auto slash = filename.find_first_of("\\/");
    if (slash != std::string::npos) {
      path += filename.substr(0, slash + 1);
      filename.erase(0, slash + 1);
    }
    // For an own path a missing policy means no overwriting, even when the destination's policy is
    // Overwrite.
    overwrite = target->filenameCollisionPolicy && *target->filenameCollisionPolicy == kOverwrite;
    expanded = w.ExpandPath(path, kContextFolder);
    if (expanded.empty())
      Fail(XStatus_InvalidRequestValue, "EDLTargetPath", "Empty edltargetpath path or invalid format string");
    if (!filename.empty()) {
      // The formatter ends what it expands with a separator: a file name
      // follows the path without one.
      std::string name = w.ExpandPath(filename, kContextFileName);
      if (!name.empty() && (name.back() == '\\' || name.back() == '/')) name.pop_back();
      if (name.empty())
        Fail(XStatus_InvalidRequestValue, "EDLTargetPath", "Empty edltargetpath filename or invalid format string");
      expanded += name;
    } else if (!fileExtension.empty() && VrkTbx::Text::EndsWithNoCase(path, fileExtension) &&
               (expanded.back() == '\\' || expanded.back() == '/')) {
      // The formatter ends a path with a separator: the file's path does not.
      expanded.pop_back();
    }
  } else {
    // The destination's path stands in for the missing one. The target's filename is read only in
    // the branch above.
    expanded = w.ExpandPath(destPath, kContextFolder);
    if (expanded.empty())
      Fail(XStatus_InvalidRequestValue, "EDLTargetPath", "Empty edltargetpath path or invalid format string");
  }
  // The editing-system writers create this folder and write their documents
  // there: it stays where the request's other paths may reach.
  const qvn::platform::RequestPath confined = RequestFilePath(expanded, "EDLTargetPath/@path");
  // Escaping comes last, so expansion and confinement work on the raw path and never meet an XML
  // entity.
  out << "<EDLTargetPath isActive='true' doOverwrite='" << (overwrite ? "true" : "false") << "'" << extension << " >"
      << XmlEscapeText(confined.Text()) << "</EDLTargetPath>";
}

// Pairs are written in request order, and the Default entry follows once at the end wherever the
// request had it. With the unc values "Default", a share and "Default" again, the share is written
// first, then one Default with the first unix path that did not expand to nothing. Without such a
// path the Default entry has an empty unix value.
void WritePathsToMap(NleConfigurationWriter& w, const job::ns2__PathMappingTable* table,
                     const std::string& defaultCompatibility) {
  if (table == nullptr || table->PathMapping.empty()) return;
  const std::string compatibility = table->compatibility ? *table->compatibility : defaultCompatibility;
  // Windows compatibility needs no path translation, so not even an empty PathsToMap element is
  // written.
  if (compatibility == "Windows") return;
  auto& out = w.Stream();
  out << "<PathsToMap>";
  std::string defaultUnix;
  for (const auto& mapping : table->PathMapping) {
    // Tests the path as requested, before expansion, and only for the Mac setting; an empty unix
    // path passes.
    if (compatibility == "Mac" && !mapping.unix.empty() && mapping.unix[0] == '\\')
      Fail(XStatus_InvalidRequestValue, "PathMapping", "Mapping a windows path to a Mac/Unix path");
    if (mapping.unc != "Default") {
      out << "<PathToMap unc='" << XmlEscapeText(w.ExpandPath(mapping.unc, kContextFolder)) << "' unix='"
          << XmlEscapeText(w.ExpandPath(mapping.unix, kContextFolder)) << "' />";
    } else if (defaultUnix.empty()) {
      // Reached only while no usable default has been found, so later Default entries are dropped
      // without an error.
      defaultUnix = w.ExpandPath(mapping.unix, kContextFolder);
    }
  }
  out << "<PathToMap unc='Default' unix='" << XmlEscapeText(defaultUnix) << "' />" << "</PathsToMap>";
}

// The fields are serialized into a local string and reach the stream only once the fragment is
// complete, so a failure adds nothing of them. Any standard exception on the way becomes a refusal
// of the request value, with the exception's text.
void WriteFieldsToMap(NleConfigurationWriter& w, const job::vrktyp__FieldsToMap* fields) {
  if (fields == nullptr) return;
  std::string text;
  try {
    RequestLogContext context;
    LogRequestXml("FieldsToMap", *fields, context, text);
    text = PrepareXmlFragment("vrkenc", kXsiNamespace, text, true);
  } catch (const std::exception& e) {
    Fail(XStatus_InvalidRequestValue, "FieldsToMap", e.what());
  }
  w.Stream() << text;
}

void WriteReferencing(NleConfigurationWriter& w, const job::ns2__ReferencingAbstract* referencing,
                      const std::string& trailer, const std::string& destPath, int destPolicy) {
  // This resets the stream's error flags and keeps its text, so a second call on the same writer
  // appends another element.
  w.Stream().clear();
  if (referencing == nullptr) Fail(XStatus_MissingRequestElement, "Referencing");
  // An absent mode passes; only After is refused.
  if (referencing->referencingMode != nullptr && *referencing->referencingMode == job::vrktyp__ReferencingMode__After)
    Fail(XStatus_InvalidRequestValue, "Referencing", "ReferencingMode is not auto");
  switch (referencing->soap_type()) {
    case SOAP_TYPE_job_ns2__FinalCutProReferencing:
      WriteFinalCutPro(w, As<job::ns2__FinalCutProReferencing>(*referencing, "FinalCutPro"), trailer, destPath,
                       destPolicy);
      break;
    case SOAP_TYPE_job_ns2__AdobeReferencing:
      WriteAdobe(w, As<job::ns2__AdobeReferencing>(*referencing, "Adobe"), trailer, destPath, destPolicy);
      break;
    case SOAP_TYPE_job_ns2__TolvoReferencing:
      WriteTolvo(w, As<job::ns2__TolvoReferencing>(*referencing, "Tolvo"));
      break;
    case SOAP_TYPE_job_ns2__VrkEDLReferencing:
      WriteVrkEdl(w, As<job::ns2__VrkEDLReferencing>(*referencing, "VrkEDL"), trailer, destPath, destPolicy);
      break;
    case SOAP_TYPE_job_ns2__AvidWebServicesReferencing:
      WriteAvid(w, As<job::ns2__AvidWebServicesReferencing>(*referencing, "AvidWebServices"), trailer, destPath,
                destPolicy);
      break;
    default:
      // A referencing type without a case above is refused, so no configuration without an NLE
      // element is returned for it.
      Fail(XStatus_UnsupportedRequestType, "Referencing");
  }
  (void)kIncrement;
}

}  // namespace jobsv2
