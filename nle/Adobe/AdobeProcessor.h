#pragma once

// The Adobe target: the Final Cut Pro 7 processor's records, groups and
// timeline file, with an XMP packet of each clip's metadata instead of the
// per-clip xmeml. A clip written to a QuickTime or QuickTime reference
// movie (target formats 6 and 2) carries its packet inside the movie: the
// packet goes to a private packet file of the clip, named to the media
// writer in its set-up. Every other clip gets "<media>.xmp" beside its
// media when it is finished. Without path mappings, paths are written
// plain (forward slashes, no percent-encoding).

#include <memory>
#include <string>
#include <utility>

#include "nle/FCP/FcpProcessor.h"

class CVrkNLEAdobeGenerator : public CVrkNLEFCPGenerator {
 public:
  explicit CVrkNLEAdobeGenerator(bool plainPaths, nle_fcp::IdClock idClock = {})
      : CVrkNLEFCPGenerator(std::move(idClock)), m_plainPaths(plainPaths) {}
  std::string MakePathUrl(const std::string& path) override;

 private:
  bool m_plainPaths;
};

class NLE_EXPORT_API CVrkNLEAdobeProcessor : public CVrkNLEFCPProcessor {
 public:
  // The Final Cut Pro 7 configuration plus "generateXMP" (off only for
  // "false"); null throws NLEStatus 21000.
  explicit CVrkNLEAdobeProcessor(const MSXMLWrapper2::CXmlNode* root, nle_fcp::IdClock idClock = {});
  // Deletes the packet files this processor made.
  ~CVrkNLEAdobeProcessor() override;

  NleKind GetNLEType() const override { return NleKind::kAdobe; }
  // -3 without clip information or target format (negative); else the
  // record's index, -1 when the clip's packet file cannot be written.
  int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName, const std::string& mediaPath,
                            const std::string& metadataPath, qvn::media::WrapperType targetFormat) override;
  // No xmeml: the clip's packet is rebuilt and written (packet file or side
  // file). -3 without clip information, -5 for an unknown index, -1 when the
  // record cannot be refreshed or the packet not written. Index -1 keeps no
  // record: its side file is written (none without XMP) and the result is 0.
  int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& writerInfoXml, int32_t index,
                  const std::string& mediaPath, const std::string& metadataPath) override;
  // The Final Cut set-up, then for an embedded clip (index -1: the current
  // one) a "VrkBlockWriterCfg" naming its packet file in "XMPPacketFile".
  // -1 when the packet file cannot be written.
  int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml* setup, int32_t index) override;

  // File formats 2, 3, 4 and 11.
  bool IsFileFormatValid(int32_t fileFormat) const override;
  // Target formats 1, 2, 6 and 14; with picture data format 4 to 11 or 31.
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat) override;
  bool IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) override;
  // Without mappings: the path with forward slashes.
  void MapMediaPath(const std::string& windowsPath, std::string& mapped) const override;
  // Without mappings: the path with forward slashes, made ASCII-safe.
  void MakeLocalFileUrl(const std::string& root, const std::string& windowsPath, std::string& url) const;

  bool GeneratesXmp() const { return m_generateXmp; }

 protected:
  std::unique_ptr<IVrkNLEFCPGenerator> CreateGenerator() override;
  std::unique_ptr<IFormatWriterInfo> CreateWriterInfo(const VrkMXFInfoEx& clip,
                                                      const std::string& writerInfoXml) const override;

 private:
  static std::string SideFileOf(const VrkMXFInfoEx& clip, const std::string& fallback);

  bool m_generateXmp = true;
};
