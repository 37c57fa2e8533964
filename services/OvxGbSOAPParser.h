#pragma once

#include "services/RequestTimecode.h"

struct QUORVANE_JOB;

namespace jobsv2 {

// Fills a job from the parts of a job request. Every refusal is a
// ParsingError raised at the first violation.
class COvxGbSOAPParser {
 public:
  // The kinds of media source the boundary rules tell apart.
  enum SourceKind { kSourceServerClip = 1, kSourceFile = 2, kSourceTrain = 3 };

  // Checks a source's boundaries against its kind and stores them in the
  // job's ShortIn, ShortOut, ProtectIn and ProtectOut. clipByIdOnly: a server
  // clip named by UmID or VarID alone, without a clip number.
  static void ProcessBoundaries(const BoundariesElement& boundaries, QUORVANE_JOB& job, int sourceKind,
                                bool clipByIdOnly);
  // Checks a grab's image position and stores it as the job's grab position.
  static void ProcessGrabImages(QUORVANE_JOB& job, const ImageElement* image);
};

}  // namespace jobsv2
