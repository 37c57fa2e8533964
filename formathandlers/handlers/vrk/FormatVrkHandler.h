#pragma once

// Source handler of the maker's block files: a 2 MB header with the clip
// metadata, fixed-size blocks each described by its descriptor, and a footer
// with the block index once recording is over. Follows files still being
// written, keeping a margin behind the writer.

#include "formathandlers/handlers/FormatHandler.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Bavd;
class CMXF_Tarro_ClipInfo;
class CMXF_Tarro_FileReader;

class CFormatVrkHandler : public CFormatHandler {
 public:
  static constexpr std::uint64_t kHeaderArea = 0x200000;
  static constexpr std::uint32_t kTrailer = 2048;
  static constexpr std::uint32_t kMarginBlocks = 10;
  static constexpr int kGrowthTries = 60;
  static constexpr std::uint32_t kGrowthPauseMs = 500;
  static constexpr std::uint32_t kMaxBlockFields = 200;

  // Codes of the reads.
  static constexpr int kNoBlockYet = 100;
  static constexpr int kStrangeBlock = 101;

  using Sleep = std::function<void(std::uint32_t ms)>;
  using WriterProbe = std::function<bool(const std::string& path)>;

  CFormatVrkHandler(qvn::media::MediaFile nFileType, int nOpenMode);
  ~CFormatVrkHandler() override;

  int OpenSrc(CVrkFileReader* pReader) override;
  int OpenSrc(const char* pszPath) override;
  void CloseSrc() override;
  QVN_CFORMATHANDLER_OVERRIDES
  uint8_t* GetNextVideoFrame(int* pSize) override;
  bool IsSrcClosed() override { return m_bClosed; }

  // Waits of the growth check (null: sleep) and the write probe (null: the
  // platform's).
  void SetSleep(Sleep sleep) { m_sleep = std::move(sleep); }
  void SetWriterProbe(WriterProbe probe) { m_probe = std::move(probe); }

  bool IsGrowing() const { return m_bGrowing; }
  std::uint64_t GetUsableEnd() const { return m_qwUsableEnd; }
  std::uint32_t GetBlockSize() const { return m_dwBlockSize; }
  int GetAudioFieldsPerFrame() const { return static_cast<int>(m_nAudioFieldsPerFrame); }
  // The clip's video data type; a file naming none gets the descriptor's.
  qvn::media::ClipCodec GetClipDataType() const;

 private:
  int ReadNextBlock();
  bool CheckGrowingFileInfo();
  bool FooterAppeared(std::uint64_t& footerPos);
  void UpdateUsableEnd(std::uint64_t qwFileSize);
  bool FileSize(std::uint64_t& size) const;
  std::uint32_t ElementsPerFrame() const;
  std::uint32_t BlockFirstField() const;
  std::uint32_t BlockEndField() const { return BlockFirstField() + m_nFieldsInBlock; }
  int SeekAndRead(std::uint64_t qwPos);
  // Element i of the block: its bytes and size, checked against the block.
  bool ElementSpan(std::uint32_t i, const std::uint8_t** ppData, std::uint32_t* pSize) const;
  const std::uint8_t* AudioField(std::uint32_t k) const;
  void Release();

  std::string m_sPath;
  std::unique_ptr<CMXF_Tarro_FileReader> m_pReader;
  std::unique_ptr<CMXF_Tarro_ClipInfo> m_pClip;
  std::unique_ptr<Bavd> m_pBavd;
  bool m_bClosed = false;
  std::uint64_t m_qwUsableEnd = 0;
  bool m_bGrowing = false;
  bool m_bAllElements;
  bool m_bKeepPrivate;
  std::unique_ptr<std::uint8_t[]> m_block;
  std::uint32_t m_dwBlockSize = 0;
  std::uint32_t m_dwBavdOffset = 0;
  std::uint32_t m_dwBavdSize = 0;
  bool m_bPlaceKnown = false;
  std::uint32_t m_nVideoIndex = 0;
  std::uint32_t m_nVideoInBlock = 0;
  std::uint32_t m_nAudioFieldsPerFrame = 1;
  std::uint32_t m_nAudioIndex = 0;
  std::uint32_t m_nFieldsInBlock = 0;
  std::vector<std::uint8_t> m_videoGather;
  std::uint32_t m_nFixedFrameSize = 0;
  std::uint32_t m_nAudioChannels = 0;
  std::uint32_t m_nAudioBytesPerField = 0;
  std::vector<std::uint8_t> m_audioGather;
  std::uint32_t m_nViews = 1;
  std::uint32_t m_nFieldsPerPicture = 1;
  std::uint64_t m_qwBlockPos = 0;  // file position of the block in the buffer
  Sleep m_sleep;
  WriterProbe m_probe;
};
