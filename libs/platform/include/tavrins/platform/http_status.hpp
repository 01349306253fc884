// The standard reason phrases of HTTP statuses, in one table: the serve front
// door writes them in its status lines, and the updater names a server's
// refusal with them ("404 Not Found").
#pragma once

#include <string>
#include <string_view>

namespace tavrins::platform {

// The reason phrase of an HTTP status; empty when the code has no standard phrase.
[[nodiscard]] std::string_view reason_phrase(long status);

// "404 Not Found", or only the number when it has no phrase.
[[nodiscard]] std::string status_text(long status);

}  // namespace tavrins::platform
