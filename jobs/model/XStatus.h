#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "jobs/model/NLEStatus.h"
#include "mediavocab/codes/XStatusCodes.h"

// A status value: a code with the texts and flags of its table entry, and a
// detail message of "\r\n"-separated lines of at most 512 characters.
class XStatusInterface {
 public:
  virtual ~XStatusInterface() = default;
  virtual void SetCode(XStatusCode code) = 0;
  virtual XStatusCode GetCode() const = 0;
  virtual void AppendMessage(const std::string& text) = 0;
  virtual std::string GetMessage() const = 0;
  virtual bool IsOk() const = 0;
  virtual bool IsError() const = 0;
  virtual std::string GetBrief() const = 0;
  virtual void SetCodeFromServerError(int32_t serverError) = 0;
  virtual void SetCodeAndMessage(NLEStatus status) = 0;
  // Appends the text of the calling thread's errno, when it is not 0.
  virtual void AppendLastWin32Error() = 0;
  virtual std::string GetLong() const = 0;
  virtual std::string GetTips() const = 0;
  virtual bool IsRetryable() const = 0;
  virtual bool IsMediaRelated() const = 0;
  virtual bool IsMediaUsable() const = 0;
};

class XStatus : public XStatusInterface {
 public:
  static constexpr size_t kMaxMessage = 512;
  static constexpr const char* kUnknownBrief = "Unknown status";
  static constexpr const char* kUnknownLong =
      "The application triggered a Status code that's not part of the Status' list (Vrk_Status.xml)";

  // Texts and flags from the job status table.
  explicit XStatus(int32_t code = 0);
  XStatus(int32_t code, bool retryable, bool mediaRelated, bool mediaUsable, std::string brief, std::string longText,
          std::string tips);
  XStatus(const XStatus&) = default;
  XStatus& operator=(const XStatus&) = default;
  XStatus& operator=(const XStatusInterface& other);

  void SetCode(XStatusCode code) override;
  XStatusCode GetCode() const override { return m_code; }
  void AppendMessage(const std::string& text) override;
  std::string GetMessage() const override { return m_message; }
  bool IsOk() const override { return m_code == 0; }
  bool IsError() const override { return !IsOk(); }
  std::string GetBrief() const override { return m_texts->brief; }
  void SetCodeFromServerError(int32_t serverError) override;
  void SetCodeAndMessage(NLEStatus status) override;
  void AppendLastWin32Error() override;
  std::string GetLong() const override { return m_texts->longText; }
  std::string GetTips() const override { return m_texts->tips; }
  bool IsRetryable() const override { return m_retryable; }
  bool IsMediaRelated() const override { return m_mediaRelated; }
  bool IsMediaUsable() const override { return m_mediaUsable; }

  // The status code of an Ovx server error: 0x84000002..0x84000013 give
  // 10002..10019, everything else 10001.
  static int32_t CodeFromServerError(int32_t serverError);
  // "Error code %d [0x%08x]: <text>" of an errno value, at most 255 characters.
  static std::string FormatSystemError(int error);
  // The message with the text appended by the message rules.
  static void AppendTo(std::string& message, const std::string& text);

 private:
  // The texts of a status: never changed once made, so a status copies only
  // the pointer; a table entry's texts are shared by every status of its code.
  struct Texts {
    std::string brief;
    std::string longText;
    std::string tips;
  };
  static std::shared_ptr<const Texts> UnknownTexts(const std::string& tips);

  XStatusCode m_code = XStatus_OK;
  bool m_retryable = false;
  bool m_mediaRelated = false;
  bool m_mediaUsable = false;
  std::shared_ptr<const Texts> m_texts;  // never null
  std::string m_message;
};

// The job status table "Vrk_Status.xml": entries by code. The process-wide
// table is empty until the program's start-up loads it from the program's
// data folder (never from the current folder); it is only read after.
class XStatusMap {
 public:
  XStatusMap() = default;
  static XStatusMap& Instance();

  // Adds the entries of a table file (the first entry of a code wins); false
  // when the file cannot be opened or parsed.
  bool PopulateXStatusList(const std::string& path);
  bool PopulateXStatusText(const std::string& text, const std::string& name);
  bool IsLoaded() const { return m_loaded; }
  std::shared_ptr<const XStatus> Find(int32_t code) const;
  // The entry of a code, or null; valid while the table lives (entries are
  // never removed).
  const XStatus* Entry(int32_t code) const;
  size_t Size() const { return m_entries.size(); }

 private:
  bool Add(int32_t code, bool retryable, bool mediaRelated, bool mediaUsable, const std::string& brief,
           const std::string& longText, const std::string& tips);
  std::unordered_map<int32_t, std::shared_ptr<const XStatus>> m_entries;
  bool m_loaded = false;
};
