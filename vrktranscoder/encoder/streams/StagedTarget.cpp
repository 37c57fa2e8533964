/*
 * Builds a file in a temporary folder and then sends it whole to its target. Begin makes the
 * folder and the local path, the caller writes there, and Finish copies the file through a data
 * writer and removes the folder. A non-empty folder name marks the stage as active, and Drop or
 * the destructor ends it without a copy.
 */
#include "vrktranscoder/encoder/streams/StagedTarget.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <log4cxx/logger.h>

#include "platform/paths/below_root.h"
#include "vrktranscoder/encoder/EncoderLog.h"

namespace VrkEncoder {

namespace fs = std::filesystem;

bool IsFtpTarget(const std::string& path) {
  if (path.size() < 6) return false;
  std::string scheme = path.substr(0, 6);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "ftp://";
}

CStagedTarget::~CStagedTarget() { Drop(); }

bool CStagedTarget::Begin(const std::string& target) {
  Drop();
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "qvn-stage-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so pattern then holds the real folder name.
  if (ec || !::mkdtemp(pattern.data())) return false;
  ::chmod(pattern.c_str(), 0700);
  // The file keeps the target's name (a multiplexer may write it into the file).
  const std::size_t slash = target.find_last_of("/\\");
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // "." and ".." would name a folder rather than a file in it, and a target ending in a slash
  // leaves no name.
  if (name.empty() || name == "." || name == "..") name = "target";
  m_target = target;
  m_folder = pattern;
  m_local = (fs::path(pattern) / name).string();
  return true;
}

bool CopyThroughDataWriters(const std::string& local, const std::string& target, std::uint32_t bufferSize,
                            VrkCommon::IReportHandler* handler, std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  qvn::platform::InFileBelowRoot in(local, std::ios::binary);
  std::unique_ptr<IVrkDataWriter> out = in && factory ? factory->CreateDataWriter(target, bufferSize, handler) : nullptr;
  if (!out) return false;
  bool ok = true;
  std::vector<char> block(std::max<std::uint32_t>(bufferSize, 65536));
  while (ok && in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto n = static_cast<std::uint32_t>(in.gcount());
    // A short write resumes where it stopped: 40000 of 65536 leaves 25536 for the next round. Zero
    // progress ends the copy, which would otherwise loop forever.
    for (std::uint32_t done = 0; ok && done < n;) {
      std::uint32_t written = 0;
      out->WriteData(block.data() + done, n - done, written);
      if (written == 0) ok = false;
      done += written;
    }
  }
  if (in.bad()) ok = false;
  if (out->Close() != 0) ok = false;
  return ok;
}

bool CStagedTarget::Finish(std::uint32_t bufferSize, VrkCommon::IReportHandler* handler,
                           std::shared_ptr<IVrkFormatDataWriterFactory> factory) {
  if (!Active()) return false;
  const bool ok = CopyThroughDataWriters(m_local, m_target, bufferSize, handler, std::move(factory));
  if (!ok) LOG4CXX_ERROR(EncoderLog(), "Copying the finished file to its target failed");
  // The folder goes even after a failed copy, so another try needs a new Begin and a new file.
  Drop();
  return ok;
}

void CStagedTarget::Drop() {
  if (m_folder.empty()) return;
  std::error_code ec;
  fs::remove_all(m_folder, ec);
  m_folder.clear();
  m_local.clear();
}

}  // namespace VrkEncoder
