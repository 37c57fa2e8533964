#pragma once

// The source of an edit element whose kind of video no plug-in reads (server
// clips of SD MPEG-2 intra, Windows Media, P2 proxies): black pictures for
// as long as the element asks, so that its sound and the edit's timing stay.
// The picture format comes from the option text, as for the colour source.

#include <string>

#include "plugins/sources/vsrc_color/VideoColorInserter.h"

class CNoVideoSource : public CVideoColorInserter {
 public:
  explicit CNoVideoSource(std::string creationText) : CVideoColorInserter(std::move(creationText)) {}
  // Always true; the media is named in the log and not read.
  bool Open(const char* path, const char* options) override;
};
