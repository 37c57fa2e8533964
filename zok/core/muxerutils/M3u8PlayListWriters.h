#pragma once

// The playlist classes behind the factory functions of M3u8PlayList.h.

#include <cstdint>
#include <deque>
#include <fstream>
#include <string>

#include "platform/paths/below_root.h"
#include "zok/core/muxerutils/M3u8PlayList.h"

namespace M3u8PlayList {

// Line break of the files written.
inline constexpr const char* kNewLine = "\r\n";

class Element final : public zok::IM3u8PlayListElement {
 public:
  Element(double duration, std::string uri) : m_duration(duration), m_uri(std::move(uri)) {}
  double GetDuration() const override { return m_duration; }
  std::string GetUri() const override { return m_uri; }
  bool IsEqual(const zok::IM3u8PlayListElement& other) const override;

 private:
  const double m_duration;
  const std::string m_uri;
};

// The tag text that ends the header.
class IPlayListType {
 public:
  virtual ~IPlayListType() = default;
  virtual std::string Tag() const = 0;
};

class EventPlayListType final : public IPlayListType {
 public:
  std::string Tag() const override;
};

class LivePlayListType final : public IPlayListType {
 public:
  std::string Tag() const override { return {}; }
};

// How the text reaches the disk.
class IFileWriter {
 public:
  virtual ~IFileWriter() = default;
  virtual void Open(const std::string& path) = 0;
  virtual bool Write(const std::string& text) = 0;
  virtual bool Close() = 0;
};

// Appends to one file kept open (truncated at Open), flushing each write.
class AppendWriter final : public IFileWriter {
 public:
  void Open(const std::string& path) override;
  bool Write(const std::string& text) override;
  bool Close() override;

 private:
  qvn::platform::OutFileBelowRoot m_stream;
};

// Writes the whole text to a temporary file of the same folder and renames it
// over the playlist, so a reader sees a complete old or new file.
class ReplaceWriter final : public IFileWriter {
 public:
  void Open(const std::string& path) override { m_path = path; }
  bool Write(const std::string& text) override;
  bool Close() override { return true; }
  // The playlist path with its last extension replaced by ".m3u8.tmp".
  static std::string TemporaryPath(const std::string& path);

 private:
  std::string m_path;
};

// The five newest elements and how many older ones were dropped.
class FiveLastElementOlder {
 public:
  void Add(zok::M3u8PlayListElementPtr element);
  const std::deque<zok::M3u8PlayListElementPtr>& Elements() const { return m_elements; }
  uint32_t Dropped() const { return m_dropped; }

 private:
  std::deque<zok::M3u8PlayListElementPtr> m_elements;
  uint32_t m_dropped = 0;
};

// "#EXTM3U" ... "#EXT-X-MEDIA-SEQUENCE:" SEQUENCE, then the type's tag; no
// final line break.
std::string HeaderText(uint32_t targetDuration, uint32_t sequence, const IPlayListType& type);
// "#EXTINF:" duration with five decimals "," line break URI.
std::string ElementText(const zok::IM3u8PlayListElement& element);
inline constexpr const char* kEndTag = "#EXT-X-ENDLIST";

class EventPlstFile final : public zok::IM3u8PlayListFile {
 public:
  bool Open(const std::string& path, uint32_t targetDuration) override;
  bool AddElement(zok::M3u8PlayListElementPtr element) override;
  bool Close() override;

 private:
  EventPlayListType m_type;
  AppendWriter m_writer;
};

class LivePlstFile final : public zok::IM3u8PlayListFile {
 public:
  bool Open(const std::string& path, uint32_t targetDuration) override;
  bool AddElement(zok::M3u8PlayListElementPtr element) override;
  bool Close() override;

 private:
  std::string Text() const;

  uint32_t m_targetDuration = 0;
  LivePlayListType m_type;
  FiveLastElementOlder m_elements;
  ReplaceWriter m_writer;
};

}  // namespace M3u8PlayList
