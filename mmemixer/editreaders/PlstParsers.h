#pragma once

#include <istream>
#include <memory>
#include <string>

#include "mmemixer/editreaders/EditHandler.h"

// The version readers of the playlist text file. Each version's reader
// extends the previous one's keywords; the item layouts that differ between
// versions are chosen by the reader's version.
class CPlstBaseParser {
 public:
  CPlstBaseParser(IEditHandler* pHandler, int nVersion) : handler(pHandler), m_nVersion(nVersion) {}
  virtual ~CPlstBaseParser() = default;
  CPlstBaseParser(const CPlstBaseParser&) = delete;
  CPlstBaseParser& operator=(const CPlstBaseParser&) = delete;

  // Reads the items after the version's line until PLAYLIST_END, the end of
  // the stream or a field that cannot be read.
  virtual void Parse(std::istream& is) = 0;
  // 1 when the keyword was read, 0 when it is not one of this version's, -1 to
  // stop reading.
  virtual int ParseLine(std::istream& is, const std::string& sKeyword) = 0;

  int videoSystem = 3;
  int outputMask = 0;
  IEditHandler* handler;
  int lastAudioId = 0;
  int lastVideoId = 0;
  double lastAudioMixerTimeIn = 0.0;
  int lastAudioTrack = 0;

 protected:
  int ReadVideo(std::istream& is, const std::string& sKeyword);
  int ReadAudio(std::istream& is, const std::string& sKeyword);
  int ReadAudioEffect(std::istream& is, const std::string& sKeyword);
  int ReadBlank(std::istream& is, const std::string& sKeyword);
  int ReadVideoEffect(std::istream& is, const std::string& sKeyword);
  void ReadSystem(std::istream& is, const std::string& sKeyword);
  int ReadVideoFx(std::istream& is, const std::string& sKeyword);
  int ReadVideoTransitionFx(std::istream& is, const std::string& sKeyword);
  int ReadVideoClipFx(std::istream& is, const std::string& sKeyword);
  int ReadEvent(std::istream& is, const std::string& sKeyword);
  int ReadAudioClipFx(std::istream& is, const std::string& sKeyword);
  void ReadVideoRatio(std::istream& is, const std::string& sKeyword);
  int ReadAudioTrackFx(std::istream& is, const std::string& sKeyword);
  void ReadInitialTC(std::istream& is, const std::string& sKeyword);
  void ReadAudioType(std::istream& is, const std::string& sKeyword);
  void ReadAudioConversionID(std::istream& is, const std::string& sKeyword);
  void ReadVideoResolution(std::istream& is, const std::string& sKeyword);

  int Version() const { return m_nVersion; }
  // Set once an AUDIO or BLANK line was read; the last-audio values mean nothing before.
  bool m_bHaveAudio = false;

 private:
  int m_nVersion;
};

class CPlstParserType1 : public CPlstBaseParser {
 public:
  explicit CPlstParserType1(IEditHandler* pHandler, int nVersion = 1) : CPlstBaseParser(pHandler, nVersion) {}
  void Parse(std::istream& is) override;
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType2 : public CPlstParserType1 {
 public:
  explicit CPlstParserType2(IEditHandler* pHandler, int nVersion = 2) : CPlstParserType1(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

// From version 3 on BITMAP and BLANK are no longer known.
class CPlstParserType3 : public CPlstParserType2 {
 public:
  explicit CPlstParserType3(IEditHandler* pHandler, int nVersion = 3) : CPlstParserType2(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType4 : public CPlstParserType3 {
 public:
  explicit CPlstParserType4(IEditHandler* pHandler, int nVersion = 4) : CPlstParserType3(pHandler, nVersion) {}
};

class CPlstParserType5 : public CPlstParserType4 {
 public:
  explicit CPlstParserType5(IEditHandler* pHandler, int nVersion = 5) : CPlstParserType4(pHandler, nVersion) {}
};

class CPlstParserType6 : public CPlstParserType5 {
 public:
  explicit CPlstParserType6(IEditHandler* pHandler, int nVersion = 6) : CPlstParserType5(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType7 : public CPlstParserType6 {
 public:
  explicit CPlstParserType7(IEditHandler* pHandler, int nVersion = 7) : CPlstParserType6(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType8 : public CPlstParserType7 {
 public:
  explicit CPlstParserType8(IEditHandler* pHandler, int nVersion = 8) : CPlstParserType7(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType9 : public CPlstParserType8 {
 public:
  explicit CPlstParserType9(IEditHandler* pHandler, int nVersion = 9) : CPlstParserType8(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType10 : public CPlstParserType9 {
 public:
  explicit CPlstParserType10(IEditHandler* pHandler, int nVersion = 10) : CPlstParserType9(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType11 : public CPlstParserType10 {
 public:
  explicit CPlstParserType11(IEditHandler* pHandler, int nVersion = 11) : CPlstParserType10(pHandler, nVersion) {}
  int ParseLine(std::istream& is, const std::string& sKeyword) override;
};

class CPlstParserType12 : public CPlstParserType11 {
 public:
  explicit CPlstParserType12(IEditHandler* pHandler, int nVersion = 12) : CPlstParserType11(pHandler, nVersion) {}
};

class CPlstParserType13 : public CPlstParserType12 {
 public:
  explicit CPlstParserType13(IEditHandler* pHandler) : CPlstParserType12(pHandler, 13) {}
};

// The reader of a version 1 to 13; null for any other.
std::unique_ptr<CPlstBaseParser> CreatePlstParser(int nVersion, IEditHandler* pHandler);
