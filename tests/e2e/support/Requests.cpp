#include "tests/e2e/support/Requests.h"

namespace qvn::e2e {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

std::string GigE(const ServerRef& server) {
  return "<Server><GigE login=\"" + Escaped(server.login) + "\" password=\"" + Escaped(server.password) +
         "\" port=\"" + std::to_string(server.port) + "\"><IPAddress1>" + Escaped(server.host) +
         "</IPAddress1></GigE></Server>";
}

}  // namespace

std::string ExtensionOf(const std::string& wrapper) {
  if (wrapper.rfind("QuickTime", 0) == 0) return "mov";
  if (wrapper == "DV") return "dv";
  if (wrapper == "WAV") return "wav";
  if (wrapper == "AVI") return "avi";
  return "mxf";
}

Source Source::File(const std::string& windowsPath) {
  return {"<Media xsi:type=\"entities:SourceMediaFile\" location=\"" + Escaped(windowsPath) +
          "\"><Metadata xsi:type=\"entities:MetadataNone\"/></Media>"};
}

Source Source::Clip(const ServerRef& server, const std::string& qzlId) {
  return {"<Media xsi:type=\"entities:SourceMediaClip\" qzlId=\"" + Escaped(qzlId) +
          "\"><Metadata xsi:type=\"entities:MetadataNone\"/>" + GigE(server) + "</Media>"};
}

Dest Dest::File(const std::string& folder, const std::string& wrapper, const std::string& filename) {
  std::string xml = "<Dest xsi:type=\"entities:DestFile\" path=\"" + Escaped(folder) + "\"";
  if (!filename.empty()) xml += " filename=\"" + Escaped(filename) + "\"";
  xml += "><Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"" + Escaped(wrapper) +
         "\"><Extension>" + ExtensionOf(wrapper) + "</Extension></VrkWrapper></Format></Dest>";
  return {xml};
}

Dest Dest::Encoded(const std::string& folder, const std::string& filename, const std::string& dll,
                   const std::string& extension, const std::string& config) {
  return {"<Dest xsi:type=\"entities:DestFile\" path=\"" + Escaped(folder) + "\" filename=\"" + Escaped(filename) +
          "\"><Format xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>" + Escaped(dll) +
          "</DllName><Extension>" + Escaped(extension) + "</Extension><ChannelsOut>0 1</ChannelsOut><VrkEncoderCfg>" +
          config + "</VrkEncoderCfg></VrkEncoder></Profile></Format></Dest>"};
}

Dest WithReferencing(Dest dest, const std::string& kind, const std::string& inner, const std::string& attributes) {
  const std::string referencing =
      "<Referencings><Referencing xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" "
      "xsi:type=\"ns2:" + kind + "\"" + attributes + ">" + inner + "</Referencing></Referencings>";
  dest.xml.insert(dest.xml.rfind("</Dest>"), referencing);
  return dest;
}

Dest Dest::Clip(const ServerRef& server, const std::string& location) {
  return {"<Dest xsi:type=\"entities:DestClip\" location=\"" + Escaped(location) + "\">" + GigE(server) +
          "<Format xsi:type=\"entities:FormatClipSameAsSource\"/></Dest>"};
}

Dest ThroughProfile(Dest clip, const std::string& profile) {
  const std::string sameAsSource = "<Format xsi:type=\"entities:FormatClipSameAsSource\"/>";
  const size_t at = clip.xml.find(sameAsSource);
  if (at != std::string::npos)
    clip.xml.replace(at, sameAsSource.size(),
                     "<Format xsi:type=\"entities:FormatClipEncoderProfile\">" + profile + "</Format>");
  return clip;
}

std::string JobEnvelope(const std::string& op, const std::string& type, const std::string& job, int64_t jobId,
                        const std::string& extra) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>"
         "<qs:" + op + " xmlns:qs=\"http://www.vrksystems.example/XMLSchema/Quorvane/Services/\">"
         "<qs:job xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\""
         " xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\""
         " xmlns:vrkmeta=\"http://www.vrksystems.example/XMLSchema/Metadatas/\""
         " xsi:type=\"" + type + "\">"
         "<CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
         "<Agents><Agent xsi:type=\"entities:JobInitiator\"><Name>e2e</Name><MachineName>loopback</MachineName>"
         "</Agent></Agents>" + job + "</qs:job><qs:jobId>" + std::to_string(jobId) + "</qs:jobId>" + extra +
         "</qs:" + op + "></e:Body></e:Envelope>";
}

std::string TransferEnvelope(int64_t jobId, const Source& source, const std::vector<Dest>& dests) {
  std::string job = "<Source xsi:type=\"entities:MediaSources\">" + source.xml + "</Source><Dests>";
  for (const Dest& d : dests) job += d.xml;
  job += "</Dests>";
  return JobEnvelope("Transfer", "qvn:TransferJob", job, jobId,
                     "<qs:maxRunningDestinations>1</qs:maxRunningDestinations>"
                     "<qs:maxTranscodingDestinations>1</qs:maxTranscodingDestinations>");
}

std::string MoveFileEnvelope(int64_t jobId, const std::string& source, const std::string& folder,
                             const std::string& filename) {
  return JobEnvelope("MoveFile", "qvn:MoveFileJob",
                     "<Source xsi:type=\"entities:SourceMediaFile\" location=\"" + Escaped(source) +
                         "\" isGrowing=\"false\"/><Dest filenameCollisionPolicy=\"Increment\" path=\"" +
                         Escaped(folder) + "\" filename=\"" + Escaped(filename) + "\"/>",
                     jobId);
}

std::string DeleteMediaEnvelope(int64_t jobId, const std::string& source) {
  return JobEnvelope("DeleteMedia", "qvn:DeleteMediaJob", Source::File(source).xml, jobId);
}

std::string GrabEnvelope(int64_t jobId, const Source& source, const std::string& at, const std::string& folder,
                         const std::string& filename, const std::string& kind) {
  const std::string location = at.find(':') != std::string::npos
                                   ? "<Location xsi:type=\"entities:TC32Specified\" timecode=\"" + at + "\"/>"
                                   : "<Location xsi:type=\"entities:TC32ByName\" name=\"" + at + "\"/>";
  const std::string job = "<Source xsi:type=\"entities:MediaSources\">" + source.xml +
                          "</Source><Image xsi:type=\"entities:ImageTC32\" tcSystem=\"pal\" kind=\"" + kind +
                          "\">" + location + "</Image><Media path=\"" + Escaped(folder) + "\" filename=\"" +
                          Escaped(filename) + "\"/>";
  return JobEnvelope("Grab", "qvn:GrabJob", job, jobId);
}

}  // namespace qvn::e2e
