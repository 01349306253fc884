#include "tavrins/adapters/stream.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_skim.hpp"
#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::is_blank;
using platform::trim_white_space;

using Json = nlohmann::ordered_json;
using Kind = ClaudeCodeError::Kind;

constexpr std::string_view kInterruptedText = "Claude Code run interrupted";
constexpr std::string_view kFailedText = "Claude Code run failed";
constexpr std::size_t kMaxFailureDetailChars = 512;

ClaudeCodeError parse_failed(std::string text) { return {Kind::ParseFailed, std::move(text)}; }

// A member of an object; anything else has no members.
const Json* member(const Json* object, std::string_view key) {
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json* object, std::string_view key) {
    const auto* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A non-negative JSON integer; fractions and negative numbers are not counts.
std::optional<std::uint64_t> count_member(const Json* object, std::string_view key) {
    const auto* v = member(object, key);
    if (v == nullptr) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::uint64_t> micro_usd(const Json* object) {
    const auto* v = member(object, "total_cost_usd");
    if (v == nullptr || !v->is_number()) return std::nullopt;
    const double scaled = v->get<double>() * 1'000'000.0;
    if (std::isnan(scaled) || scaled <= 0.0) return 0;
    const double rounded = std::round(scaled);  // halves away from zero
    if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::optional<char16_t> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    char16_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        unit = static_cast<char16_t>(unit << 4);
        if (c >= '0' && c <= '9') {
            unit = static_cast<char16_t>(unit | (c - '0'));
        } else if (c >= 'a' && c <= 'f') {
            unit = static_cast<char16_t>(unit | (c - 'a' + 10));
        } else if (c >= 'A' && c <= 'F') {
            unit = static_cast<char16_t>(unit | (c - 'A' + 10));
        } else {
            return std::nullopt;
        }
    }
    return unit;
}

bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The CLI writes JSON with a JavaScript serialiser, which escapes half of a
// cut surrogate pair as a lone "\ud83d". The JSON reader refuses that, so each
// lone half becomes "\ufffd" first: the text keeps U+FFFD in its place, as it
// does for bytes that are not UTF-8. Escapes are walked in order, so the "u"
// after an escaped backslash is never taken for an escape. Nothing when the
// line has no lone half, so that it is read where it lies.
std::optional<std::string> with_lone_surrogates_replaced(std::string_view line) {
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') continue;
        if (i + 1 >= line.size() || line[i + 1] != 'u') {
            ++i;  // a two-character escape, "\\" included
            continue;
        }
        const auto unit = hex_unit(line, i + 2);
        if (!unit) continue;
        const bool paired = is_high_surrogate(*unit) && i + 7 < line.size() && line[i + 6] == '\\' &&
                            line[i + 7] == 'u' && hex_unit(line, i + 8).transform(is_low_surrogate).value_or(false);
        if (paired) {
            i += 11;
        } else if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            out.append(line.substr(copied, i - copied)).append("\\ufffd");
            copied = i + 6;
            i += 5;
        } else {
            i += 5;
        }
    }
    if (copied == 0) return std::nullopt;
    out.append(line.substr(copied));
    return out;
}

// Whether the line must be read whole: it is not JSON (the reader then says
// why), or it is an object of a type that gives events or the closeout.
// Every other line, however long, is checked and passed over without a copy.
bool needs_reading(std::string_view line) {
    if (!platform::is_valid_utf8(line)) return true;
    const SkimmedJson skimmed = skim_json(line);
    if (!skimmed.valid || skimmed.type_undecided) return true;
    if (!skimmed.type) return false;
    const std::string_view type = *skimmed.type;
    return type == "assistant" || type == "result" || type == "control_request" || type == "control_response";
}

std::string sanitized_detail(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < kMaxFailureDetailChars; ++chars) {
        const platform::Utf8Char decoded = platform::decode_utf8(text, i);
        const char32_t c = decoded.code_point;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) {
            out += ' ';
        } else {
            out.append(text.substr(i, decoded.length));
        }
        i += decoded.length;
    }
    return out;
}

std::string failure_detail(const ClaudeCodeError& error) {
    switch (error.kind) {
        case Kind::MissingPrompt:
            return "missing prompt";
        case Kind::MissingModel:
            return "missing model";
        case Kind::UnsupportedPermissionMode:
            return "unsupported permission mode";
        case Kind::ParseFailed:
            return fmt::format("failed to parse Claude stream: {}", error.text);
        case Kind::NoResultMessage:
            return "Claude stream ended without a result message";
        default:
            return error.text;
    }
}

RunCloseout empty_closeout(const RunId& run_id, std::string summary, std::optional<std::string> result_text) {
    RunCloseout closeout;
    closeout.run_id = run_id;
    closeout.summary = std::move(summary);
    closeout.result_text = std::move(result_text);
    return closeout;
}

}  // namespace

void ClaudeStreamParser::push(RunEventKind kind) { events_.push(RunEvent{run_id_, std::move(kind), next_sequence_++}); }

// Lines are read where they lie in `text`; only an unterminated rest is
// kept, so a long line is never copied on its way to the reader.
std::expected<void, ClaudeCodeError> ClaudeStreamParser::feed_stream_text(std::string_view text) {
    if (!pending_.empty()) {
        const auto end = text.find('\n');
        if (end == std::string_view::npos) {
            pending_.append(text);
            return {};
        }
        pending_.append(text.substr(0, end));
        const std::string line = std::exchange(pending_, {});
        text.remove_prefix(end + 1);
        if (auto parsed = parse_line(line); !parsed) {
            pending_.assign(text);
            return parsed;
        }
    }
    for (auto end = text.find('\n'); end != std::string_view::npos; end = text.find('\n')) {
        auto parsed = parse_line(text.substr(0, end));
        text.remove_prefix(end + 1);
        if (!parsed) {
            pending_.assign(text);
            return parsed;
        }
    }
    pending_.assign(text);
    return {};
}

std::expected<RunOutcome, ClaudeCodeError> ClaudeStreamParser::finish_stream() {
    if (!is_blank(pending_)) {
        const std::string last = std::exchange(pending_, {});
        if (auto parsed = parse_line(last); !parsed) return std::unexpected(std::move(parsed.error()));
    }
    if (!closeout_) return std::unexpected(ClaudeCodeError{Kind::NoResultMessage, {}});
    auto events = events_.kept([&](std::uint64_t count, const RunEvent& before) {
        return RunEvent{run_id_, {RunEventKind::EventsLeftOut{count}}, before.sequence + 1};
    });
    return RunOutcome{closeout_, std::move(events), state_};
}

std::expected<void, ClaudeCodeError> ClaudeStreamParser::parse_line(std::string_view raw) {
    const auto line = trim_white_space(raw);
    if (line.empty() || !needs_reading(line)) return {};
    Json value;
    try {
        const auto mended = with_lone_surrogates_replaced(line);
        value = mended ? Json::parse(*mended) : Json::parse(line);
    } catch (const Json::exception& e) {
        return std::unexpected(parse_failed(e.what()));
    }
    const auto type = text_member(&value, "type");
    if (!type) return {};
    if (*type == "assistant") {
        const auto* content = member(member(&value, "message"), "content");
        if (content == nullptr || !content->is_array()) return {};
        for (const auto& item : *content) {
            const auto item_type = text_member(&item, "type");
            if (item_type == "text") {
                if (auto text = text_member(&item, "text")) push({RunEventKind::Token{std::move(*text)}});
            } else if (item_type == "tool_use") {
                std::string name = text_member(&item, "name").value_or("unknown");
                std::string detail;
                if (auto id = text_member(&item, "id")) {
                    detail = std::move(*id);
                } else if (const auto* input = member(&item, "input")) {
                    detail = input->dump(-1, ' ', false, Json::error_handler_t::replace);
                } else {
                    detail = "tool call";
                }
                push({RunEventKind::ToolCall{std::move(name), std::move(detail)}});
            }
        }
        return {};
    }
    if (*type == "control_request") {
        const auto tool = text_member(member(&value, "request"), "tool_name").value_or("tool");
        push({RunEventKind::WaitingForApproval{fmt::format("Claude Code requested approval for {}", tool)}});
        return {};
    }
    if (*type == "control_response") {
        const auto* approved = member(member(&value, "response"), "approved");
        const bool granted = approved != nullptr && approved->is_boolean() && approved->get<bool>();
        push({RunEventKind::Token{granted ? "Claude Code approval granted" : "Claude Code approval denied"}});
        return {};
    }
    if (*type != "result") return {};

    const std::string subtype = text_member(&value, "subtype").value_or("error");
    const auto result = text_member(&value, "result");
    const auto* is_error_member = member(&value, "is_error");
    const bool is_error = is_error_member != nullptr && is_error_member->is_boolean() && is_error_member->get<bool>();
    const bool result_shown = result && !is_blank(*result);
    const auto failed_with = [&](std::string_view fallback) {
        return RunEventKind{RunEventKind::Failed{result_shown ? *result : std::string(fallback)}};
    };
    HarnessRunState state = HarnessRunState::Failed;
    RunEventKind event;
    if (subtype == "success" && !is_error) {
        state = HarnessRunState::Completed;
        event = {RunEventKind::Complete{}};
    } else if (subtype == "success" || subtype == "error") {
        event = failed_with(kFailedText);
    } else if (subtype == "interrupted" || subtype == "aborted") {
        state = HarnessRunState::Interrupted;
        event = failed_with(kInterruptedText);
    } else {
        event = {RunEventKind::Failed{fmt::format("Unknown Claude Code result subtype: {}", subtype)}};
    }
    state_ = state;
    push(std::move(event));

    auto closeout =
        empty_closeout(run_id_, result_shown ? *result : fmt::format("Claude Code run ended with {}", subtype),
                       result && !result->empty() ? result : std::nullopt);
    const auto turns = count_member(&value, "num_turns").value_or(0);
    if (turns > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(parse_failed("num_turns exceeds u32"));
    closeout.num_turns = static_cast<std::uint32_t>(turns);
    closeout.duration_ms = count_member(&value, "duration_ms").value_or(0);
    closeout.cost_micro_usd = micro_usd(&value);
    if (const auto violation = validate_closeout(closeout)) {
        return std::unexpected(parse_failed(
            fmt::format("invalid closeout from stream: {}",
                        diagnostic_text(HarnessControllerError{HarnessControllerError::InvalidCloseout{*violation}}))));
    }
    closeout_ = std::move(closeout);
    return {};
}

RunOutcome run_child_to_outcome(const std::shared_ptr<ClaudeChildHandle>& child, const RunId& run_id) {
    auto output = child->wait();
    if (!output) return failed_outcome(run_id, claude_error_of(output.error()));
    auto parsed = [&]() -> std::expected<RunOutcome, ClaudeCodeError> {
        if (!output->success && is_blank(output->stdout_text))
            return std::unexpected(ClaudeCodeError{Kind::ProcessFailed, std::move(output->stderr_text)});
        ClaudeStreamParser parser(run_id);
        if (auto fed = parser.feed_stream_text(output->stdout_text); !fed)
            return std::unexpected(std::move(fed.error()));
        return parser.finish_stream();
    }();
    RunOutcome outcome = parsed ? std::move(*parsed) : failed_outcome(run_id, parsed.error());
    // A line too long to keep is left out and the run goes on with the
    // others; the run itself says so, as does standard error.
    if (const auto& left_out = output->left_out_lines; !left_out.empty()) {
        const std::size_t longest = std::ranges::max(left_out);
        platform::log_line(
            "claude-code: {}: {} output line(s) longer than the reader keeps were left out (the longest {} bytes); "
            "the run goes on without them",
            run_id.value, left_out.size(), longest);
        auto& events = outcome.events;
        const std::uint64_t at_number = events.empty() ? 0 : events.back().sequence;
        const auto at = events.empty() ? events.end() : std::prev(events.end());
        events.insert(at, RunEvent{run_id, {RunEventKind::LinesDropped{left_out.size(), longest}}, at_number});
        if (events.size() > 1) events.back().sequence = at_number + 1;
    }
    return outcome;
}

RunOutcome interrupted_outcome(const RunId& run_id) {
    RunOutcome outcome;
    outcome.closeout = empty_closeout(run_id, std::string(kInterruptedText), std::string(kInterruptedText));
    outcome.events = {RunEvent{run_id, {RunEventKind::Failed{std::string(kInterruptedText)}}, 0}};
    outcome.state = HarnessRunState::Interrupted;
    return outcome;
}

RunOutcome failed_outcome(const RunId& run_id, const ClaudeCodeError& error) {
    const std::string detail = sanitized_detail(failure_detail(error));
    const std::string event_text =
        is_blank(detail) ? std::string(kFailedText) : fmt::format("Claude Code run failed: {}", detail);
    RunOutcome outcome;
    outcome.closeout = empty_closeout(run_id, std::string(kFailedText), detail);
    outcome.events = {RunEvent{run_id, {RunEventKind::Failed{event_text}}, 0}};
    outcome.state = HarnessRunState::Failed;
    return outcome;
}

}  // namespace tavrins::adapters
