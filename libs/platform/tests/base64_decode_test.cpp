#include "tavrins/platform/base64.hpp"

#include <expected>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tavrins::platform {
namespace {

using namespace std::string_literals;

// Both decoders, to a byte string or the refusal: the same rules hold for
// each, one of them decoding in the text's own memory.
using Decoder = std::expected<std::string, Base64Error> (*)(std::string_view text);

std::expected<std::string, Base64Error> into_new_memory(std::string_view text) {
    auto got = decode_base64(text);
    if (!got) return std::unexpected(got.error());
    return std::string(got->begin(), got->end());
}

std::expected<std::string, Base64Error> in_place(std::string_view text) {
    std::string decoded(text);
    if (auto got = decode_base64_in_place(decoded); !got) return std::unexpected(got.error());
    return decoded;
}

constexpr Decoder kDecoders[] = {&into_new_memory, &in_place};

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
    for (const Decoder decode : kDecoders) {
        for (const auto& c : cases) {
            auto got = decode(c.text);
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, c.bytes) << c.text;
        }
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
    for (const Decoder decode : kDecoders) {
        for (const auto& c : cases) {
            auto got = decode(c.text);
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}

}  // namespace
}  // namespace tavrins::platform
