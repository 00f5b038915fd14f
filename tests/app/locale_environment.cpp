#include <clocale>
#include <cstdlib>
#include <cwctype>
#include <string>

#include <gtest/gtest.h>

namespace {

/// With VLM_TEST_LOCALE set, every test of the program runs under that locale: the texts, names and
/// files of the game must not change with the C library's case mappings or white space.
class LocaleEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char* wanted = std::getenv("VLM_TEST_LOCALE");
        if (!wanted || !*wanted) return;
        ASSERT_NE(std::setlocale(LC_ALL, wanted), nullptr)
            << "the locale " << wanted << " is not installed (scripts/setup compiles tr_TR.UTF-8)";
    }
};

const auto* const registered = testing::AddGlobalTestEnvironment(new LocaleEnvironment);

} // namespace

TEST(Locale, TheTurkishOneIsInForceWhenAsked) {
    const char* wanted = std::getenv("VLM_TEST_LOCALE");
    if (!wanted || std::string(wanted).rfind("tr_TR", 0) != 0) return;
    // The dotted capital I: what makes naive case mappings go wrong.
    EXPECT_EQ(std::towupper(L'i'), static_cast<std::wint_t>(0x130));
}
