#pragma once

// The fields of key-mix data as both key-mix libraries hold them: per field
// a 4:2:2 picture and KEYS alpha planes of its size, and their records in the
// files (the picture's Y, U and V planes, then each key).

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/frame/VideoDatas.h"
#include "imaging/frame/YUVFrame.h"
#include "plugins/effects/Keyblend/KeyMixFile.h"

namespace keymix {

template <int KEYS>
class TKeyMixFields {
 public:
  // `count` pictures of that fourcc (one CYUVFrame refuses keeps no buffer)
  // and keys; a key that cannot be had throws VrkEdit::memory_exception.
  void Reserve(unsigned int count, unsigned int width, unsigned int height, unsigned long fourcc) {
    Free();
    for (unsigned int i = 0; i < count; ++i) {
      auto picture = std::make_unique<CYUVFrame>();
      if (width <= 0xFFFF && height <= 0xFFFF)
        picture->MemAlloc(static_cast<uint16_t>(width), static_cast<uint16_t>(height), 2, static_cast<uint32_t>(fourcc));
      m_Pictures.push_back(std::move(picture));
      for (auto& keys : m_Keys) {
        auto key = std::make_unique<VrkEdit::CVideoAlphaKeyDatas>();
        key->SetSize(static_cast<int>(width), static_cast<int>(height));
        keys.push_back(std::move(key));
      }
    }
  }
  void Free() {
    m_Pictures.clear();
    for (auto& keys : m_Keys) keys.clear();
  }
  uint32_t Count() const { return static_cast<uint32_t>(m_Pictures.size()); }
  CYUVFrame* Picture(unsigned int i) const { return i < m_Pictures.size() ? m_Pictures[i].get() : nullptr; }
  VrkEdit::CVideoAlphaKeyDatas* Key(int k, unsigned int i) const {
    return i < m_Pictures.size() ? m_Keys[k][i].get() : nullptr;
  }
  bool HasAllPictures() const {
    for (const auto& p : m_Pictures)
      if (p->buffer == nullptr) return false;
    return true;
  }

  // Bytes of one record of width x height.
  static uint64_t RecordBytes(uint64_t width, uint64_t height) {
    return 2 * width * height + 2 * (width / 2) * height + (KEYS - 1) * width * height;
  }
  // The records of every field from the file, one read each; throws
  // "<owner>::Read - Truncated file <name>" on a short one.
  void ReadRecords(std::FILE* file, const char* owner, const std::string& name) {
    if (m_Pictures.empty()) return;
    const uint64_t w = m_Keys[0][0]->GetLineLength(), h = m_Keys[0][0]->GetLineCount();
    std::vector<uint8_t> record(RecordBytes(w, h));
    for (uint32_t i = 0; i < Count(); ++i) {
      if (!ReadAll(file, record.data(), record.size()))
        throw std::runtime_error(std::string(owner) + "::Read - Truncated file " + name);
      const uint64_t at = PlanesToPicture(record.data(), w, h, *m_Pictures[i]);
      for (int k = 0; k < KEYS; ++k) std::memcpy(m_Keys[k][i]->GetBuffer(), record.data() + at + k * w * h, w * h);
    }
  }

 private:
  std::vector<std::unique_ptr<CYUVFrame>> m_Pictures;
  std::vector<std::unique_ptr<VrkEdit::CVideoAlphaKeyDatas>> m_Keys[KEYS];
};

// The records of the first `count` fields of `fields` (pictures 'YYUV', all
// of field 0's size) into the file; throws "<owner>::Write - ..." texts.
template <class Fields>
void WriteRecords(CNewFile& file, const Fields& fields, int keys, unsigned int count, const char* owner,
                  const std::string& name) {
  const CYUVFrame& first = *fields.Picture(0);
  const size_t keyBytes = static_cast<size_t>(first.width) * first.height;
  for (unsigned int i = 0; i < count; ++i) {
    const CYUVFrame* picture = fields.Picture(i);
    bool whole = picture != nullptr && picture->buffer != nullptr && picture->width == first.width &&
                 picture->height == first.height;
    for (int k = 0; whole && k < keys; ++k) whole = fields.Key(k, i)->GetSize() == keyBytes;
    if (!whole)
      throw std::runtime_error(std::string(owner) + "::Write - Field " + std::to_string(i) +
                               " differs from field 0, file " + name);
    bool written = file.Write(picture->buffer, picture->TotalSize());
    for (int k = 0; written && k < keys; ++k) written = file.Write(fields.Key(k, i)->GetBuffer(), keyBytes);
    if (!written) throw std::runtime_error(std::string(owner) + "::Write - Cannot write file " + name);
  }
}

// Runs `read` on the open file named `fileName` (raising openText + the name
// when it does not open), closing it on every way out.
template <class Read>
void WithFile(const char* fileName, const std::string& openText, Read&& read) {
  const std::string name = fileName != nullptr ? fileName : "";
  std::FILE* file = OpenForRead(fileName);
  if (file == nullptr) throw std::runtime_error(openText + name);
  try {
    read(file, name);
  } catch (...) {
    std::fclose(file);
    throw;
  }
  std::fclose(file);
}

}  // namespace keymix
