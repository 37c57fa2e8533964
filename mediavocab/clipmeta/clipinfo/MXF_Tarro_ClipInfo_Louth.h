#pragma once

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "platform/mfc/CString.h"

#include <cstddef>
#include <cstdint>
#include <string>

class TcDate;

// Reads a day-month-year-time text ("04 MAR 2012 14:05:00:12 PAL"): 1 when
// it is one and the date was set, else 0.
int ParseVrkDateText(const std::string& sText, TcDate* pDate);

// One clip of an archive file in the server's own terms: ids, names and
// keywords, in, out and reference points, timecode offset and system, and the
// timecode dates the server stamped on it. Owned by CMXF_Tarro_ClipInfo,
// which links the records through m_pNext.
//
// UTF-16 buffers hold little-endian code units; a text ends at the first zero
// unit or at the end of the buffer. A text held only there reads "<UNICODE>"
// in its ANSI member.
class CMXF_Tarro_ClipInfo_Louth : public CMXF_Tarro_XmlMetaData {
 public:
  enum eFields {
    eOvx_UmID = 1000,
    eOvx_Name,
    eOvx_UserNb,
    eOvx_NumClip,
    eOvx_Camera,
    eOvx_Camera_Pref,
    eOvx_Camera_Label,
    eOvx_Rating,
    eOvx_TC_System,
    eOvx_TC_System_str,
    eOvx_Offset_TC,  // 1010
    eOvx_Short_IN,
    eOvx_Short_REF,
    eOvx_Short_OUT,
    eOvx_Short_IN_TC_str,
    eOvx_Short_REF_TC_str,
    eOvx_Short_OUT_TC_str,
    eOvx_ClipName,
    eOvx_Keyword_1,
    eOvx_Keyword_2,
    eOvx_Keyword_3,  // 1020
    eOvx_Keyword_4,
    eOvx_Keyword_5,
    eOvx_ClipIdSrc,
    eOvx_FillAndKey_Type,
    eOvx_FillAndKey,
    eOvx_Clip_Duration,
    eOvx_Clip_Duration_str,
    eOvx_Short_IN_TC_version,
    eOvx_Short_IN_Primary_TC,
    eOvx_Short_IN_LTC,  // 1030
    eOvx_Short_IN_LTC_str_VRK,
    eOvx_Short_IN_UserTC,
    eOvx_Short_IN_UserTC_str_VRK,
    eOvx_Short_IN_UserTC_Type,
    eOvx_Short_IN_UserTC_Type_str,
    eOvx_Short_IN_Primary_TC_Original,
    eOvx_Short_IN_LTC_Original,
    eOvx_Short_IN_LTC_Original_str_VRK,
    eOvx_Short_IN_UserTC_Original,
    eOvx_Short_IN_UserTC_Original_str_VRK,  // 1040
    eOvx_Short_IN_UserTC_Type_Original,
    eOvx_Short_IN_UserTC_Type_Original_str,
    eOvx_VarID,
    eOvx_SerialNumber,
    eOvx_Clip_Material_ID,
    eOvx_Limit_IN,
    eOvx_Limit_OUT,
    eEnd  // 1048
  };

  static constexpr int kNameUnits = 12;
  static constexpr int kKeywordUnits = 6;
  static constexpr int kVarIdBytes = 32;
  static constexpr uint16_t kNoTcVersion = 0xFFFF;

  // One of the record's UTF-16 texts (little-endian units, as stored) into a
  // buffer of nUnits units and a terminator; units after the first 0 are 0.
  static void UnitsFromBytes(const uint8_t* pBytes, size_t nUnits, char16_t* pOut) {
    size_t i = 0;
    for (; i < nUnits; ++i) {
      pOut[i] = static_cast<char16_t>(pBytes[2 * i] | (pBytes[2 * i + 1] << 8));
      if (pOut[i] == 0) break;
    }
    for (; i <= nUnits; ++i) pOut[i] = 0;
  }
  // The mark bytes that follow a timecode text (ANSI code page).
  static constexpr char kDropFrameMark = static_cast<char>(0xA4);
  static constexpr char kNonDropMark = static_cast<char>(0x95);

  CMXF_Tarro_ClipInfo_Louth();

  using CMXF_Tarro_XmlMetaData::AddExtraInformation;
  xmlpp::Element* WriteXmlNode(bool bWithExtraInformation, bool bWriteEmptyFields) override;
  void WriteXmlString(std::string& sOut, bool bFormatted, bool bWithExtraInformation) override;
  void AddExtraInformation(const xmlpp::Element* pElement) override;
  void AddExtraInformation(const xmlpp::NodeList& nodes) override;
  // Throws eFieldsOutOfRangeException / eFieldsBadFieldRequestException for
  // numbers outside 1000..1047 (the output is then empty).
  void GetStrValueField(int nField, std::string& sOut, bool bUtf8) const override;
  virtual ~CMXF_Tarro_ClipInfo_Louth();

  static std::string GetXmlTagName(int nField);

  // The "Clip" element of the clip-metadata XML; with the flag, every other
  // child is kept as extra information.
  virtual void LoadXml(xmlpp::Element* pClip, bool bKeepExtraInformation);
  // Throws the parser's xmlpp::Exception for text that is not well-formed.
  virtual void LoadXml(const std::string& sXml, bool bKeepExtraInformation);
  // The server's clip table (root "TVCLIPTABLE" or "DADEVIVAVOD");
  // BadOvxXmlException for another root, the parser's xmlpp::Exception for malformed text.
  // The four dates may carry a "0x" prefix. Values the record does not model
  // go to m_ServerTable.
  virtual void LoadLouthXml(xmlpp::Document* pDocument);
  virtual void LoadLouthXml(std::string sXml);
  virtual void LoadLouthXml(const char* pszXml);
  virtual void LoadLouthXml(CString sXml);
  // Node serial number encoded in an 8-character material id; false (and
  // nothing changed) when the id is not one.
  static bool SerialNumberFromMaterialId(const std::string& sId, uint32_t& nSerial);

  // Marks every field that the clip XML can set as "not found".
  void SetNotFoundValues();

  // nSystem -1: m_nTcSystem.
  CString FormatFieldsAsTc(int nFields, bool bMark, bool bLetters, int nSystem = -1) const;
  CString FormatDurationAsTc(int nFields, bool bMark) const;
  // The same texts for a given video system.
  static CString FieldsAsTcText(int nFields, int nSystem, bool bMark, bool bLetters);
  static CString DurationAsTcText(int nFields, int nSystem, bool bMark);
  // pDate null: m_abUserTc when m_nPrimaryTc is set, else m_abLtc; nVersion
  // -1: m_nTcVersion.
  CString FormatDateAsTc(const uint8_t* pDate, int nVersion, bool bMark, bool bLetters) const;
  CString FormatDateAsHex(const uint8_t* pDate) const;
  CString FormatDateAsText(const uint8_t* pDate, int nVersion) const;
  CString FormatDateAsDay(const uint8_t* pDate, int nVersion) const;
  // The packed date moved by nFields into pDest: the Encode8 result, 0xFFFF
  // without dates, or the failing Decode8 result (pDest then unchanged).
  int ShiftTcDate(int64_t nFields, const uint8_t* pSource, uint8_t* pDest) const;

  CString m_szMaterialId;
  CString m_szUmId;
  CString m_szClipName;
  uint16_t m_nNumClip = 0xFFFF;
  char m_cCamera = 0;
  uint32_t m_nCameraPref = 0;
  uint8_t m_nUserNb = 0;
  uint32_t m_nSerialNumber = 0;
  CString m_szServerName;
  uint32_t m_nLimitIn = 0;
  uint32_t m_nLimitOut = 0;
  int32_t m_nFileFieldIn = 0;
  uint32_t m_nShortIn = 0;
  uint32_t m_nShortRef = 0;
  uint32_t m_nShortOut = 0;
  int32_t m_nFileFieldOut = 0;
  int32_t m_nOffsetTc = 0;
  int32_t m_nTcSystem = 0;
  CString m_szKeyword[5];
  uint32_t m_bClipNameUnicode = 0;
  uint8_t m_wszClipName[2 * kNameUnits + 1] = {};
  uint32_t m_bKeywordUnicode[5] = {};
  uint8_t m_wszKeyword[5][2 * kKeywordUnits + 1] = {};
  uint32_t m_bCameraLabelUnicode = 0;
  uint8_t m_wszCameraLabel[2 * kNameUnits + 1] = {};
  uint16_t m_nStatus = 0;
  uint16_t m_nRating = 0;
  uint16_t m_nStatusTarro = 0;
  uint32_t m_nSession = 0;
  uint32_t m_nUnicodeFlags = 0;
  uint32_t m_nFillAndKeyType = 0;
  CString m_szFillAndKey;
  CString m_szClipIdSrc;
  CString m_szCameraLabel;
  uint8_t m_abUserBits[8] = {};
  CString m_szVarId;
  uint32_t m_bVarIdUnicode = 0;
  uint8_t m_abVarId[kVarIdBytes + 1] = {};
  uint32_t m_nVarIdCurSize = kVarIdBytes;
  uint16_t m_nTcVersion = kNoTcVersion;
  uint8_t m_abLtc[8] = {};
  uint8_t m_abUserTc[8] = {};
  uint8_t m_nPrimaryTc = 0;
  uint8_t m_nUserTcType = 0;
  uint8_t m_abLtcOriginal[8] = {};
  uint8_t m_abUserTcOriginal[8] = {};
  uint8_t m_nPrimaryTcOriginal = 0;
  uint8_t m_nUserTcTypeOriginal = 0;
  CString m_szAssetGuid;
  CMXF_Tarro_ClipInfo_Louth* m_pNext = nullptr;
  uint32_t m_nIndex = 0;
  CString m_szExtraXml;

  // The clip table's values that the record does not model, for the readers
  // of clips on the server; loads only change those they find.
  struct ServerTableValues {
    uint32_t nVideoFormat = 0;   // VIDEOFORMAT as stored
    uint32_t nIn = 0;            // IN
    uint32_t nOut = 0;           // OUT
    uint32_t nAudioMode = 0;     // AUDIOMODE
    uint32_t nCompression = 0;   // VIDEOCOMPRESSIONTYPE
    uint32_t nAspectRatio = 0;   // ASPECTRATIO
    uint32_t nSeq = 0xFFFF;      // SEQ
  };
  ServerTableValues m_ServerTable;

 private:
  // The value of a field with a UTF-16 copy: the copy in UTF-8 when flagged
  // and UTF-8 is asked for (bFromUtf16 set), else the ANSI text.
  std::string UnicodeRuleValue(uint32_t bFlag, const uint8_t* pUnits, size_t nMaxUnits, const CString& sAnsi,
                               bool bUtf8, bool& bFromUtf16) const;
  void ShiftedDate(const uint8_t* pSource, uint8_t* pOut) const;
  void WriteAssetGuid(xmlpp::Element* pClip) const;
  void ReadOtherClipInfos(const xmlpp::Node* pNode);
  void ReadClipInfos(xmlpp::Element* pInfos, xmlpp::Element* pClip);
  // Latin-1 text, or "<UNICODE>" with the UTF-16 copy in the buffer.
  static void Latin1Rule(const std::string& sUtf8, uint32_t& bFlag, CString& sText, uint8_t* pBuffer,
                         size_t nCapacity);
  // A hexadecimal date shifted back to m_nFileFieldIn.
  void LoadHexDate(const xmlpp::Element* pElement, uint8_t* pDate);
  void LoadTextDate(xmlpp::Element* pInfos, const xmlpp::Element* pElement, const char* pszHexTag, uint8_t* pDate);
};
