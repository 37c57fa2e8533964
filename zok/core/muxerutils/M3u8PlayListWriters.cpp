/*
 * Turns segments into playlist text and puts it on disk in two ways. An event playlist writes its
 * header at opening, then appends one block per segment and the end tag at closing. A live
 * playlist keeps a short window of segments and rebuilds the whole text from it at each addition
 * and at closing. Line breaks go in front of a block, not after it, so the next block can be
 * appended directly.
 */
#include "zok/core/muxerutils/M3u8PlayListWriters.h"

#include <charconv>
#include <chrono>
#include <system_error>

#include "platform/fdio/replace_file.h"

namespace M3u8PlayList {

bool Element::IsEqual(const zok::IM3u8PlayListElement& other) const {
  return m_duration == other.GetDuration() && m_uri == other.GetUri();
}

std::string EventPlayListType::Tag() const { return std::string(kNewLine) + "#EXT-X-PLAYLIST-TYPE:EVENT"; }

void AppendWriter::Open(const std::string& path) {
  m_stream.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
}

bool AppendWriter::Write(const std::string& text) {
  m_stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  m_stream.flush();
  return m_stream.good();
}

bool AppendWriter::Close() {
  m_stream.close();
  return m_stream.good();
}

std::string ReplaceWriter::TemporaryPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const size_t sep = path.find_last_of("/\\");
  // A dot before the last separator belongs to a folder name: "a.b/live" becomes
  // "a.b/live.m3u8.tmp", not "a.m3u8.tmp".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ".m3u8.tmp";
  return path.substr(0, dot) + ".m3u8.tmp";
}

bool ReplaceWriter::Write(const std::string& text) {
  // The temporary file is in the playlist's folder, so the rename replaces
  // the playlist in one step. A reader holding the old file open on a
  // shared volume can make it fail for a moment: five tries, 40 ms apart. A
  // live playlist is rewritten at every segment: not flushed to the disk.
  qvn::platform::ReplaceOptions options;
  options.temporary = TemporaryPath(m_path);
  options.sync = false;
  options.renameAttempts = 5;
  options.retryPause = std::chrono::milliseconds(40);
  // The call's result tests true on an error, hence the negation.
  return !qvn::platform::ReplaceFile(m_path, text, options);
}

void FiveLastElementOlder::Add(zok::M3u8PlayListElementPtr element) {
  // Room is made before the append: the sixth segment finds five held, drops the first and raises
  // the count to 1, which becomes the media sequence number.
  while (m_elements.size() > 4) {
    m_elements.pop_front();
    ++m_dropped;
  }
  m_elements.push_back(std::move(element));
}

std::string HeaderText(uint32_t targetDuration, uint32_t sequence, const IPlayListType& type) {
  return std::string("#EXTM3U") + kNewLine + "#EXT-X-TARGETDURATION:" + std::to_string(targetDuration) + kNewLine +
         "#EXT-X-VERSION:3" + kNewLine + "#EXT-X-MEDIA-SEQUENCE:" + std::to_string(sequence) + type.Tag();
}

std::string ElementText(const zok::IM3u8PlayListElement& element) {
  // to_chars ignores the locale: the decimal point is always ".".
  char number[400];
  // Even the largest double needs 309 digits, a point and five decimals, so the buffer holds any
  // finite duration.
  const auto r = std::to_chars(number, number + sizeof number, element.GetDuration(), std::chars_format::fixed, 5);
  const std::string duration = r.ec == std::errc() ? std::string(number, r.ptr) : std::string("0.00000");
  return "#EXTINF:" + duration + "," + kNewLine + element.GetUri();
}

bool EventPlstFile::Open(const std::string& path, uint32_t targetDuration) {
  // Opening returns nothing; a stream that failed to open shows up in the header write.
  m_writer.Open(path);
  return m_writer.Write(HeaderText(targetDuration, 0, m_type));
}

bool EventPlstFile::AddElement(zok::M3u8PlayListElementPtr element) {
  if (!element) return false;
  return m_writer.Write(kNewLine + ElementText(*element));
}

bool EventPlstFile::Close() {
  if (!m_writer.Write(std::string(kNewLine) + kEndTag)) return false;
  return m_writer.Close();
}

bool LivePlstFile::Open(const std::string& path, uint32_t targetDuration) {
  m_writer.Open(path);
  m_targetDuration = targetDuration;
  return true;
}

std::string LivePlstFile::Text() const {
  std::string text = HeaderText(m_targetDuration, m_elements.Dropped(), m_type);
  for (const auto& element : m_elements.Elements()) text += kNewLine + ElementText(*element);
  return text;
}

bool LivePlstFile::AddElement(zok::M3u8PlayListElementPtr element) {
  if (!element) return false;
  // The segment joins the window before the write, so after a failed write the next one still
  // lists it.
  m_elements.Add(std::move(element));
  return m_writer.Write(Text());
}

bool LivePlstFile::Close() { return m_writer.Write(Text() + kNewLine + kEndTag); }

}  // namespace M3u8PlayList
