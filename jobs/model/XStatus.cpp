#include "jobs/model/XStatus.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "mediavocab/codes/StatusTable.h"
#include "mediavocab/vrkcommon/VrkCommon.h"
#include "toolbox/text/Secrets.h"

XStatus::XStatus(int32_t code) { SetCode(static_cast<XStatusCode>(code)); }

XStatus::XStatus(int32_t code, bool retryable, bool mediaRelated, bool mediaUsable, std::string brief,
                 std::string longText, std::string tips)
    : m_code(static_cast<XStatusCode>(code)),
      m_retryable(retryable),
      m_mediaRelated(mediaRelated),
      m_mediaUsable(mediaUsable),
      m_texts(std::make_shared<const Texts>(Texts{std::move(brief), std::move(longText), std::move(tips)})) {}

XStatus& XStatus::operator=(const XStatusInterface& other) {
  if (&other == this) return *this;
  if (const auto* status = dynamic_cast<const XStatus*>(&other)) return *this = *status;
  m_code = other.GetCode();
  m_texts = std::make_shared<const Texts>(Texts{other.GetBrief(), other.GetLong(), other.GetTips()});
  m_message = other.GetMessage();
  m_retryable = other.IsRetryable();
  m_mediaUsable = other.IsMediaUsable();
  m_mediaRelated = other.IsMediaRelated();
  return *this;
}

std::shared_ptr<const XStatus::Texts> XStatus::UnknownTexts(const std::string& tips) {
  static const auto* const plain = new std::shared_ptr<const Texts>(
      std::make_shared<const Texts>(Texts{kUnknownBrief, kUnknownLong, {}}));  // kept until the process ends
  if (tips.empty()) return *plain;
  return std::make_shared<const Texts>(Texts{kUnknownBrief, kUnknownLong, tips});
}

void XStatus::SetCode(XStatusCode code) {
  m_code = code;
  if (const XStatus* entry = XStatusMap::Instance().Entry(code)) {
    m_texts = entry->m_texts;
    m_retryable = entry->m_retryable;
    m_mediaRelated = entry->m_mediaRelated;
    m_mediaUsable = entry->m_mediaUsable;
  } else {
    // The tips and flags of the code before stay.
    m_texts = UnknownTexts(m_texts != nullptr ? m_texts->tips : std::string());
  }
}

void XStatus::AppendTo(std::string& message, const std::string& text) {
  if (message.size() > kMaxMessage - 1) return;
  if (!message.empty()) message += "\r\n";
  // Messages are shown and reported: FTP passwords in them are masked.
  message += VrkTbx::MaskSecrets(text);
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
}

void XStatus::AppendMessage(const std::string& text) { AppendTo(m_message, text); }

int32_t XStatus::CodeFromServerError(int32_t serverError) {
  const uint32_t e = static_cast<uint32_t>(serverError);
  if (e >= 0x84000002u && e <= 0x84000013u) return static_cast<int32_t>(10000 + (e & 0xFFFFu));
  return XStatus_OvxServerError;
}

void XStatus::SetCodeFromServerError(int32_t serverError) {
  SetCode(static_cast<XStatusCode>(CodeFromServerError(serverError)));
}

void XStatus::SetCodeAndMessage(NLEStatus status) {
  SetCode(static_cast<XStatusCode>(status.GetStatusCode()));
  if (!status.GetExtraInfo().empty()) m_message = VrkTbx::MaskSecrets(status.GetExtraInfo()).substr(0, kMaxMessage);
}

std::string XStatus::FormatSystemError(int error) {
  char text[256];
  std::snprintf(text, sizeof text, "Error code %d [0x%08x]: %s", error, static_cast<unsigned>(error),
                std::strerror(error));
  return text;
}

void XStatus::AppendLastWin32Error() {
  const int error = errno;
  if (error == 0) return;
  AppendMessage(FormatSystemError(error));
}

XStatusMap& XStatusMap::Instance() {
  // Empty until the program loads its table from its data folder: a table in
  // whatever folder the program was started from is never read.
  static auto* map = new XStatusMap();  // kept until the process ends
  return *map;
}

bool XStatusMap::Add(int32_t code, bool retryable, bool mediaRelated, bool mediaUsable, const std::string& brief,
                     const std::string& longText, const std::string& tips) {
  return m_entries
      .emplace(code, std::make_shared<const XStatus>(code, retryable, mediaRelated, mediaUsable, brief, longText, tips))
      .second;
}

bool XStatusMap::PopulateXStatusList(const std::string& path) {
  const bool ok = qvn::ReadStatusTableFile(path, [this](const qvn::StatusTableEntry& e) {
    return Add(e.code, e.retryable, e.mediaRelated, e.mediaUsable, e.brief, e.longText, e.tips);
  });
  m_loaded = m_loaded || ok;
  return ok;
}

bool XStatusMap::PopulateXStatusText(const std::string& text, const std::string& name) {
  const bool ok = qvn::ReadStatusTableText(text, name, [this](const qvn::StatusTableEntry& e) {
    return Add(e.code, e.retryable, e.mediaRelated, e.mediaUsable, e.brief, e.longText, e.tips);
  });
  m_loaded = m_loaded || ok;
  return ok;
}

std::shared_ptr<const XStatus> XStatusMap::Find(int32_t code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second;
}

const XStatus* XStatusMap::Entry(int32_t code) const {
  auto it = m_entries.find(code);
  return it == m_entries.end() ? nullptr : it->second.get();
}
