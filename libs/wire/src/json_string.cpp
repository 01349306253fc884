#include "tavrins/wire/json_string.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "tavrins/platform/lossy_blocks.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::wire {
namespace {

// What each byte is written as, packed in one word: up to six bytes, first
// byte lowest, and their count in the top byte. A byte beyond ASCII stands
// for itself. The word is stored whole, so its lowest byte must come first.
using Written = std::uint64_t;
static_assert(std::endian::native == std::endian::little);

constexpr Written written(std::string_view bytes) {
    Written word = static_cast<Written>(bytes.size()) << 56;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        word |= static_cast<Written>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return word;
}

// `c`, a byte below 0x20, as \u00xx.
constexpr std::array<char, 6> unicode_escape(unsigned char c) {
    constexpr std::string_view kHex = "0123456789abcdef";
    return {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
}

constexpr std::array<Written, 256> writer_table() {
    std::array<Written, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        const char byte = static_cast<char>(c);
        if (const auto escape = common_escape(byte); !escape.empty()) {
            table[c] = written(escape);
        } else if (c == '\b') {
            table[c] = written("\\b");
        } else if (c == '\f') {
            table[c] = written("\\f");
        } else if (c < 0x20) {
            const auto unicode = unicode_escape(static_cast<unsigned char>(c));
            table[c] = written(std::string_view(unicode.data(), unicode.size()));
        } else {
            table[c] = written(std::string_view(&byte, 1));
        }
    }
    return table;
}

constexpr std::array<Written, 256> kWriterTable = writer_table();
constexpr Written kReplacementWritten = written(platform::kReplacementCharacter);

// Whether any of the eight bytes of `word` must be escaped: below 0x20, a
// quote or a backslash. It may say yes for a word that holds none (a borrow
// across bytes), never no for one that holds one.
bool may_need_escape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101U;
    constexpr std::uint64_t kHighBits = 0x8080808080808080U;
    const auto has_zero = [&](std::uint64_t w) { return (w - kOnes) & ~w & kHighBits; };
    const std::uint64_t below_space = (word - 0x20 * kOnes) & ~word;
    return ((below_space | has_zero(word ^ ('"' * kOnes)) | has_zero(word ^ ('\\' * kOnes))) & kHighBits) != 0;
}

bool needs_no_escape(std::string_view block) {
    if (block.size() != platform::LossyBlocks::kBlockBytes) return false;
    std::uint64_t halves[2];
    std::memcpy(halves, block.data(), sizeof halves);
    return !may_need_escape(halves[0]) && !may_need_escape(halves[1]);
}

// Appends what `write_block(to)` writes for each block while `more()`:
// into whatever capacity `out` already has, as long as the next block fits
// there at its worst (six bytes a byte, and the eight a byte's write
// stores). `out` grows only when it does not, so a writer that reserved capacity
// aside for the whole answer (json_string_size_bound) never copies it.
template <class More, class WriteBlock>
void write_blocks_into_capacity(std::string& out, More more, WriteBlock write_block) {
    constexpr std::ptrdiff_t kBlockCapacity = 6 * platform::LossyBlocks::kBlockBytes + sizeof(Written);
    while (more()) {
        const std::size_t start = out.size();
        out.resize_and_overwrite(std::max(out.capacity(), start + kBlockCapacity), [&](char* begin, std::size_t size) {
            char* to = begin + start;
            while (more() && begin + size - to >= kBlockCapacity) to = write_block(to);
            return static_cast<std::size_t>(to - begin);
        });
    }
}

// `s` as the record writers write it, without the quotes. A valid text, as
// most are, is told valid at once, and then only its escapes are looked
// for. In any other, each block's bytes get their classes: a block kept whole
// that needs no escape is copied as it stands, as most of a text is; in the
// others every byte is written by its class and its table entry, without a
// branch.
void append_writer_text(std::string& out, std::string_view s) {
    if (platform::is_valid_utf8(s)) {
        std::size_t at = 0;
        write_blocks_into_capacity(
            out, [&] { return at < s.size(); },
            [&](char* to) {
                const std::string_view block = s.substr(at, platform::LossyBlocks::kBlockBytes);
                at += block.size();
                if (needs_no_escape(block)) {
                    std::memcpy(to, block.data(), block.size());
                    return to + block.size();
                }
                for (const char c : block) {
                    const Written word = kWriterTable[static_cast<unsigned char>(c)];
                    std::memcpy(to, &word, sizeof word);
                    to += word >> 56;
                }
                return to;
            });
        return;
    }
    platform::LossyBlocks blocks(s);
    bool more = blocks.next();
    write_blocks_into_capacity(
        out, [&] { return more; },
        [&](char* to) {
            const std::string_view block = blocks.block();
            if (blocks.all_kept() && needs_no_escape(block)) {
                std::memcpy(to, block.data(), block.size());
                to += block.size();
            } else {
                for (std::size_t i = 0; i < block.size(); ++i) {
                    const unsigned byte_class = blocks.byte_class(i);
                    const Written kept = 0U - static_cast<Written>(byte_class & 1);
                    const Written replaced = 0U - static_cast<Written>(byte_class >> 1);
                    const Written word =
                        (kWriterTable[static_cast<unsigned char>(block[i])] & kept) | (kReplacementWritten & replaced);
                    std::memcpy(to, &word, sizeof word);
                    to += word >> 56;
                }
            }
            more = blocks.next();
            return to;
        });
}

// Sixteen bytes as one value, as the lossy blocks read them.
using Bytes = unsigned char __attribute__((vector_size(platform::LossyBlocks::kBlockBytes)));

template <class Comparison>
Bytes mask(Comparison comparison) {
    return reinterpret_cast<Bytes>(comparison);
}

// What each of sixteen bytes adds to the text when written: 5 for \u00xx,
// 1 for a short escape, else nothing; as the writer's table has it.
Bytes escape_extra(Bytes v) {
    const Bytes control = mask(v < 0x20);
    const Bytes short_control = mask(v == '\b') | mask(v == '\f') | mask(v == '\n') | mask(v == '\r') | mask(v == '\t');
    const Bytes quoted = mask(v == '"') | mask(v == '\\');
    return ((control & ~short_control) & 4) + ((control | quoted) & 1);
}

}  // namespace

std::size_t json_string_size_bound(std::string_view text) {
    constexpr std::size_t kBlock = platform::LossyBlocks::kBlockBytes;
    // A byte of the sums takes at most 5 a block: 51 blocks before it could overflow.
    constexpr std::size_t kBlocksPerSum = 51;
    std::size_t extra = 0;
    const char* at = text.data();
    std::size_t left = text.size();
    while (left >= kBlock) {
        Bytes sums{};
        const std::size_t blocks = std::min(left / kBlock, kBlocksPerSum);
        for (std::size_t b = 0; b < blocks; ++b, at += kBlock) {
            Bytes v;
            std::memcpy(&v, at, sizeof v);
            sums += escape_extra(v);
        }
        left -= blocks * kBlock;
        for (std::size_t i = 0; i < kBlock; ++i) extra += sums[i];
    }
    for (; left > 0; --left, ++at) extra += (kWriterTable[static_cast<unsigned char>(*at)] >> 56) - 1;
    return text.size() + extra + 2;
}

void append_json_string(std::string& out, std::string_view s, JsonStringRules rules) {
    if (rules == JsonStringRules::Writer) {
        out.push_back('"');
        append_writer_text(out, s);
        out.push_back('"');
        return;
    }
    // The tabular export's form: bytes as they stand, one run at a time.
    out.push_back('"');
    std::size_t run = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        if (const auto escape = common_escape(static_cast<char>(c)); !escape.empty()) {
            out += escape;
        } else {
            const auto unicode = unicode_escape(c);
            out.append(unicode.data(), unicode.size());
        }
        run = i + 1;
    }
    out.append(s.data() + run, s.size() - run);
    out.push_back('"');
}

}  // namespace tavrins::wire
