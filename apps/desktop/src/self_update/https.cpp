/*
 * Fetches one address with libcurl, blocking the caller until the transfer ends, and streams the
 * body to the caller's sink instead of collecting it. While curl runs, one callback checks status
 * and size before passing each chunk on, and another polls the cancel flag. Both share a record on
 * the stack of https_get, where the body callback leaves its reason for stopping. Afterwards the
 * result is chosen in a fixed order: a refused status, then that recorded reason, then curl's own
 * code.
 */
#include "self_update/https.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace tavrins::app::self_update {

namespace {

// Global set-up was not thread-safe in every libcurl, so concurrent first requests wait here until
// one has done it.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Transfer {
    CURL* handle = nullptr;
    const ChunkSink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    const std::atomic<bool>* cancel = nullptr;
    bool status_refused = false;
    std::optional<UpdateError> failure;
};

// Returning anything but n makes curl stop with a general write error, so the real reason is kept
// in the Transfer first.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(t.handle, CURLINFO_RESPONSE_CODE, &status);
    // The body of a refused answer is never handed on.
    if (!is_success(status)) {
        t.status_refused = true;
        return 0;
    }
    // Counted before the chunk is handed on: with a cap of 10, 8 bytes received and a chunk of 4,
    // the total of 12 fails and the sink keeps only the first 8. Exactly 10 passes.
    t.received += n;
    if (t.received > t.max_bytes) {
        t.failure = UpdateError{UpdateErrorKind::TooLarge, fmt::format("more than {} bytes", t.max_bytes)};
        return 0;
    }
    if (auto written = (*t.sink)(std::span<const char>(data, n)); !written) {
        t.failure = std::move(written.error());
        return 0;
    }
    return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& t = *static_cast<Transfer*>(user);
    return t.cancel != nullptr && t.cancel->load() ? 1 : 0;
}

}  // namespace

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // The bare scheme with no host after it is refused too.
    if (url.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

std::expected<long, UpdateError> https_get(std::string_view url, std::string_view accept, const HttpsOptions& options,
                                           std::uint64_t max_bytes, const ChunkSink& sink) {
    if (!is_https_url(url)) return std::unexpected(UpdateError{UpdateErrorKind::NotHttps, std::string(url)});
    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(UpdateError{UpdateErrorKind::Transport, "cannot start a request"});
    CURL* h = easy.get();

    Transfer transfer{h, &sink, max_bytes, 0, options.cancel, false, std::nullopt};
    char error_text[CURL_ERROR_SIZE] = {};
    const std::string target(url);
    const std::string accept_header = fmt::format("Accept: {}", accept);
    // Curl does not copy this list, so it must live until the transfer is over.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, accept_header.c_str()));

    curl_easy_setopt(h, CURLOPT_URL, target.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
    // The check at the top sees only the first address; this keeps each redirect on https as well.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca_file;
    if (options.ca_file) {
        ca_file = options.ca_file->string();
        curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
        // Clears the default certificate folder, so that only the given file counts.
        curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    // Keeps curl from using signals for its timeouts, which is unsafe with several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    // Stops early when the server announces a larger size; on_body still counts, since a length
    // may not be announced.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    // Without this curl would not call on_progress, and cancel would go unnoticed.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    long status = 0;
    // Stays 0 when no answer arrived, which leads on to the errors below. A 404 is returned as a
    // value, not as an error, so the caller must check the status.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // A refused status wins over whatever the refusal did to the transfer.
    if (transfer.status_refused || (status != 0 && !is_success(status))) return status;
    // Must come before the look at code, which for a stop by on_body says only that writing
    // failed.
    if (transfer.failure) return std::unexpected(std::move(*transfer.failure));
    if (code == CURLE_OK) return status;
    if (code == CURLE_ABORTED_BY_CALLBACK) return std::unexpected(UpdateError{UpdateErrorKind::Cancelled, {}});
    if (code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(UpdateError{UpdateErrorKind::TooLarge, fmt::format("more than {} bytes", max_bytes)});
    }
    const std::string detail = error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code));
    return std::unexpected(UpdateError{UpdateErrorKind::Transport, detail});
}

}  // namespace tavrins::app::self_update
