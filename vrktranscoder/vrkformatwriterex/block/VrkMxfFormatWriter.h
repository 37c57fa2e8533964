#pragma once

// The maker's block format in a local MXF file: the codec writers over it add
// the pictures; this class creates the file, fills the clip ids and names and
// finishes the file with its final information.

#include "mxfmeta/native/VrkMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/block/VrkDataHandler.h"


class CVrkMxfFormatWriter : public CVrkDataHandler {
 public:
  static constexpr int kMaxVideoChannels = 10;

  CVrkMxfFormatWriter(VrkMXFInfoEx* info, const VrkWriterSettings* settings, bool bavd);
  ~CVrkMxfFormatWriter() override;

  int Open(const std::string& path) override;
  void CloseWriter() override;
  bool InitVrkMetadata(const WriterInit& init) override;

  // Creates the file and writes the information: 0 or the writer's error.
  int SetInfo(VrkMXFInfoEx& info);
  bool IsOpenForBlocks() const { return m_writer.IsOpen(); }
  const std::string& TargetPath() const { return m_sPath; }
  int OutputBlockFormat() const;

 protected:
  int CommitInfo(VrkMXFInfoEx& info) { return SetInfo(info); }
  void SetStartPosition(std::uint32_t field) { m_writer.SetFirstField(field); }
  std::uint32_t AddPosition(std::uint32_t videoCount, const std::uint8_t* video, std::size_t videoBytes,
                            std::uint32_t audioCount, const std::uint8_t* audio, std::size_t audioBytes);
  bool HasOpenTarget() const { return m_writer.IsOpen(); }

  bool m_bBavd;
  BlockVideoInfo m_video[kMaxVideoChannels];
  std::uint8_t m_nAspectRatio = 0;
  std::int32_t m_nVideoChannels = 1;
  std::string m_sPath;
  VrkMXFWriter m_writer;
};
