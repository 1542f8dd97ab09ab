// The toolkit's exception class stays out of the run-time library's hierarchy.
#include "base/shared_types.h"

#include <gtest/gtest.h>

#include <exception>
#include <type_traits>

namespace crashkit {
namespace {

// Checked at compile time: with no std::exception base, a handler for std::exception cannot take
// this type.
static_assert(!std::is_base_of_v<std::exception, VedUdivezion>);

TEST(VedUdivezion, KeepsMessageAsGivenEvenWhenEmpty) {
  EXPECT_EQ(NewVedUdivezion("Stream write error.").message, "Stream write error.");
  EXPECT_EQ(NewVedUdivezion("").message, "");
}

// The inner handler does not match, so the exception leaves the inner try unhandled and reaches
// the outer one with its message intact.
TEST(VedUdivezion, PassesHandlersForLibraryExceptions) {
  bool caughtAsLibrary = false, caughtAsOwn = false;
  try {
    try {
      throw NewVedUdivezion("boom");
    } catch (const std::exception&) {
      caughtAsLibrary = true;
    }
  } catch (const VedUdivezion& e) {
    caughtAsOwn = e.message == "boom";
  }
  EXPECT_FALSE(caughtAsLibrary);
  EXPECT_TRUE(caughtAsOwn);
}

}  // namespace
}  // namespace crashkit
