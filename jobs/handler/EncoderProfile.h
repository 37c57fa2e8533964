#pragma once

#include <cstdint>
#include <string>

#include "mediavocab/settings/SettingsSnapshot.h"
#include "jobs/model/EncoderProfileSummary.h"
#include "mediavocab/codec/MediaRegistry.h"

namespace MSXMLWrapper2 {
class CXml;
}

enum EncoderProfileResult : int {
  kEncoderProfileRead = 1,
  kEncoderProfileNotXml = 2,
  kEncoderProfileUnusable = 3,
};

// The "MXF Templates" folder of a program without an application folder;
// the program's own comes with its settings snapshot.
inline const std::string kDefaultMxfTemplatesPath = qvn::SettingsSnapshot{}.mxfTemplatesPath;

// Loads the profile from the file, or from the text when there is no path or
// the file does not load, and reads it. The given text is not changed.
int ReadEncoderProfile(const std::string& path, const std::string& xml, EncoderProfileSummary& summary,
                       const std::string& templatesFolder = kDefaultMxfTemplatesPath);
// Reads a loaded profile; adds `templatesFolder` as "MXFSamplesPath" when
// the profile has none.
int ParseEncoderProfile(MSXMLWrapper2::CXml& doc, EncoderProfileSummary& summary,
                        const std::string& templatesFolder = kDefaultMxfTemplatesPath);

// Plug-in names compare by their base name without extension or "lib"
// prefix, case-blind: "enc_dv.dll" names the same plug-in as "libenc_dv.so".
bool SamePlugin(const std::string& a, const std::string& b);
// The registry row of the encoder plug-in DLL names (by SamePlugin); null for none.
const qvn::media::EncoderRow* EncoderRowOf(const std::string& dll);

struct QUORVANE_DESTINATION;

// Reads the destination's encoder profile into its summary unless it holds
// one, and gives the destination the file kind the profile names (an Ovx
// server clip always takes format 5). 1 when the summary is there, else the
// reader's code. `templatesFolder`: the program's "MXF Templates" folder.
int LoadDestinationProfileSummary(QUORVANE_DESTINATION& destination, const std::string& templatesFolder);
