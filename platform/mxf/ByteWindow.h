#pragma once

// A read window over a file of MXF bytes: the parsers and the file walk read
// through it, so any owner of a buffered file (a data reader, the toolkit)
// can serve them.

#include <cstdint>

namespace Vrk_Mxf {

class IByteWindow {
 public:
  virtual ~IByteWindow() = default;

  // File offset of the next byte to read.
  virtual uint64_t WindowPosition() const = 0;
  // Moves the read position to OFFSET; false on a failed seek.
  virtual bool WindowSeek(uint64_t offset) = 0;
  // Makes N bytes readable at WindowData(); false when the file ends first
  // or N exceeds the window.
  virtual bool WindowEnsure(uint32_t n) = 0;
  // The readable bytes and their count.
  virtual const uint8_t* WindowData() const = 0;
  virtual uint32_t WindowAvailable() const = 0;
  // Consumes N readable bytes (N <= WindowAvailable()).
  virtual void WindowConsume(uint32_t n) = 0;
  // Size of the file, or -1 when unknown.
  virtual int64_t WindowFileSize() const = 0;
  // Bytes the window can hold.
  virtual uint32_t WindowCapacity() const = 0;
  // Makes the window hold CAPACITY bytes, keeping the readable bytes that
  // fit and the read position; false when it cannot.
  virtual bool WindowResize(uint32_t capacity) = 0;
  // Moves the read position on by N bytes, past the readable ones too;
  // false on a failed move.
  virtual bool WindowSkip(uint64_t n) {
    const uint32_t available = WindowAvailable();
    if (n <= available) {
      WindowConsume(static_cast<uint32_t>(n));
      return true;
    }
    return WindowSeek(WindowPosition() + n);
  }
};

}  // namespace Vrk_Mxf
