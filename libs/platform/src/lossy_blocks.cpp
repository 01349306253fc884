#include "tavrins/platform/lossy_blocks.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tavrins::platform {
namespace {

// Sixteen bytes as one value, by GCC's generic vectors: the same code
// becomes SSE2 on x86-64 and NEON on ARM. A comparison gives 0xFF in
// each byte where it holds and 0 elsewhere.
using Bytes = unsigned char __attribute__((vector_size(LossyBlocks::kBlockBytes)));

Bytes load(const unsigned char* at) {
    Bytes v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

Bytes mask(auto comparison) { return reinterpret_cast<Bytes>(comparison); }

bool any(Bytes v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

bool every(Bytes v) {
    std::uint64_t halves[2];
    std::memcpy(halves, &v, sizeof halves);
    return (halves[0] & halves[1]) == ~std::uint64_t{0};
}

// Bytes that read on from `later` into `earlier`: the value at position i is
// the one `back` places before it, from the block before where i < back.
// Done on the two halves as 64-bit numbers, first byte lowest, so that it
// stays in registers.
Bytes before(Bytes earlier, Bytes later, unsigned back) {
    using Halves = std::uint64_t __attribute__((vector_size(LossyBlocks::kBlockBytes)));
    static_assert(std::endian::native == std::endian::little);
    const auto low = reinterpret_cast<Halves>(later);
    // Each half's predecessor: the later block's first half for its second,
    // the earlier block's second half for its first.
    const Halves preceding = __builtin_shuffle(reinterpret_cast<Halves>(earlier), low, Halves{1, 2});
    return reinterpret_cast<Bytes>((low << (8 * back)) | (preceding >> (64 - 8 * back)));
}

// Whether `second` may follow `lead` as a character's second byte: a
// continuation byte, narrowed after E0 and F0 (no overlong forms), ED (no
// surrogates) and F4 (nothing beyond U+10FFFF).
Bytes may_follow(Bytes lead, Bytes second) {
    return mask((second & 0xC0) == 0x80) & ~(mask(lead == 0xE0) & mask(second < 0xA0)) &
           ~(mask(lead == 0xED) & mask(second > 0x9F)) & ~(mask(lead == 0xF0) & mask(second < 0x90)) &
           ~(mask(lead == 0xF4) & mask(second > 0x8F));
}

}  // namespace

bool LossyBlocks::next() {
    at_ += size_;
    if (at_ >= bytes_.size()) return false;
    size_ = std::min(kBlockBytes, bytes_.size() - at_);
    // A byte's class depends on the three bytes before it and the three after
    // it. Past the end of the text a zero byte stands in: it continues
    // nothing, as a character cut short by the end must not be continued.
    constexpr std::size_t kWindow = kBlockBytes + 3;
    unsigned char padded[kWindow];
    const auto* at = reinterpret_cast<const unsigned char*>(bytes_.data()) + at_;
    if (bytes_.size() - at_ < kWindow) {
        std::memset(padded, 0, sizeof padded);
        std::memcpy(padded, at, bytes_.size() - at_);
        at = padded;
    }

    const Bytes b0 = load(at);
    if (!any(b0 & 0x80)) {
        // ASCII is never part of another character, so all of it is kept,
        // and none of it reaches into the next block.
        std::memset(byte_classes_, static_cast<int>(ByteClass::Kept), sizeof byte_classes_);
        std::memset(taken_, 1, sizeof taken_);
        std::memset(formed_, 0xFF, sizeof formed_);
        all_kept_ = true;
        return true;
    }
    const Bytes b1 = load(at + 1);
    const Bytes b2 = load(at + 2);
    const Bytes b3 = load(at + 3);

    // Of the character each byte would begin: how long it should be, how
    // many bytes it takes before it ends or breaks off, and whether it is
    // whole.
    const Bytes ascii = mask(b0 < 0x80);
    const Bytes two = mask(b0 >= 0xC2) & mask(b0 <= 0xDF);
    const Bytes three = mask(b0 >= 0xE0) & mask(b0 <= 0xEF);
    const Bytes four = mask(b0 >= 0xF0) & mask(b0 <= 0xF4);
    const Bytes second = may_follow(b0, b1);
    const Bytes third = second & mask((b2 & 0xC0) == 0x80);
    const Bytes fourth = third & mask((b3 & 0xC0) == 0x80);
    const Bytes taken = 1 + ((two | three | four) & second & 1) + ((three | four) & third & 1) + (four & fourth & 1);
    const Bytes formed = ascii | (two & second) | (three & third) | (four & fourth);

    // A byte belongs to the character begun one, two or three bytes before
    // when that one takes it in; it is kept if that character is whole.
    Bytes earlier_taken;
    Bytes earlier_formed;
    std::memcpy(&earlier_taken, taken_, sizeof earlier_taken);
    std::memcpy(&earlier_formed, formed_, sizeof earlier_formed);
    const Bytes in_one = mask(before(earlier_taken, taken, 1) >= 2);
    const Bytes in_two = mask(before(earlier_taken, taken, 2) >= 3);
    const Bytes in_three = mask(before(earlier_taken, taken, 3) >= 4);
    const Bytes inside = in_one | in_two | in_three;
    const Bytes kept = (in_one & before(earlier_formed, formed, 1)) | (in_two & before(earlier_formed, formed, 2)) |
                       (in_three & before(earlier_formed, formed, 3)) | (~inside & formed);
    const Bytes replaced = ~inside & ~formed;
    const Bytes classes = (kept & static_cast<unsigned char>(ByteClass::Kept)) |
                          (replaced & static_cast<unsigned char>(ByteClass::Replaced));

    std::memcpy(byte_classes_, &classes, sizeof byte_classes_);
    std::memcpy(taken_, &taken, sizeof taken_);
    std::memcpy(formed_, &formed, sizeof formed_);
    // Bytes past the end of the text are zeros, kept: they do not spoil a
    // short last block that is whole.
    all_kept_ = every(kept);
    return true;
}

}  // namespace tavrins::platform
