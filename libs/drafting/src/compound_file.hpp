// Recognising the OLE compound file a .docx is sometimes mistaken for: a
// password-protected document (its package encrypted inside one) or a
// Word 97-2003 document. Only the directory's stream names are read, so the
// refusal can say what the file is; nothing of a stream's content is.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrins::drafting::detail {

enum class CompoundFileContent : std::uint8_t {
    EncryptedPackage,  // an "EncryptionInfo" stream: the package under a password
    WordBinary,        // a "WordDocument" stream: Word 97-2003
    Other,
};

// What the compound file `file` holds, or nothing when it is none (its
// first eight bytes are not the compound file signature).
[[nodiscard]] std::optional<CompoundFileContent> compound_file_content(std::string_view file);

}  // namespace tavrins::drafting::detail
