#pragma once

// What a format writer produced for one clip destination, as the NLE
// processors read it: file counts and names, UMIDs, picture and audio
// layout, written samples, preroll and the clip's user comments. Built from
// the writer's "FormatWriterInfo" XML record (or, elsewhere, by analysing
// the media itself).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "writers/avid/common/UserComments.h"

// Each value has a form with a default for an absent value and a strict form
// that throws: std::runtime_error "FormatWriterInfo missing element <name>"
// for an absent property, std::out_of_range for an index past a sequence.
// The named accessors all go through GetIntProperty / GetStringProperty.
class IFormatWriterInfo {
 public:
  virtual ~IFormatWriterInfo() = default;

  virtual int GetVideoFiles(int def) const { return GetIntProperty("VideoFiles", def); }
  virtual int GetVideoFiles() const { return GetIntProperty("VideoFiles"); }
  virtual int GetAudioFiles(int def) const { return GetIntProperty("AudioFiles", def); }
  virtual int GetAudioFiles() const { return GetIntProperty("AudioFiles"); }
  virtual int GetAudioTracks(int def) const { return GetIntProperty("AudioTracks", def); }
  virtual int GetAudioTracks() const { return GetIntProperty("AudioTracks"); }
  virtual int GetVideoWidth(int def) const { return GetIntProperty("VideoWidth", def); }
  virtual int GetVideoWidth() const { return GetIntProperty("VideoWidth"); }
  virtual int GetVideoHeight(int def) const { return GetIntProperty("VideoHeight", def); }
  virtual int GetVideoHeight() const { return GetIntProperty("VideoHeight"); }
  virtual int GetAudioCodec(int def) const { return GetIntProperty("AudioCodec", def); }
  virtual int GetAudioCodec() const { return GetIntProperty("AudioCodec"); }
  virtual int GetAudioBitsPerSample(int def) const { return GetIntProperty("AudioBitsPerSample", def); }
  virtual int GetAudioBitsPerSample() const { return GetIntProperty("AudioBitsPerSample"); }
  virtual bool IsStereo(bool def) const { return GetIntProperty("IsStereo", def ? 1 : 0) != 0; }
  virtual bool IsStereo() const { return GetIntProperty("IsStereo") != 0; }
  virtual int GetWrittenVideoSamples(int def) const { return GetIntProperty("WrittenVideoSamples", def); }
  virtual int GetWrittenVideoSamples() const { return GetIntProperty("WrittenVideoSamples"); }
  virtual std::string GetTapeName(const std::string& def) const { return GetStringProperty("TapeName", def); }
  virtual std::string GetTapeName() const { return GetStringProperty("TapeName"); }
  virtual std::string GetOPAtomTapeUMID(const std::string& def) const {
    return GetStringProperty("OPAtomTapeUMID", def);
  }
  virtual std::string GetOPAtomTapeUMID() const { return GetStringProperty("OPAtomTapeUMID"); }
  virtual std::string GetOPAtomMaterialUMID(const std::string& def) const {
    return GetStringProperty("OPAtomMaterialUMID", def);
  }
  virtual std::string GetOPAtomMaterialUMID() const { return GetStringProperty("OPAtomMaterialUMID"); }
  virtual std::string GetVideoFileName(const std::string& def) const { return GetStringProperty("VideoFileName", def); }
  virtual std::string GetVideoFileName() const { return GetStringProperty("VideoFileName"); }
  virtual UserComments GetUserComments() const = 0;
  virtual std::string GetOPAtomAudioUMID(unsigned index, const std::string& def) const = 0;
  virtual std::string GetOPAtomAudioUMID(unsigned index) const = 0;
  virtual std::string GetOPAtomVideoUMID(unsigned index, const std::string& def) const = 0;
  virtual std::string GetOPAtomVideoUMID(unsigned index) const = 0;
  virtual std::string GetOPAtomVideoFileName(unsigned index, const std::string& def) const = 0;
  virtual std::string GetOPAtomVideoFileName(unsigned index) const = 0;
  virtual std::string GetOPAtomAudioFileName(unsigned index, const std::string& def) const = 0;
  virtual std::string GetOPAtomAudioFileName(unsigned index) const = 0;
  virtual int64_t GetOPAtomVideoOffsetToFrameIndexes(unsigned index, int64_t def) const = 0;
  virtual int64_t GetOPAtomVideoOffsetToFrameIndexes(unsigned index) const = 0;
  virtual int GetPrerollFields(int def) const { return GetIntProperty("PrerollFields", def); }
  virtual int GetPrerollFields() const { return GetIntProperty("PrerollFields"); }
  virtual std::string GetStringProperty(const std::string& name, const std::string& def) const = 0;
  virtual std::string GetStringProperty(const std::string& name) const = 0;
  virtual int GetIntProperty(const std::string& name, int def) const = 0;
  virtual int GetIntProperty(const std::string& name) const = 0;
};

// Holds the values; a property never set is absent.
class FormatWriterInfoContainer : public IFormatWriterInfo {
 public:
  UserComments GetUserComments() const override { return m_userComments; }
  std::string GetOPAtomAudioUMID(unsigned index, const std::string& def) const override;
  std::string GetOPAtomAudioUMID(unsigned index) const override;
  std::string GetOPAtomVideoUMID(unsigned index, const std::string& def) const override;
  std::string GetOPAtomVideoUMID(unsigned index) const override;
  std::string GetOPAtomVideoFileName(unsigned index, const std::string& def) const override;
  std::string GetOPAtomVideoFileName(unsigned index) const override;
  std::string GetOPAtomAudioFileName(unsigned index, const std::string& def) const override;
  std::string GetOPAtomAudioFileName(unsigned index) const override;
  int64_t GetOPAtomVideoOffsetToFrameIndexes(unsigned index, int64_t def) const override;
  int64_t GetOPAtomVideoOffsetToFrameIndexes(unsigned index) const override;
  std::string GetStringProperty(const std::string& name, const std::string& def) const override;
  std::string GetStringProperty(const std::string& name) const override;
  int GetIntProperty(const std::string& name, int def) const override;
  int GetIntProperty(const std::string& name) const override;

 protected:
  std::unordered_map<std::string, std::string> m_stringProperties;
  std::unordered_map<std::string, int32_t> m_intProperties;
  UserComments m_userComments;
  std::vector<std::string> m_videoUmids;
  std::vector<std::string> m_audioUmids;
  std::vector<std::string> m_videoFileNames;
  std::vector<int64_t> m_videoOffsetsToFrameIndexes;
  std::vector<std::string> m_audioFileNames;
};

// Read from the writer's XML record.
class XmlFormatWriterInfo : public FormatWriterInfoContainer {
 public:
  // An empty text does nothing. Throws std::runtime_error for text that does
  // not parse ("FormatWriterInfo :: Can't parse xml") or an integer element
  // that is not a plain 32-bit decimal number; what was read before stays.
  virtual void Analyse(const std::string& xml);
};

// The record as the Final Cut Pro export reads it: no preroll.
class FcpXmlFormatWriterInfo : public XmlFormatWriterInfo {
 public:
  void Analyse(const std::string& xml) override;
};

// Built by analysing a media file (kinds elsewhere).
class FileFormatWriterInfo : public FormatWriterInfoContainer {
 public:
  virtual void Analyse(const std::string& mediaPath, const std::string& clipMetadataXml) = 0;
};
