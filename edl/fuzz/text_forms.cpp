// The text parsers of the model: timecodes, dates, date-times, times,
// colours, addresses with ports, canal lists and GUIDs.
#include <cstdint>
#include <sstream>
#include <string>

#include "edl/date_texts.h"
#include "edl/element_details.h"
#include "edl/guid.h"
#include "edl/values.h"
#include "edl/xml_conventions.h"

// Nothing is compared here: a run passes when no parser or printer crashes or lets an exception
// escape.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::ostringstream sink;
  // Both frame-rate branches see the same bytes, and whatever ParseTimeCode returns for them must
  // be printable.
  for (bool pal : {true, false}) vrkedl::PrintTimeCode(sink, vrkedl::ParseTimeCode(text, pal));
  vrkmd::DateTime dt;
  dt.ParseDateTime(text);
  // dt is printed in forms 0 to 4 even when the text was no date, so the writers also meet
  // whatever state a rejected text leaves behind.
  for (int form = 0; form <= 4; ++form) dt.WriteDateTime(sink, form);
  vrkmd::Date d;
  d.ParseDate(text);
  for (int form = 0; form <= 4; ++form) d.WriteDate(sink, form);
  vrkmd::Time t;
  vrkmd::ParseTime(text, t);
  sink << t;
  vrkedl::Color color;
  vrkedl::ParseColor(text, color);
  sink << color;
  vrkmd::IPAddress address;
  uint16_t port = 0;
  vrkedl::ParseAddressAndPort(text, address, port);
  sink << address << vrkmd::ParseIPAddress(text) << port;
  sink << vrkedl::FormatCanal(vrkedl::ParseCanal(text));
  sink << vrkmd::Guid(text) << vrkedl::CutName(text);
  return 0;
}
