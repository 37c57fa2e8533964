/*
 * Turns the destinations of a job into writers on one frame target. Init opens a format writer at
 * once for a rewrap destination, while re-encoding destinations are gathered by view in an
 * encoders initiator whose writers are taken after the loop. Thumbnail and grab writers join them,
 * and all decoding goes through decoders shared by view. A target that cannot be opened is
 * reported in its destination's status and the log; a view selection that cannot be decoded is
 * thrown as std::runtime_error. Super-motion counts are settled before the writers are built,
 * because the factories receive the same clip information.
 */
#include "ftp/jobio/FrameTargetInitiator.h"

#include <stdexcept>

#include "ftp/jobio/GenericStringFormater.h"
#include "ftp/jobio/JobIoLog.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"

using qvn::media::Code;
using qvn::media::OvxVideoCodec;
using qvn::media::WrapperType;

namespace qvn::jobio {
namespace {

constexpr const char* kSource = "FrameTargetInitiator";

void LogError(const char* pszOperation, const char* pszMessage) {
  QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getError(), kSource, pszOperation, pszMessage);
}

}  // namespace

std::string ReplaceNonAsciiWithUnderscore(const std::string& sText) {
  std::string out;
  out.reserve(sText.size());
  for (std::size_t i = 0; i < sText.size();) {
    const auto c = static_cast<unsigned char>(sText[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // One "_" per character: skip the continuation bytes of a UTF-8 sequence.
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // The scan stops at the first byte that is not a continuation byte, so a cut sequence such as
    // E2 82 followed by "A" gives "_A" and keeps the "A". A stray continuation byte has n = 1 and
    // becomes one "_" by itself.
    std::size_t k = 1;
    while (k < n && i + k < sText.size() && (static_cast<unsigned char>(sText[i + k]) & 0xC0) == 0x80) ++k;
    out += '_';
    i += k;
  }
  return out;
}

// Layout 1 leaves the first member free but wants 0 in the second; layout 2 wants 2 in the first
// and leaves the second free. Every other layout, 4 included, takes just (2, 0).
void CheckViewSelection(int nLayout, std::pair<int, int> selection) {
  if (nLayout != 1 && selection.first != 2) throw std::runtime_error("You can't select a 3D view if the clip isn't 3D");
  if (nLayout != 2 && selection.second != 0)
    throw std::runtime_error("This clip contain only one view, you can only select the first one.");
}

// Gives 1 for (2, 1) on layout 2 and for (1, 0) on layout 1, else 0. Layout 4 is refused before
// the check, because (2, 0) would pass there and be taken for view 0.
int GetViewIndex(int nLayout, std::pair<int, int> selection) {
  if (nLayout == 4) throw std::runtime_error("decode 4K quadrants not supported");
  CheckViewSelection(nLayout, selection);
  return (selection.second == 1 && nLayout == 2) || (selection.first == 1 && nLayout == 1) ? 1 : 0;
}

// Integer division drops the remainder: 6 recorded over a base of 2 gives 3, and 1 over 2 gives 0.
int GetSuperMotionFactor(const IInitiatorJob& job) {
  const int nBase = job.GetSourceBaseSuperMotion();
  return job.GetSourceRecordedSuperMotion() / (nBase == 0 ? 1 : nBase);
}

std::string ConcatStrings(const std::string& a, const std::string& b) { return a + b; }

// Leaves nBlockSize and sTargetPath alone; InitRewrapDestination fills those two itself. The
// wrapper type is copied as it stands, so a change to it must come before this call.
void CopyWrapperSettingsToWriterConfig(const DestinationWrapperSettings& s, WriterConfig& c) {
  c.nAudioBits = s.nAudioBits;
  c.sAudioBits = s.sAudioBits;
  c.nMaxAudiosOut = s.nMaxAudiosOut;
  c.sMaxAudiosOut = s.sMaxAudiosOut;
  c.bStereo = s.bStereo;
  c.bBigEndianAudio = s.sAudioEndianness == "big";
  c.bKeepCaptions = s.nClosedCaptionPolicy == 0;
  c.bAllFrames = s.bAllFrames;
  // An explicit choice wins, even an explicit false; the default counts when the optional is
  // empty.
  c.bAsyncWriter = s.asyncWriter.value_or(s.bAsyncWriterDefault);
  c.bSingleAudioFile = s.singleAudioFile.value_or(s.bSingleAudioFileDefault);
  c.nWriterType = s.sWriterType == "Auto" || s.sWriterType == "Vrk" ? 1 : 0;
  c.nWrapperType = s.nWrapperType;
}

std::string BuildBlockWriterConfig(IInitiatorJob& job, IInitiatorDestination& destination) {
  xmlpp::Document doc;
  doc.add_processing_instruction("xml", "version=\"1.0\"");
  xmlpp::Element* root = doc.create_root_node("VrkBlockWriterCfg");
  DestinationWrapperSettings& s = destination.GetWrapperSettings();
  if (s.nWrapperType == WrapperType::kWav) {
    root->add_child("BWave")->set_child_text(s.bBroadcastWaveHeaders ? "1" : "0");
    root->add_child("ChannelsMap")->set_child_text(s.sChannelsOut);
  }
  if (s.nWrapperType == WrapperType::kAvidOpAtom) {
    std::string format = s.sAvidMetadataTape;
    // An empty tape name falls back to a format chosen by the kind of job. Null clip information
    // does not fail here: the clip macros in these formats then give "MISSING".
    if (format.empty()) format = job.Base().IsTrain() ? "%CAMLBL %TCINDATE %TCIN" : "%UMID";
    // The expanded text replaces the format in the settings, so a second call for the same
    // destination starts from the earlier result.
    s.sAvidMetadataTape = ReplaceNonAsciiWithUnderscore(
        CGenericStringFormater::FormatString(destination.Base().GetClipInfo(), 2, &job.Base(), format));
    root->add_child("OPAtomTapeName")->set_child_text(s.sAvidMetadataTape);
    if (!s.sAvidProjectName.empty()) root->add_child("OPAtomProjectName")->set_child_text(s.sAvidProjectName);
  }
  // False means that there is no NLE processor, which is no error: the document then simply lacks
  // those children.
  destination.AppendNLEWriterInitialization(*root);
  return doc.write_to_string_formatted();
}

// The factories are held by reference and must outlive this object.
CFrameTargetInitiator::CFrameTargetInitiator(std::shared_ptr<CFrameTarget> frameTarget, OvxVideoCodec sourceCodec,
                                             IFrameWriterFactories& factories)
    : m_frameTarget(std::move(frameTarget)), m_sourceCodec(sourceCodec), m_factories(factories) {}

// The list is indexed by view, so asking for view 1 first creates the decoders of views 0 and 1. A
// null from the factory is stored too, and later calls for that view return it without asking
// again.
std::shared_ptr<IVideoDecoder> CFrameTargetInitiator::GetDecoder(int nView) {
  if (nView < 0) throw std::runtime_error("Unsupported view");
  while (m_decoders.size() <= static_cast<std::size_t>(nView))
    m_decoders.push_back(m_factories.CreateVideoDecoderEx(m_sourceCodec));
  return m_decoders[static_cast<std::size_t>(nView)];
}

// Unlike in GetDecoder, a null is not stored, so the next call asks the factory again. The
// returned pointer stays owned by this object and remains valid when the list grows, since growth
// moves the unique_ptrs and not the initiators.
IFrameEncodersInitiator* CFrameTargetInitiator::GetEncodersInitiator(int nView) {
  if (nView < 0) throw std::runtime_error("Unsupported view");
  while (m_encodersInitiators.size() <= static_cast<std::size_t>(nView)) {
    auto initiator = m_factories.CreateEncodersInitiator(static_cast<int>(m_encodersInitiators.size()));
    if (!initiator) return nullptr;
    m_encodersInitiators.push_back(std::move(initiator));
  }
  return m_encodersInitiators[static_cast<std::size_t>(nView)].get();
}

void CFrameTargetInitiator::PrepareDestinationSuperMotion(IInitiatorDestination& d) {
  // Must come first: the counts read and set below belong to the clip information.
  if (d.Base().GetClipInfo() == nullptr) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getInfo(), kSource, "PrepareDestinationSuperMotion",
                  "No clip information: super motion left as it is");
    return;
  }
  if (d.GetRecordedSuperMotion() < 2) return;
  const DestinationWrapperSettings& s = d.GetWrapperSettings();
  // Without all-frames mode a recorded count of 3, for instance, becomes 1.
  if (!s.bAllFrames) {
    d.SetRecordedSuperMotion(1);
    return;
  }
  // With all frames kept, the clip information is adjusted for re-encoding and for every wrapper
  // but these three.
  if (d.IsReEncoding() ||
      (s.nWrapperType != WrapperType::kVrkMxf && s.nWrapperType != WrapperType::kVrkMxfAlt &&
       s.nWrapperType != WrapperType::kServerClip))
    d.AdjustClipInfoForAllFrames();
}

// Called when the writer factory has cleared the all-frames flag. That matters if the job's factor
// exceeds 1; otherwise the status stays as it is.
void CFrameTargetInitiator::CheckAllFramesSupport(IInitiatorDestination& d, const IInitiatorJob& job) {
  if (GetSuperMotionFactor(job) > 1) {
    d.Base().GetStatus().SetCode(XStatus_FileAlreadyOpen);
    d.Base().GetStatus().AppendMessage("allframes not supported without profile");
  }
}

// A refused view selection ends in the destination's status here, whereas the re-encoding path in
// Init lets the exception escape.
void CFrameTargetInitiator::InitRewrapDestination(IInitiatorJob& job, IInitiatorDestination& d) {
  WriterConfig config;
  DestinationWrapperSettings& s = d.GetWrapperSettings();
  // Must precede the copy into the configuration and BuildBlockWriterConfig, which both read the
  // type: a WAV type replaced here no longer brings the BWave and ChannelsMap elements.
  if (d.IsOnOvxServer() && !d.IsReEncoding()) s.nWrapperType = WrapperType::kServerClip;
  const OvxVideoCodec serverCodec = job.GetServerCodec();
  const bool mpegIntra = serverCodec == OvxVideoCodec::kMpeg2Intra || serverCodec == OvxVideoCodec::kImx;
  // These two codecs get 8 when the recorded count is above 1. ProRes gets it at any count, and
  // b8MBBlocks forces it for every codec.
  config.nBlockSize = s.b8MBBlocks || (mpegIntra && job.GetSourceRecordedSuperMotion() > 1) ||
                              serverCodec == OvxVideoCodec::kProRes
                          ? 8
                          : 2;
  config.sTargetPath = d.Base().GetFullTargetPath().sPath;
  const int nLayout = job.GetViewLayout();
  const auto sel = d.GetViewSelection();
  try {
    CheckViewSelection(nLayout, sel);
  } catch (const std::runtime_error& e) {
    d.Base().GetStatus().SetCode(XStatus_FileOpenFailed);
    d.Base().GetStatus().AppendMessage(e.what());
    return;
  }
  // Differs from GetViewIndex in two cases: (2, 0) on layout 1 gives -1 instead of 0, and layout 4
  // gives -1 instead of throwing.
  int nView;
  if ((sel.second == 1 && nLayout == 2) || (sel.first == 1 && nLayout == 1)) nView = 1;
  else if (nLayout == 1 && sel.first == 2) nView = -1;
  else nView = nLayout == 4 ? -1 : 0;
  CopyWrapperSettingsToWriterConfig(s, config);
  std::unique_ptr<IFormatWriter> writer =
      m_factories.CreateFrameFormatWriter(m_sourceCodec, d.Base().GetClipInfo(), config, d.Base());
  if (!writer) {
    d.Base().GetStatus().SetCode(XStatus_WriterError);
    LogError("InitRewrapDestination", "Rewrap : Failed to create format writer");
  } else {
    // Read after the factory call, which may have cleared the flag; the factor is then 1 although
    // the settings still ask for all frames.
    const int nFactor = config.bAllFrames ? GetSuperMotionFactor(job) : 1;
    const int nBase = job.GetSourceBaseSuperMotion();
    writer->InitTracks({nView, nBase == 0 ? 1 : nBase, nFactor});
    writer->SetCloseMode(d.GetCloseMode());
    // The writer joins the frame target after a successful open. On failure it is destroyed on
    // return and the frame target is unchanged.
    if (!writer->OpenAndConfigure(BuildBlockWriterConfig(job, d))) {
      d.Base().GetStatus().SetCode(XStatus_FileOpenFailed);
      LogError("InitRewrapDestination", "Rewrap : Failed to open and configure format writer");
      return;
    }
    m_frameTarget->AddAsyncWriter(std::move(writer));
  }
  // A difference means that the factory cleared the flag. The comparison is also made when no
  // writer was created.
  if (s.bAllFrames != config.bAllFrames) CheckAllFramesSupport(d, job);
}

// The failures handled here are logged and leave the destination's status and its main writer as
// they are.
void CFrameTargetInitiator::InitNLEThumbnailWriter(IInitiatorJob& job, IInitiatorDestination& d) {
  if (!d.IsAvidCheckIn()) return;
  const IClipInformation* ci = d.Base().GetClipInfo();
  if (ci == nullptr) {
    QVN_JOBIO_LOG(CoreLog(), log4cxx::Level::getWarn(), kSource, "InitNLEThumbnailWriter",
                  "Thumbnail: no clip information, no thumbnail writer");
    return;
  }
  const int nView = GetViewIndex(job.GetViewLayout(), d.GetViewSelection());
  auto decoder = GetDecoder(nView);
  if (!decoder) {
    LogError("InitNLEThumbnailWriter", "Thumbnail: Failed to create video decoder");
    return;
  }
  auto writer = m_factories.CreateNLEThumbnailWriter(ci->GetVideoCodec(), m_sourceCodec, d.Base(), decoder);
  if (!writer) {
    LogError("InitNLEThumbnailWriter", "Thumbnail : Failed to create writer");
    return;
  }
  // Base count and factor are fixed at 1, whatever the super motion of the source.
  writer->InitTracks({nView, 1, 1});
  m_frameTarget->AddAsyncWriter(std::move(writer));
}

void CFrameTargetInitiator::InitAutoGrab(IInitiatorDestination& d, IInitiatorJob& job, const AutoGrabSettings& s,
                                         int nView) {
  auto decoder = GetDecoder(nView);
  if (!decoder) {
    LogError("InitAutoGrab", "Autograb: Failed to create video decoder");
    return;
  }
  // The two parts are joined without a separator, so the folder has to end with its own.
  auto writer = m_factories.CreateAutoGrabWriter(m_sourceCodec, ConcatStrings(s.sFolder, s.sFileName), decoder);
  if (!writer) {
    LogError("InitAutoGrab", "Autograb : Failed to create writer");
    return;
  }
  const int32_t nTcType = job.Base().GetTcType();
  // Type 3 takes the user timecode and type 1 follows the flag of the source; other types take the
  // LTC.
  const bool bUserTc = nTcType == 3 || (nTcType == 1 && job.GetSourceTcFlag() == 1);
  writer->SetGrabConfiguration(s.nIntervalFields, d.GetShortInOriginal(bUserTc),
                               job.GetExpectedInField() + job.GetSourceFieldOffset(), GetSuperMotionFactor(job));
  writer->SetGrabOptions(s.nOption1, s.nOption2);
  const int nBase = job.GetSourceBaseSuperMotion();
  writer->InitTracks({GetViewIndex(job.GetViewLayout(), d.GetViewSelection()), nBase == 0 ? 1 : nBase,
                      GetSuperMotionFactor(job)});
  m_frameTarget->AddAsyncWriter(std::move(writer));
}

// Writers attached before an exception or a refusal stay in the frame target.
bool CFrameTargetInitiator::Init(IInitiatorJob& job) {
  const int nLayout = job.GetViewLayout();
  bool bRefused = false;
  for (IInitiatorDestination* d : job.GetInitiatorDestinations()) {
    PrepareDestinationSuperMotion(*d);
    if (d->IsReEncoding()) {
      if (nLayout == 4) throw std::runtime_error("decode 4K quadrants not supported");
      const auto sel = d->GetViewSelection();
      CheckViewSelection(nLayout, sel);
      const int nView = (sel.second == 1 && nLayout == 2) || (sel.first == 1 && nLayout == 1) ? 1 : 0;
      auto decoder = GetDecoder(nView);
      IFrameEncodersInitiator* encoders = decoder ? GetEncodersInitiator(nView) : nullptr;
      if (!encoders) {
        // The program has no maker for what this destination needs.
        const char* pszWhy = decoder ? "no encoders for the view" : "no video decoder for the source codec";
        d->Base().GetStatus().SetCode(XStatus_FileOpenFailed);
        d->Base().GetStatus().AppendMessage(std::string("Failed to append target: ") + pszWhy);
        LogError("Init", (std::string("Re-encoding destination refused: ") + pszWhy).c_str());
        // The refused destination gets no thumbnail or grab writer. The loop goes on with the
        // others, but the result will be false.
        bRefused = true;
        continue;
      }
      const std::string config = BuildBlockWriterConfig(job, *d);
      encoders->AddTrandscodeDestination(d->Base(), config, decoder, GetSuperMotionFactor(job));
    } else {
      InitRewrapDestination(job, *d);
    }
    InitNLEThumbnailWriter(job, *d);
    if (const auto grab = d->GetAutoGrabSettings())
      InitAutoGrab(*d, job, *grab, GetViewIndex(nLayout, d->GetViewSelection()));
  }
  // Collected after the loop because destinations with the same view are added to the same
  // initiator.
  for (auto& initiator : m_encodersInitiators)
    for (auto& writer : initiator->TakeFormatWriters()) m_frameTarget->AddAsyncWriter(std::move(writer));
  const auto dests = job.GetInitiatorDestinations();
  // The job's own grab borrows the first destination for its timecode and view selection, hence
  // the test for an empty list.
  if (const auto grab = job.GetAutoGrabSettings(); grab && !dests.empty()) InitAutoGrab(*dests.front(), job, *grab, 0);
  return !bRefused && m_frameTarget->GetWriterCount() > 0 && job.Base().GetStatus().IsOk();
}

}  // namespace qvn::jobio
