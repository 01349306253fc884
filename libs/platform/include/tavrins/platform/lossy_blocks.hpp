// Long texts read as UTF-8 sixteen bytes at a time: what the lossy form
// (`lossy_utf8`) makes of each byte, for the scanners that copy or escape
// whole documents.
//
// Read one character at a time, bytes that are far from UTF-8 (a scan, a
// .docx) cost a hard-to-foresee decision on every character. Here the classes
// of a block's sixteen bytes are found together from the bytes around
// them, so such bytes cost hardly more than text, and a block of text is
// known whole at once. The classes are exactly those that `decode_utf8` gives
// one character at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tavrins::platform {

// What the lossy form makes of one byte.
enum class ByteClass : std::uint8_t {
    Dropped = 0,   // a later byte of an ill-formed sequence
    Kept = 1,      // part of a well-formed character: written as it is
    Replaced = 2,  // the first byte of an ill-formed sequence: written as U+FFFD
};

class LossyBlocks {
public:
    static constexpr std::size_t kBlockBytes = 16;

    explicit LossyBlocks(std::string_view bytes) : bytes_(bytes) {}

    // Moves to the next block, of `kBlockBytes` bytes or the fewer that are
    // left; false once every byte was given.
    [[nodiscard]] bool next();

    // The current block's bytes, within the text given.
    [[nodiscard]] std::string_view block() const { return bytes_.substr(at_, size_); }
    // The class of the block's byte `i`, as a number: the scanners pick what
    // to write by it without branching.
    [[nodiscard]] unsigned byte_class(std::size_t i) const { return byte_classes_[i]; }
    // Every byte of the block kept: the block is written as it stands.
    [[nodiscard]] bool all_kept() const { return all_kept_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::size_t size_ = 0;
    bool all_kept_ = true;
    unsigned char byte_classes_[kBlockBytes] = {};
    // Of the block before: how many bytes the character begun at each
    // position takes, and whether it is well-formed. Its last three tell
    // whether this block's first bytes belong to a character begun there.
    unsigned char taken_[kBlockBytes] = {};
    unsigned char formed_[kBlockBytes] = {};
};

}  // namespace tavrins::platform
