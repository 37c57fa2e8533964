/*
 * Looks up the kit's host functions by name: the C heap pair and four print names that share one
 * silent sink. An unknown or null name gives null, which callers have to test.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codec/kit/ByteStream.h"

namespace qvn::platform::codec::kit {

namespace {

void* Allocate(size_t size) { return std::malloc(size); }
void Release(void* p) { std::free(p); }

// Formats and drops the text.
void Sink(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
}

}  // namespace

void* KitResources(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "malloc") == 0) return reinterpret_cast<void*>(&Allocate);
  if (std::strcmp(name, "free") == 0) return reinterpret_cast<void*>(&Release);
  for (const char* sink : {"err_printf", "prg_printf", "wrn_printf", "inf_printf"})
    if (std::strcmp(name, sink) == 0) return reinterpret_cast<void*>(&Sink);
  return nullptr;
}

void PrintKitError(ResourceCallback resources, const char* text) {
  using Printer = void (*)(const char*, ...);
  if (!resources) return;
  // The text goes in as an argument of "%s", so a percent sign in it is printed and not read as a
  // format.
  if (auto* print = reinterpret_cast<Printer>(resources("err_printf"))) print("%s", text);
}

}  // namespace qvn::platform::codec::kit
