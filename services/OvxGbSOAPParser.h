#pragma once

#include <string>
#include <vector>

#include "mediavocab/codes/QvnJobType.h"
#include "mediavocab/settings/SettingsSnapshot.h"
#include "JobUnit.h"
#include "services/RequestTimecode.h"

struct QUORVANE_JOB;
struct QUORVANE_DESTINATION;

namespace jobsv2 {

// Fills a job from the generated objects of a job request. Every refusal is
// a ParsingError raised at the first violation; what was written before it
// stays in the job, which the caller then discards. Not changed after
// construction, so concurrent requests share one parser.
class INLEProcessorFactory;

class COvxGbSOAPParser {
 public:
  // The kinds of media source the boundary rules tell apart.
  enum SourceKind { kSourceServerClip = 1, kSourceFile = 2, kSourceTrain = 3 };

  COvxGbSOAPParser();
  virtual ~COvxGbSOAPParser() = default;

  // The prefixes taken out of XML copied from a request, in order.
  const std::vector<std::string>& StrippedPrefixes() const { return m_prefixes; }

  // The checks of a transfer before anything is converted.
  static void CheckTransferRequest(const job::entities__SourceAbstract* source,
                                   const std::vector<job::entities__Dest*>& dests);
  static QvnJobType GetTransferJobType(const job::entities__SourceAbstract* source,
                                       const std::vector<job::entities__Dest*>& dests);
  static void ProcessTransferSource(QUORVANE_JOB& job, const job::entities__SourceAbstract* source,
                                    const COvxGbSOAPParser& parser);
  static void ProcessMediaSources(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job, const COvxGbSOAPParser& parser,
                                  const job::entities__MediaSources* sources);
  // Sets train: whether the clip is a record train (clip number 0).
  static void ProcessSourceMediaClip(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job, const COvxGbSOAPParser& parser,
                                     const job::entities__SourceMediaClip* clip);
  static void ProcessSourceMediaFile(QUORVANE_DESTINATION* templ, QUORVANE_JOB& job, const COvxGbSOAPParser& parser,
                                     const job::entities__SourceMediaFile* file);
  static void ProcessSourceGraphicalSequence(QUORVANE_JOB& job, const job::entities__SourceGraphicalSequence* seq);
  static void ProcessSourceAudio(QUORVANE_JOB& job, const job::entities__SourceAudio* audio);
  static void ProcessSourceEDL(const job::entities__SourceEDL* edl, QUORVANE_JOB& job, const COvxGbSOAPParser& parser);

  // Clip metadata a media source carries; templ receives what partial
  // metadata says about the destinations.
  static void ProcessMetadataSource(QUORVANE_JOB& job, const job::entities__MetadataAbstract* metadata,
                                    QUORVANE_DESTINATION* templ);

  // Clip metadata for the destinations (common or one destination's): values
  // into dest, free-form parts merged into otherClipInfos. Nothing happens
  // without a text to extend.
  static void ProcessGenericMetadata(const job::entities__GenericMetadata* metadata, QUORVANE_DESTINATION& dest,
                                     std::string* otherClipInfos);

  // Checks a source's boundaries against its kind and stores them in the
  // job's ShortIn, ShortOut, ProtectIn and ProtectOut. clipByIdOnly: a server
  // clip named by UmID or VarID alone, without a clip number.
  static void ProcessBoundaries(const BoundariesElement& boundaries, QUORVANE_JOB& job, int sourceKind,
                                bool clipByIdOnly);
  static void ProcessBoundaries(const job::entities__Boundaries* boundaries, QUORVANE_JOB& job, int sourceKind,
                                bool clipByIdOnly);
  // Checks a grab's image position and stores it as the job's grab position.
  static void ProcessGrabImages(QUORVANE_JOB& job, const ImageElement* image);
  static void ProcessGrabImages(QUORVANE_JOB& job, const job::entities__Image* image);

  // Destinations of a transfer: one job destination per Dest, in order.
  // nle makes the processors of their referencings (null: referencing is
  // refused); `settings` the program's as the request is handled.
  static void ProcessTransferDestinations(const std::vector<job::entities__Dest*>& dests,
                                          const job::entities__DestMetadata* commonMetadata, QUORVANE_JOB& job,
                                          INLEProcessorFactory* nle = nullptr,
                                          const qvn::SettingsSnapshot& settings = {});
  // Referencing: the destination's NLE processor from its one Referencing;
  // policy is a vrktyp:FilenameCollisionPolicy code.
  static void ProcessReferencing(const job::ns2__Referencings* referencings, QUORVANE_JOB& job,
                                 QUORVANE_DESTINATION& dest, int policy, const std::string& selectiveTargets,
                                 INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings);
  static void ProcessReferencings(QUORVANE_DESTINATION& dest, const job::entities__DestReferencing& ref,
                                  QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings);
  // The one destination of a Reference request; none without Dests.
  static void ProcessReferenceDestinations(const std::vector<job::entities__Dest*>& dests,
                                           const job::entities__DestMetadata* commonMetadata, QUORVANE_JOB& job,
                                           INLEProcessorFactory* nle = nullptr,
                                          const qvn::SettingsSnapshot& settings = {});
  static void ProcessDestinationIds(const job::entities__Dest& dest, QUORVANE_DESTINATION& out, bool first);
  static void ProcessKeepPartial(const QUORVANE_JOB& job, QUORVANE_DESTINATION& out, const job::entities__Dest& dest);
  static void ProcessTransferDestinationClip(QUORVANE_DESTINATION& out, const job::entities__Dest* dest,
                                             QUORVANE_JOB& job);
  static void ProcessTransferDestinationFile(QUORVANE_DESTINATION& out, const job::entities__DestFile& dest,
                                             QUORVANE_JOB& job, INLEProcessorFactory* nle,
                                 const qvn::SettingsSnapshot& settings);
  static void ProcessDestAvidTM(const job::entities__Dest* dest, QUORVANE_DESTINATION& out);
  static void ProcessMetadataOutputFile(QUORVANE_DESTINATION& out, const job::entities__MetadataOutputFile* file);
  static void ProcessViewSelection(const job::entities__DestFile& dest, QUORVANE_DESTINATION& out);
  static void ProcessJobAutograb(const job::entities__AutoGrab* autograb, QUORVANE_JOB& job);
  static void ProcessDestinationAutograb(const job::entities__DestAutoGrab* autograb, QUORVANE_DESTINATION& out);

  // File formats: encoder profile, codec mapping, copy or wrapper profile.
  // A codec mapping fills selectiveTargets.
  static void ProcessTransferDestinationFileFormat(QUORVANE_DESTINATION& out, QUORVANE_JOB& job,
                                                   const job::entities__DestFile& dest, std::string& selectiveTargets,
                                                   const qvn::SettingsSnapshot& settings = {});
  static void ProcessTransferDestinationFileEncoderProfile(QUORVANE_DESTINATION& out,
                                                           const job::entities__FormatFile* format,
                                                           const qvn::SettingsSnapshot& settings);
  static void ProcessTransferDestinationFileCodecMapping(std::string& selectiveTargets,
                                                         const job::entities__FormatFile* format);
  static void ProcessTransferDestinationFileWrapperProfile(QUORVANE_DESTINATION& out,
                                                           const job::entities__FormatFile* format);
  // The source codec number of an original codec value; -1 outside 0..41.
  static int CodecMappingSourceCodecId(int originalCodec);

  // Destinations of a Grab: one per folder, from the template for a single
  // Media, from defaults for each of MultipleMedia.
  static void ProcessGrabDestinations(const job::qvn__GrabJob& grab, QUORVANE_JOB& job,
                                      const QUORVANE_DESTINATION& templ);
  static void AddGrabDestination(const std::string* fileName, QUORVANE_DESTINATION& dest, QUORVANE_JOB& job,
                                 const std::string& folder);

  // The plain records of the generated time position elements.
  static BoundariesElement ToBoundariesElement(const job::entities__Boundaries& boundaries);
  static ImageElement ToImageElement(const job::entities__Image& image);

 private:
  std::vector<std::string> m_prefixes;
};

}  // namespace jobsv2
