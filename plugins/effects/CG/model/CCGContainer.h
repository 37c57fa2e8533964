#pragma once

// One title object of the character generator: its object format, its text
// areas (records and layout engines) and the conversions between the binary
// object buffer and its XML form.

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "plugins/effects/CG/model/CGApi.h"
#include "platform/mfc/CString.h"
#include "plugins/effects/CG/model/CGRecords.h"
#include "plugins/effects/fxxml/MsXmlWrapper.h"

class CCharGen;
class KMDatas;

class CG_API CCGContainer {
 public:
  // Current UTC time as a Windows file time (100 ns since 1601).
  using FileTimeClock = std::function<int64_t()>;

  CCGContainer();
  virtual ~CCGContainer();
  CCGContainer(const CCGContainer&) = delete;
  CCGContainer& operator=(const CCGContainer&) = delete;

  // Replaces the object format and text-area records by those of the
  // buffer (null: a default object); with new identifiers the areas get
  // consecutive identifiers from the clock. 1, or -1 on failure (the
  // records built before it stay).
  int SetObjectData(const CGBUF* pBuf, int bNewIds);
  // The plain text, one line per text area joined by "\r\n".
  static int GetObjetDisplayText(const CGBUF* pBuf, CString& strText);

  // XML -> new[] buffer (its size, or -1); buffer -> new[] zero-terminated
  // XML (its length, or -1).
  static int From_XML(const unsigned char* pXml, int nLength, unsigned char** ppBuf);
  static int To_XML(const unsigned char* pBuf, int nLength, char** ppXml);

  // Play: the object's XML (or "@" and the path of a file holding it) drawn
  // at frameHeight x width into the text and background sets, and its
  // picture read; with the edit flag the area nEditedId is left out and the
  // others get a border. 1, or -1 (no key-mix set kept).
  int PreparePlay(int nHeight, int nWidth, int nSystem, int nResolution, const char* pszXml, int bLayout, int bEdit,
                  int64_t nEditedId);
  // Edit: a binary object buffer laid out; no key-mix set built. 1 or -1.
  int PrepareEdit(int nHeight, int nWidth, int nSystem, int nResolution, unsigned char* pBuf, int nSize);
  // Every text area (or its background box) into the output set: 1 when one
  // was drawn, 0 when none, -1 on failure.
  int BuildAllYUVs(int nWidth, int nHeight, int bBackground, const char* pszDump, KMDatas* pOut, int bEdit,
                   int64_t nEditedId);
  // Bottom-up B,G,R,A rows of nSrcWidth pixels resampled to nWidth columns
  // into top-down rows (two-tap filter in 1/256 weights).
  static void ResampleRows(const unsigned char* pSrc, int nSrcWidth, unsigned char* pDst, int nWidth, int nHeight);
  // A top-down B,G,R,A picture into the fields of the output set.
  static int Convert2YUV(unsigned char* pBits, int nWidth, int nHeight, int nSystem, int nAspectRatio, KMDatas* pOut,
                         const char* pszDump);
  // A key-mix file sized to width x height; null with the error text set.
  KMDatas* ReadKM(const char* pszPath, unsigned long nFourCC, int nWidth, int nHeight, CString& strError);
  // Fade-in and fade-out in milliseconds; bit 0 fade-in, bit 1 fade-out.
  int GetFades(double* pIn, double* pOut);
  void ReleaseKMDatas();
  int ReleasePlay();
  void RemoveCharGenAt(int nIndex);

  // The prepared sets (null when none).
  KMDatas* m_pKMDatas = nullptr;
  KMDatas* m_pKMDatasBack = nullptr;
  int m_bBackground = 0;
  KMDatas* m_pKMPictureDatas = nullptr;
  int m_bPicture = 0;

  void SetSystemResolutionVideoRatio(int nSystem, int nResolution, int nAspectRatio);
  void SetCharGenAt(int nIndex, CCharGen* pCharGen);
  void RemoveAllCharGens();
  void FreeTextAreas();
  void SelfDelete() { delete this; }
  void SetFileTimeClock(FileTimeClock clock) { m_Clock = std::move(clock); }

  const std::vector<CGTEXTAREA*>& TextAreas() const { return m_TextAreas; }
  const std::vector<CCharGen*>& CharGens() const { return m_CharGens; }
  const CGOBJECTFORMAT& ObjectFormat() const { return m_ObjectFormat; }

  // The character map: UTF-8 of the ANSI code page's bytes from 128.
  static int ToUTF8(const char* pszText, int bEscape, char** ppOut);
  static CString To_UTF8(const char* pszText);
  static CString HandleSpecialChars(const char* pszText);
  static int InitializeUTF8Map();
  static void FreeUTF8Map();

  static int ReadXML_CGOBJECTFORMAT(MSXMLWrapper::CXmlNodePtr pNode, CGOBJECTFORMAT* pRec);
  static int ReadXML_CGTEXTAREAFORMAT(MSXMLWrapper::CXmlNodePtr pNode, int nVersion, CGTEXTAREAFORMAT* pRec);
  static int ReadXML_CGTYPO(MSXMLWrapper::CXmlNodePtr pNode, int nVersion, CGTYPO* pRec);
  static int ReadXML_CGCHAR(MSXMLWrapper::CXmlNodePtr pNode, int nVersion, CGCHAR* pRec);

 private:
  // A layout engine per text area, laid out on the desktop when asked; the
  // failure's message, or null.
  const char* LoadCharGens(int bLayout);

  std::vector<CGTEXTAREA*> m_TextAreas;
  std::vector<CCharGen*> m_CharGens;
  CGOBJECTFORMAT m_ObjectFormat;
  int m_nVideoSystem = 3;
  int m_nVideoResolution = 2;
  int m_nAspectRatio = 2;
  int m_nWidth = 720;
  int m_nHeight = 576;
  FileTimeClock m_Clock;
  // The current object buffer (new[]), handed to SetObjectData.
  CGBUF m_PlayedBuf{};
};
