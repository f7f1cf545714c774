#include <gtest/gtest.h>
#include <libpsl.h>

namespace filter {
namespace {

// Every path libpsl could read a list from on Windows lies where a standard
// user may create files, so the Windows build's libpsl must name none and
// serve its built-in list alone.
TEST(PublicSuffixListOnWindows, IsTheBuiltInOneAndReadsNoFile) {
  EXPECT_STREQ(psl_dist_filename(), "");
  EXPECT_STREQ(psl_builtin_filename(), "");
  ASSERT_NE(psl_builtin(), nullptr);
  psl_ctx_t* latest = psl_latest(nullptr);
  EXPECT_EQ(latest, psl_builtin());
  if (latest != psl_builtin()) psl_free(latest);
}

}  // namespace
}  // namespace filter
