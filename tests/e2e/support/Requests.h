#pragma once

// SOAP requests of the job service, as a client writes them: a job element
// whose xsi:type names the kind, inside the operation of the services
// namespace. A case names a source and its destinations in a line each.

#include <cstdint>
#include <string>
#include <vector>

namespace qvn::e2e {

// An Ovx server as a request names it (its FTP port and login).
struct ServerRef {
  std::string host = "127.0.0.1";
  uint16_t port = 21;
  std::string login = "ovx";
  std::string password = "ovx";
};

// The job's source, as the XML of its Media element.
struct Source {
  std::string xml;
  // A file by its Windows path ("C:\\e2e\\in\\clip.mxf").
  static Source File(const std::string& windowsPath);
  // A server clip by its location ("110A").
  static Source Clip(const ServerRef& server, const std::string& qzlId);
};

// One destination (the XML of a Dest element).
struct Dest {
  std::string xml;
  // A file in FOLDER (a Windows path) written by the wrapper WRAPPER
  // ("MXF_OP1a_XDCAM", "Vrk_MXF", "QuickTime_Movie", "DV", "MXF_P2", "WAV",
  // ...); FILENAME is the name mask (empty: the default).
  static Dest File(const std::string& folder, const std::string& wrapper, const std::string& filename = "");
  // A file FILENAME + EXTENSION (".mov") in FOLDER written by the encoder
  // plug-in DLL ("enc_prores.dll") with the configuration CONFIG (the
  // children of VrkEncoderCfg), stereo sound.
  static Dest Encoded(const std::string& folder, const std::string& filename, const std::string& dll,
                      const std::string& extension, const std::string& config);
  // A clip of SERVER at LOCATION ("111?": the next free one from 111).
  static Dest Clip(const ServerRef& server, const std::string& location = "111?");
};

// CLIP (of Dest::Clip) written through the encoder profile PROFILE (the XML
// of a Profile element) instead of in the source's format.
Dest ThroughProfile(Dest clip, const std::string& profile);

// DEST with one referencing of xsi:type KIND ("VrkEDLReferencing",
// "FinalCutProReferencing", ...) around INNER.
Dest WithReferencing(Dest dest, const std::string& kind, const std::string& inner,
                     const std::string& attributes = "");

// The file extension a client gives with wrapper WRAPPER ("mxf", "mov", ...).
std::string ExtensionOf(const std::string& wrapper);

// TEXT with &, <, > and " escaped for XML text or an attribute.
std::string Escaped(const std::string& text);

// The envelope of operation OP ("Transfer", "Grab", ...) around JOB (the
// children of the job element) of xsi:type TYPE ("qvn:TransferJob"), with
// EXTRA after the jobId.
std::string JobEnvelope(const std::string& op, const std::string& type, const std::string& job, int64_t jobId,
                        const std::string& extra = "");

// A Transfer of SOURCE to DESTS.
std::string TransferEnvelope(int64_t jobId, const Source& source, const std::vector<Dest>& dests);

// A MoveFile of the file SOURCE (a Windows path) into FOLDER as FILENAME,
// numbered names where a name is taken.
std::string MoveFileEnvelope(int64_t jobId, const std::string& source, const std::string& folder,
                             const std::string& filename);
// A DeleteMedia of the file SOURCE (a Windows path).
std::string DeleteMediaEnvelope(int64_t jobId, const std::string& source);

// A Grab of the field AT of SOURCE into FOLDER/FILENAME: AT is a PAL
// timecode ("10:00:00:10") or a named point ("ShortIn"); KIND is "field"
// or "thumbnail".
std::string GrabEnvelope(int64_t jobId, const Source& source, const std::string& at,
                         const std::string& folder, const std::string& filename, const std::string& kind = "field");

}  // namespace qvn::e2e
