// Its own binary: the first load of the library in the process.
#include <gtest/gtest.h>

#include "nle/Avid/AafFiles.h"

namespace nle::avid {
namespace {

TEST(AafLibraryLoad, AFailedLoadRaisesItsStatusAndTheNextCallLoads) {
  aaf::FailNthCall("Load", 1, aaf::res::kNotInitialized);
  try {
    EnsureAAFLibraryLoaded();
    ADD_FAILURE() << "load did not fail";
  } catch (const NLEStatus& s) {
    EXPECT_EQ(s.GetStatusCode(), kStatusLoadLibrary);
  }
  EXPECT_NO_THROW(EnsureAAFLibraryLoaded());
  // Loaded once: a later failure of the loader is never reached again.
  aaf::FailNthCall("Load", 1, aaf::res::kNotInitialized);
  EXPECT_NO_THROW(EnsureAAFLibraryLoaded());
  aaf::ClearFailures();
  // Loaded by other code already: accepted.
  EXPECT_NO_THROW(LoadAAFLibrary());
}

}  // namespace
}  // namespace nle::avid
