// Its own binary: the first load of the library in the process.
#include <gtest/gtest.h>

#include "nle/Avid/AafFiles.h"
#include "nle/Avid/AvidGeneratorImpl.h"

namespace nle::avid {
namespace {

TEST(AafLibraryLoad, AFailedLoadRaisesItsStatusAndTheNextCallLoads) {
  // The generator's construction and the open of an image share one load.
  aaf::FailNthCall("Load", 1, aaf::res::kNotInitialized);
  try {
    CVrkNLEAvidGeneratorImpl generator;
    ADD_FAILURE() << "load did not fail";
  } catch (const NLEStatus& s) {
    EXPECT_EQ(s.GetStatusCode(), kStatusLoadLibrary);
  }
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
  EXPECT_NO_THROW(CVrkNLEAvidGeneratorImpl());
  aaf::ClearFailures();
  // Loaded by other code already: accepted.
  EXPECT_NO_THROW(LoadAAFLibrary());
}

}  // namespace
}  // namespace nle::avid
