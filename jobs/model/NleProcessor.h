#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ftp/jobio/JobRecords.h"
#include "mediavocab/codec/MediaCodes.h"

class VrkMXFInfoEx;

namespace MSXMLWrapper2 {
class CXml;
class CXmlNode;
}  // namespace MSXMLWrapper2

namespace xmlpp {
class Element;
}

// The editing-system processor of a destination as the job model drives it:
// check-ins, removal, thumbnails. Implemented by the NLE export; failures
// may be thrown as NLEStatus.
class CVrkNLEProcessor : public qvn::jobio::INLEProcessor {
 public:
  static constexpr int32_t kNothingDone = -99;

  CVrkNLEProcessor() = default;
  CVrkNLEProcessor(const CVrkNLEProcessor&) = default;
  CVrkNLEProcessor& operator=(const CVrkNLEProcessor&) = default;
  ~CVrkNLEProcessor() override = default;

  // The clip's index (0 or more), kNothingDone, or another negative error.
  virtual int32_t AddClip(const VrkMXFInfoEx* clip, const std::string& fileName, int32_t index,
                          const std::string& mediaPath, const std::string& metadataPath) = 0;
  virtual int32_t AddUnfinishedClip(const VrkMXFInfoEx* clip, const std::string& fileName,
                                    const std::string& mediaPath, const std::string& metadataPath,
                                    qvn::media::WrapperType targetFormat) = 0;
  // -1 on failure.
  virtual int32_t AddThumbnailToExistingClip(const std::string& referenceId, const uint8_t* bytes,
                                             uint32_t length) = 0;
  // 0 or -2 count as success.
  virtual int32_t RemoveClip(int32_t index) = 0;
  virtual bool IsCheckInNeeded(int32_t index, int32_t position) = 0;
  virtual bool IsTargetFormatValid(qvn::media::WrapperType targetFormat) = 0;
  virtual bool IsTargetFormatValid(qvn::media::WrapperType targetFormat, qvn::media::OvxVideoCodec pictureFormat) = 0;
  virtual std::string GetReferenceId(int32_t index) = 0;
  // Avid only: the finished clip with its AAF composition; results as AddClip.
  virtual int32_t AddClipWithAaf(const VrkMXFInfoEx* clip, const std::string& path, int32_t index,
                                 const uint8_t* aaf, uint32_t length) {
    (void)clip, (void)path, (void)index, (void)aaf, (void)length;
    return kNothingDone;
  }
  // Markers on a clip already in the editing system; -2 where not supported.
  virtual int32_t AddLocatorsToExistingClip(const char* clip, const char* locators) {
    (void)clip, (void)locators;
    return -2;
  }
  virtual int32_t DeleteLocatorsFromExistingClip(const char* clip, const char* locators) {
    (void)clip, (void)locators;
    return -2;
  }

  // Adds what the processor's clip `index` (-1: not registered yet) needs
  // to the writer's configuration document; 0 when done, -2 where the
  // target has nothing to add.
  virtual int32_t AppendWriterInitializationXML(MSXMLWrapper2::CXml* document, int32_t index) {
    (void)document, (void)index;
    return -2;
  }
  // The same on the root element of a writer configuration being built;
  // false when nothing was added.
  bool AppendWriterInitialization(xmlpp::Element& root, int32_t index);

  // The EDL target path, its overwrite flag.
  std::string GetEDLTargetPath() const override { return m_szEDLTargetPath; }
  void SetEDLTargetPath(const std::string& path) override { m_szEDLTargetPath = path; }
  bool GetEDLFileNameOverwrite() const override { return m_bEDLFileNameOverwrite; }

  // Files written for the edit (the EDL document and its companions), kept
  // so that DeleteEDL removes exactly these.
  void NoteEDLFile(const std::string& path);
  const std::vector<std::string>& EDLFiles() const { return m_edlFiles; }
  // Deletes the file at the EDL target path and every noted file, each by
  // its literal name; false when one of them could not be deleted (a noted
  // file that does not exist is passed over).
  virtual bool DeleteEDL();

  // The encoder profile for sources of that codec (3->4, 7->8, 10->11,
  // 12->13), else the default target's (-1); "" when none.
  std::string GetSelectiveTargetProfile(qvn::media::OvxVideoCodec sourceCodec) const;

  // A path reduced to its lower-cased folder; "-nl" dropped from the end
  // of a network share name. Case is folded in Windows-form paths only.
  static std::string ConvertToLowerPath(const std::string& path);
  // 0 when both paths name the same folder.
  static int ComparePaths(const std::string& a, const std::string& b);
  // A Windows-form path on this machine (POSIX paths unchanged); empty for a
  // path that maps nowhere.
  static std::string LocalPath(const std::string& path);

  bool m_bThumbnailOption = false;
  // The three configuration texts that pair Tolvo renditions.
  std::string m_szSetting1, m_szSetting2, m_szSetting3;

 protected:
  // The "SelectiveTranscodeTarget" children of the node; -1 for a null node.
  int LoadSelectiveTranscodeTargets(const MSXMLWrapper2::CXmlNode* node);

  std::string m_szEDLTargetPath;
  bool m_bEDLFileNameOverwrite = false;
  std::map<int32_t, std::string> m_selectiveTargets;
  std::vector<std::string> m_edlFiles;
};
