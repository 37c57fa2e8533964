// Pointer readers and writers of the simple types and enumerations that no
// schema member points to: an empty cell writes nothing, a value writes its
// element, xsi:nil reads as an empty cell, and the value's own checks hold.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>
#include <string>

#include "services/generated/job/tests/JobKinds.h"

namespace {

using jobtest::Context;

// The writer takes the address of the cell rather than the value, so that a null pointer in the
// cell can be told from a value to write.
template <class T>
using Out = int (*)(struct soap*, const char*, int, T* const*, const char*);
// A null return means that the read failed; a null pointer inside the returned cell means an empty
// cell.
template <class T>
using In = T** (*)(struct soap*, const char*, T**, const char*);

// The written element without the namespace declarations of the root.
std::string Element(const std::string& out) {
  // The pattern starts with a space, so the separator goes with its declaration and the bare start
  // tag is left. Attributes that are not xmlns declarations stay and make the comparison in Check
  // fail.
  return std::regex_replace(jobtest::Body(out), std::regex(" xmlns:[A-Za-z0-9-]+=\"[^\"]*\""), "");
}

// The cell comes by value and its own address goes to the writer. A failed write returns "error"
// and the code, which cannot equal an expected element, so the code shows up in the test message.
template <class T>
std::string WriteCell(Context& ctx, Out<T> out, T* cell) {
  struct soap* soap = ctx.get();
  std::ostringstream os;
  soap->os = &os;
  soap_begin_send(soap);
  const int r = out(soap, "v", -1, &cell, "");
  // Must come before the stream is detached and read, since output may still sit in the context's
  // buffer.
  soap_end_send(soap);
  // The stream is local while the context lives on: Check writes twice through one context.
  soap->os = nullptr;
  return r == SOAP_OK ? os.str() : "error " + std::to_string(r);
}

// Reads <v> holding content (or nil); the cell, or null with *error set.
template <class T>
T** ReadCell(Context& ctx, In<T> in, const std::string& element, int* error) {
  ctx.BeginRead(element);
  // With null passed for the cell, the reader supplies one. It is tied to the context, so look at
  // it while the context exists.
  T** cell = in(ctx.get(), "v", nullptr, nullptr);
  *error = cell ? soap_end_recv(ctx.get()) : ctx.get()->error;
  // The cell comes back even if ending the receive failed, so callers check the error before they
  // dereference it.
  return cell;
}

// One context serves two writes and two reads in turn, so a state left behind by one step would
// show in the next.
template <class T>
void Check(const char* what, Out<T> out, In<T> in, T value, const std::string& text) {
  SCOPED_TRACE(what);
  Context ctx;
  EXPECT_EQ(Element(WriteCell<T>(ctx, out, nullptr)), "");
  EXPECT_EQ(Element(WriteCell<T>(ctx, out, &value)), "<v>" + text + "</v>");
  int error = 0;
  T** cell = ReadCell<T>(ctx, in, "<v>" + text + "</v>", &error);
  // The assertions guard the dereferences below. They leave only Check, so the types after a
  // failing one are still tested.
  ASSERT_EQ(error, SOAP_OK);
  ASSERT_NE(*cell, nullptr);
  EXPECT_EQ(**cell, value);
  cell = ReadCell<T>(ctx, in, "<v" + jobtest::kJobNs + " xsi:nil=\"true\"/>", &error);
  ASSERT_EQ(error, SOAP_OK);
  EXPECT_EQ(*cell, nullptr);
}

TEST(JobPointerForms, EmptyCellsValuesAndNilRoundTrip) {
  Check<job::vrktyp__JobStatus>("JobStatus", job::soap_out_PointerTovrktyp__JobStatus,
                                job::soap_in_PointerTovrktyp__JobStatus, job::vrktyp__JobStatus__6, "6");
  Check<job::vrktyp__ImageKind>("ImageKind", job::soap_out_PointerTovrktyp__ImageKind,
                                job::soap_in_PointerTovrktyp__ImageKind, job::vrktyp__ImageKind__frame, "frame");
  Check<job::entities__IdUsageMode>("IdUsageMode", job::soap_out_PointerToentities__IdUsageMode,
                                    job::soap_in_PointerToentities__IdUsageMode, job::entities__IdUsageMode__Overwrite,
                                    "Overwrite");
  Check<job::entities__TimecodeName>("TimecodeName", job::soap_out_PointerToentities__TimecodeName,
                                     job::soap_in_PointerToentities__TimecodeName,
                                     job::entities__TimecodeName__ShortOut, "ShortOut");
  Check<job::vrktyp__TrainPriority>("TrainPriority", job::soap_out_PointerTovrktyp__TrainPriority,
                                    job::soap_in_PointerTovrktyp__TrainPriority,
                                    static_cast<job::vrktyp__TrainPriority>(2), "2");
  // The last three share std::string as their C++ type, so only the functions passed in tell them
  // apart.
  Check<std::string>("DateStr", job::soap_out_PointerTovrktyp__DateStr, job::soap_in_PointerTovrktyp__DateStr,
                     std::string("2026-12-27"), "2026-12-27");
  Check<std::string>("DestClipLocation", job::soap_out_PointerTovrktyp__DestClipLocation,
                     job::soap_in_PointerTovrktyp__DestClipLocation, std::string("111A"), "111A");
  Check<std::string>("TimecodeStr", job::soap_out_PointerTovrktyp__TimecodeStr,
                     job::soap_in_PointerTovrktyp__TimecodeStr, std::string("10:00:00:00"), "10:00:00:00");
}

TEST(JobPointerForms, TheValueReadersChecksHoldThroughThePointer) {
  const struct {
    const char* what;
    std::function<int(Context&)> read;
    int lax;
    int strict;
  } rows[] = {
      {"timecode of 13",
       [](Context& ctx) {
         // The text has 13 characters; the 11 of "10:00:00:00" pass in the test above.
         int error = 0;
         ReadCell<std::string>(ctx, job::soap_in_PointerTovrktyp__TimecodeStr, "<v>10:00:00:00.0</v>", &error);
         return error;
       },
       SOAP_LENGTH, SOAP_LENGTH},
      {"unknown mode",
       [](Context& ctx) {
         int error = 0;
         ReadCell<job::entities__IdUsageMode>(ctx, job::soap_in_PointerToentities__IdUsageMode, "<v>Sometimes</v>",
                                              &error);
         return error;
       },
       SOAP_TYPE, SOAP_TYPE},
      {"mode beyond the table",
       [](Context& ctx) {
         int error = 0;
         // A number outside the enumeration's names is taken in lax mode and refused in strict
         // mode, unlike an unknown word, which fails in both.
         ReadCell<job::entities__IdUsageMode>(ctx, job::soap_in_PointerToentities__IdUsageMode, "<v>7</v>", &error);
         return error;
       },
       SOAP_OK, SOAP_TYPE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool strict : {false, true}) {
      Context ctx(strict);
      EXPECT_EQ(row.read(ctx), strict ? row.strict : row.lax) << (strict ? "strict" : "lax");
    }
  }
}

}  // namespace
