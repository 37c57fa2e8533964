#pragma once

// An EDL backup job with one destination on the recording processor, and
// small builders of EDL texts.
#include <memory>
#include <string>

#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "jobs/edl/tests/RecordingNle.h"
#include "testsupport/RequestPaths.h"

namespace qvn::jobedl::testing {

// The profile has no VRate, which lets a test tell it apart from a profile that sets one.
inline constexpr const char* kSelectiveProfile =
    "<VrkEncoder><DllName>enc_x.dll</DllName><Extension>mxf</Extension><VrkEncoderCfg><FileType>MXFOP1a</FileType>"
    "</VrkEncoderCfg></VrkEncoder>";

// Clip metadata of a media item.
inline std::string Metadata(const std::string& umid, int videos, int audios) {
  // The range is fixed at 0 to 5000. The umid is spliced in unescaped, so it must contain no
  // markup characters.
  return "<vrkmd:Vrk_Metadatas><General_Infos><Tarro_File_Infos><Ovx_IN>0</Ovx_IN><Ovx_OUT>5000</Ovx_OUT><Ovx_Nb_Videos>" +
         std::to_string(videos) + "</Ovx_Nb_Videos><Ovx_Nb_Audio_Monos>" + std::to_string(audios) +
         "</Ovx_Nb_Audio_Monos></Tarro_File_Infos></General_Infos><Clips_Infos><Clip><Tarro_Clip_Infos><Ovx_UmID>" + umid +
         "</Ovx_UmID></Tarro_Clip_Infos></Clip></Clips_Infos></vrkmd:Vrk_Metadatas>";
}

// Defines the media under mediaId, so a later RefElement can name it without repeating file and
// metadata.
inline std::string FileElement(const std::string& mediaId, const std::string& path, const std::string& umid, int in,
                               int duration, int videos = 1, int audios = 2) {
  return "<element><media id=\"" + mediaId + "\"><mediaitem><file>" + path + "</file>" + Metadata(umid, videos, audios) +
         "</mediaitem></media><in>" + std::to_string(in) + "</in><duration>" + std::to_string(duration) +
         "</duration></element>";
}

inline std::string RefElement(const std::string& mediaId, int in, int duration) {
  return "<element><media ref=\"" + mediaId + "\"/><in>" + std::to_string(in) + "</in><duration>" +
         std::to_string(duration) + "</duration></element>";
}

inline std::string Edl(const std::string& system, const std::string& type, const std::string& tracks) {
  // Only the exact text "ntsc" gets the semicolon form of drop-frame timecode; any other system
  // gets the dated form with colons.
  const std::string ref = system == "ntsc" ? "01:00:00;00" : "05-MAR-2012 10:00:00:00";
  // The vrkmd prefix declared on the root is what lets the elements from Metadata resolve.
  return "<?xml version=\"1.0\"?><edl xmlns=\"http://www.vrksystems.example/Vrk_EDL\" "
         "xmlns:vrkmd=\"http://www.vrksystems.example/XMLSchema/Metadatas/\"><edit id=\"e\" type=\"" +
         type + "\"><editinfo><name>T</name><videosystem>" + system + "</videosystem></editinfo><reftimecode>" + ref +
         "</reftimecode>" + tracks + "</edit></edl>";
}

inline std::string Track(const std::string& type, const std::string& items) {
  return "<track type=\"" + type + "\">" + items + "</track>";
}

struct EdlRun {
  explicit EdlRun(NleKind nleType = NleKind::kVrkEdl, int32_t backupMode = 2, int destinations = 1)
      : nle(nleType) {
    job.jobType = QvnJobType::kEdlBackup;
    job.edlBackupMode = backupMode;
    for (int i = 0; i < destinations; ++i) {
      QUORVANE_DESTINATION d;
      d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("/out/" + std::to_string(i) + "/"));
      // Further destinations are plain folders, /out/1/ and so on, without a processor.
      if (i == 0) d.nleProcessor = &nle;
      job.AddDestination(d);
    }
    nle.selectiveProfile = kSelectiveProfile;
  }

  // The parse result; -2 when no parser could read the text.
  int Parse(const std::string& text, int updateIds = 0) {
    parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &job.xStatus);
    if (!parser) return -2;
    vrkedl = dynamic_cast<COvxGbMetaProcEDLParser_VRKEDL*>(parser.get());
    vrkedl->serverLogin = login;
    // A second Parse replaces parser and handler, so references into the earlier handler's medias
    // end here.
    handler = std::make_unique<COvxGbMetaProcEDLHandler>(&job, nullptr, &media);
    // Set before the parse starts, so an id requested during it already comes from the counter.
    // The counter lives in the run and goes on across parses.
    handler->idGenerator = &ids;
    return parser->Parse(handler.get(), updateIds);
  }

  RecordingNle nle;
  FakeMediaInfo media;
  CountingIds ids;
  QUORVANE_JOB job;
  COvxGbMetaProcEDLParser_VRKEDL::ServerLogin login{"vrk", "configured-pw"};
  std::unique_ptr<COvxGbMetaProcEDLParser> parser;
  COvxGbMetaProcEDLParser_VRKEDL* vrkedl = nullptr;
  std::unique_ptr<COvxGbMetaProcEDLHandler> handler;
};

// An EDL backup job whose one destination (in FOLDER) has a real
// editing-system processor, which the job does not own.
struct ProcessorEdlRun {
  ProcessorEdlRun(CVrkNLEProcessor* processor, const std::string& folder) {
    job.jobType = QvnJobType::kEdlBackup;
    job.edlBackupMode = 2;
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(folder));
    d.nleProcessor = processor;
    job.AddDestination(d);
  }
  // The body runs before the members are destroyed, so the job is already detached from the
  // caller's processor when its own destructor runs.
  ~ProcessorEdlRun() {
    for (auto& d : job.Dests) d.nleProcessor = nullptr;
  }
  ProcessorEdlRun(const ProcessorEdlRun&) = delete;
  ProcessorEdlRun& operator=(const ProcessorEdlRun&) = delete;

  // The parse result; -2 when no parser could read the text.
  int Parse(const std::string& text) {
    parser = COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, &job.xStatus);
    if (!parser) return -2;
    handler = std::make_unique<COvxGbMetaProcEDLHandler>(&job, nullptr, &media);
    handler->idGenerator = &ids;
    return parser->Parse(handler.get(), 0);
  }

  FakeMediaInfo media;
  CountingIds ids;
  QUORVANE_JOB job;
  std::unique_ptr<COvxGbMetaProcEDLParser> parser;
  std::unique_ptr<COvxGbMetaProcEDLHandler> handler;
};

}  // namespace qvn::jobedl::testing
