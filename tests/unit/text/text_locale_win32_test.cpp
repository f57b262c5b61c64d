// The case mapping of the Windows build does not follow the thread's locale.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "text/text.h"

namespace krv::text {
namespace {

TEST(ToLower, IgnoresTheThreadLocale) {
    // Under a Turkish locale "I" would map to dotless i.
    const LCID previous = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(MAKELCID(MAKELANGID(LANG_TURKISH, SUBLANG_TURKISH_TURKEY), SORT_DEFAULT)));
    const std::string lowered = to_lower("TITLE");
    SetThreadLocale(previous);
    EXPECT_EQ(lowered, "title");
}

}  // namespace
}  // namespace krv::text
