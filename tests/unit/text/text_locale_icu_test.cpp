// The case mapping of the ICU build does not follow ICU's default locale.
#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>

#include "text/text.h"

namespace krv::text {
namespace {

TEST(ToLower, IgnoresTheDefaultLocale) {
    // Under a Turkish locale "I" would map to dotless i.
    const icu::Locale previous = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::string lowered = to_lower("TITLE");
    icu::Locale::setDefault(previous, status);
    EXPECT_EQ(lowered, "title");
}

}  // namespace
}  // namespace krv::text
