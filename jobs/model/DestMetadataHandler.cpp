/*
 * Keeps a destination's clip information and side file path together with the flags that decide
 * whether and how the file is written, all guarded by one mutex. Property updates raise a request
 * flag, GenerateIfRequested acts on it through GenerateVrkXml, and a successful write there lowers
 * it, so a failed one is repeated at the next call. Once the clip is marked as no longer growing,
 * the same path finalises the file instead of generating it. The mutex is not recursive, so a
 * method that holds it must not call another that takes it.
 */
#include "jobs/model/DestMetadataHandler.h"

#include "platform/paths/below_root.h"
#include "platform/paths/paths.h"

#include <filesystem>
#include <stdexcept>

#include <log4cxx/logger.h>

#include "mediavocab/clipinfo/NameConversions.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/log/Loggers.h"

namespace {

using VrkTbx::Log::CoreLog;

// Either separator counts. A bare file name gives an empty folder, for which GenerateVrkXml
// creates nothing.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The side file's path as a file call names it (UTF-8, words the ANSI code
// page cannot hold replaced).
std::string AnsiForm(const std::string& utf8) { return qvn::clipinfo::ToAnsiPathName(utf8); }

}  // namespace

// The mutex cannot be copied, so the new object starts with its own and takes over only the data.
DestMetadataHandler::DestMetadataHandler(const DestMetadataHandler& other) { *this = other; }

DestMetadataHandler& DestMetadataHandler::operator=(const DestMetadataHandler& other) {
  if (&other == this) return *this;
  // Both locks are taken together without deadlock, even if two threads assign in opposite
  // directions. The test for self-assignment must come first, since one mutex cannot be locked
  // twice.
  std::scoped_lock l(m_lock, other.m_lock);
  m_enabled = other.m_enabled;
  m_finaliseOnly = other.m_finaliseOnly;
  m_generationRequested = other.m_generationRequested;
  m_metadataPath = other.m_metadataPath;
  m_clipInfo = other.m_clipInfo;
  m_extraFlag = other.m_extraFlag;
  m_hasClipInfo = other.m_hasClipInfo;
  return *this;
}

namespace {

void CheckBareName(const std::string& name) {
  if (name.find_first_of("\\/") != std::string::npos || name == "." || name == "..")
    throw std::invalid_argument("a side file's name may not lead to another folder: \"" + name + "\"");
}

}  // namespace

void DestMetadataHandler::SetMetadataPath(const qvn::platform::RequestPath& path) {
  std::lock_guard l(m_lock);
  m_metadataPath = path.Text();
}

void DestMetadataHandler::SetMetadataFileName(const std::string& name) {
  // The check comes before the store, so a refused name leaves the former path in place.
  CheckBareName(name);
  std::lock_guard l(m_lock);
  m_metadataPath = name;
}

void DestMetadataHandler::RenameMetadataFile(const std::string& name) {
  CheckBareName(name);
  std::lock_guard l(m_lock);
  if (m_metadataPath.empty()) return;
  const auto slash = m_metadataPath.find_last_of("/\\");
  // The separator stays with the folder: "/out/old.xml" renamed to "new.xml" becomes
  // "/out/new.xml".
  m_metadataPath = (slash == std::string::npos ? std::string() : m_metadataPath.substr(0, slash + 1)) + name;
}

void DestMetadataHandler::CopyMetadataPathFrom(const DestMetadataHandler& other) {
  if (&other == this) return;
  // The path is copied under the other object's lock, which is released before this one's is
  // taken, so the two are never held together.
  const std::string path = other.GetMetadataPath();
  std::lock_guard l(m_lock);
  m_metadataPath = path;
}

void DestMetadataHandler::SetConfiguredMetadataPath(const std::string& path) {
  std::lock_guard l(m_lock);
  m_metadataPath = path;
}

std::string DestMetadataHandler::GetMetadataPath() const {
  std::lock_guard l(m_lock);
  return m_metadataPath;
}

void DestMetadataHandler::SetEnabled(bool enabled) {
  std::lock_guard l(m_lock);
  m_enabled = enabled;
}

bool DestMetadataHandler::IsEnabled() const {
  std::lock_guard l(m_lock);
  return m_enabled;
}

bool DestMetadataHandler::IsGenerationRequested() const {
  std::lock_guard l(m_lock);
  return m_generationRequested;
}

bool DestMetadataHandler::IsFinaliseOnly() const {
  std::lock_guard l(m_lock);
  return m_finaliseOnly;
}

void DestMetadataHandler::UpdateClipInfo(int item, int32_t value) {
  std::lock_guard l(m_lock);
  if (VrkMXFInfoEx::SetIntProperty(item, &m_clipInfo, value)) m_generationRequested = true;
  // Item 8 switches the mode: a growing value of 0 makes the next GenerateVrkXml finalise the
  // file.
  if (item == 8) m_finaliseOnly = m_clipInfo.m_nFileGrowing == 0;
}

void DestMetadataHandler::UpdateClipInfoText(int item, const std::string& text) {
  std::lock_guard l(m_lock);
  if (VrkMXFInfoEx::SetStringProperty(text.c_str(), &m_clipInfo, item)) m_generationRequested = true;
  // Item 17 makes the clip information count as present; the path is then worked out from the
  // target name and type held at this moment, so these must already be up to date.
  if (item == 17) {
    m_hasClipInfo = true;
    m_clipInfo.m_szMetadataOutputPath = AnsiForm(m_metadataPath);
    std::string path = m_clipInfo.m_szMetadataOutputPath;
    if (VrkMXFInfoEx::FillDestMetadataPath(m_clipInfo.m_szTargetName, path,
                                           m_clipInfo.m_nTargetType == VrkMXFInfoEx::kTargetOvxFtp)) {
      m_clipInfo.m_szMetadataOutputPath = path;
      m_metadataPath = path;
    }
  }
}

bool DestMetadataHandler::GenerateVrkXml(bool bWriteFailureFails) {
  std::lock_guard l(m_lock);
  // Having nothing to write counts as success, and the request flag stays as it was.
  if (!m_enabled || !m_hasClipInfo) return true;
  const std::string ansi = AnsiForm(m_metadataPath);
  std::string folder = FolderOf(ansi);
  if (!folder.empty()) {
    // A folder in Windows form is made where the side file will be written.
    try {
      folder = qvn::platform::MapWindowsPath(folder).string();
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(CoreLog(), "[" << "cannot place the folder of " << folder << ": " << e.what() << "]");
      return false;
    }
    std::error_code ec;
    qvn::platform::MakeFoldersBelowRoot(folder, ec);
    if (ec) {
      LOG4CXX_ERROR(CoreLog(), "[" << "cannot create the folder of " << folder << "]");
      return false;
    }
  }
  // The mapped folder served only to create the directory; the clip information gets the path in
  // its unmapped form.
  m_clipInfo.m_szMetadataOutputPath = ansi;
  if (m_finaliseOnly) {
    const bool ok = VrkMXFInfoEx::FinaliseXmlMetadata(m_clipInfo);
    if (ok) {
      m_generationRequested = false;
      m_metadataPath = m_clipInfo.m_szMetadataOutputPath;
    }
    // A failed finalisation is reported whatever bWriteFailureFails says, unlike a failed
    // generation below.
    return ok;
  }
  if (VrkMXFInfoEx::GenerateXmlMetadata(m_clipInfo)) {
    m_generationRequested = false;
    m_metadataPath = m_clipInfo.m_szMetadataOutputPath;
    return true;
  }
  LOG4CXX_ERROR(CoreLog(), "[" << "vrk.xml not created, retry later" << "]");
  return !bWriteFailureFails;
}

bool DestMetadataHandler::GenerateIfRequested() {
  {
    // The lock is released at the end of this block because GenerateVrkXml takes it again.
    std::lock_guard l(m_lock);
    if (!m_generationRequested) return true;
  }
  return GenerateVrkXml();
}

bool DestMetadataHandler::FinaliseMetadata() {
  std::lock_guard l(m_lock);
  if (!m_enabled) return true;
  return VrkMXFInfoEx::FinaliseXmlMetadata(m_clipInfo);
}

void DestMetadataHandler::GenerateOrFail(XStatusInterface& status, bool bEndOfJob) {
  if (!GenerateVrkXml(bEndOfJob)) status.SetCode(XStatus_MetadataWriteFailed);
}

void DestMetadataHandler::SetClipInfo(const VrkMXFInfoEx& info) {
  std::lock_guard l(m_lock);
  // This does not raise the request flag. The flag starts out true, so the first write happens
  // anyway, but after a successful one a new request needs a property update.
  m_clipInfo = info;
  m_hasClipInfo = true;
}

std::optional<VrkMXFInfoEx> DestMetadataHandler::GetDestMetadata() const {
  std::lock_guard l(m_lock);
  if (!m_hasClipInfo) return std::nullopt;
  return m_clipInfo;
}

bool DestMetadataHandler::CopyDestMetadata(VrkMXFInfoEx& out) const {
  std::lock_guard l(m_lock);
  if (!m_hasClipInfo) return false;
  out = m_clipInfo;
  return true;
}

bool DestMetadataHandler::HasClipInfo() const {
  std::lock_guard l(m_lock);
  return m_hasClipInfo;
}
