#include "tavrins/platform/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

using namespace std::string_literals;

struct Decoded {
    std::string_view text;
    std::string bytes;
};

TEST(DecodeBase64, DecodesGroupsOfFour) {
    const std::vector<Decoded> cases = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YR==", "a"},                  // the bits padding leaves over are ignored
        {"YQ==YWJj", "aabc"},           // a padded group does not end the text
        {" YWJj\n", "abc"},             // white space at either end, a final line break
        {"\xE3\x80\x80YWJj\t", "abc"},  // U+3000 is white space too
        {"+/8A", "\xFB\xFF\x00"s},
    };
    for (const auto& c : cases) {
        auto got = decode_base64(c.text);
        ASSERT_TRUE(got.has_value()) << c.text;
        EXPECT_EQ(std::string(got->begin(), got->end()), c.bytes) << c.text;
    }
}

struct Refused {
    std::string_view text;
    Base64Error error;
};

TEST(DecodeBase64, RefusesWhatIsNotStandardBase64) {
    const std::vector<Refused> cases = {
        {"", Base64Error::Empty},
        {" \n\t", Base64Error::Empty},
        {"YWJjY", Base64Error::LengthNotFourGroups},
        {"YW\nJj", Base64Error::LengthNotFourGroups},
        {"YW\nJjYW=", Base64Error::InvalidCharacter},  // a line break inside
        {"YW-j", Base64Error::InvalidCharacter},
        {"YW_j", Base64Error::InvalidCharacter},
        {"=WJj", Base64Error::InvalidCharacter},
        {"Y=Jj", Base64Error::InvalidCharacter},
        {"YW=j", Base64Error::InvalidCharacter},
        {"YWJjYW\xC3\xA4", Base64Error::InvalidCharacter},
    };
    for (const auto& c : cases) {
        auto got = decode_base64(c.text);
        ASSERT_FALSE(got.has_value()) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace tavrins::platform
