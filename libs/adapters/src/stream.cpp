/*
 * Turns the JSON lines a CLI run prints into run events and one closeout. Output enters in chunks
 * through RunOutput::take, is cut at newlines by feed_stream_text, and each whole line goes to
 * parse_line, which pushes events and, for a result line, sets the state and the closeout. Once
 * the child has ended, RunOutput::finish reads the unfinished rest and hands out the outcome, so
 * the output has to be taken before that. The first parse failure is kept and stops further
 * reading. run_child_to_outcome makes an outcome of failures too.
 */
#include "tavrins/adapters/stream.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_skim.hpp"
#include "tavrins/adapters/diagnostic.hpp"
#include "tavrins/platform/log_line.hpp"
#include "tavrins/platform/overloaded.hpp"
#include "tavrins/platform/text.hpp"

namespace tavrins::adapters {
namespace {

using platform::is_blank;
using platform::Overloaded;
using platform::trim_white_space;

using Json = nlohmann::ordered_json;
using Kind = ClaudeCodeError::Kind;

constexpr std::string_view kInterruptedText = "Claude Code run interrupted";
constexpr std::string_view kFailedText = "Claude Code run failed";
// Counted in decoded characters, so the detail may take up to 2048 bytes of UTF-8.
constexpr std::size_t kMaxFailureDetailChars = 512;

// A kept line's room past this is let go once the line is read.
constexpr std::size_t kKeptLineRoom = 1u << 20;

ClaudeCodeError parse_failed(std::string text) { return {Kind::ParseFailed, std::move(text)}; }

// Room for `more` bytes in a line being kept, grown as a string grows but
// never past the longest line read, so a line near it is not held in twice
// its room.
void grow_for(std::string& line, std::size_t more) {
    const std::size_t needed = line.size() + more;
    if (needed <= line.capacity()) return;
    // A line of 990 bytes in a capacity of 1000 that gets 100 more needs 1090 and asks for 2000,
    // or for the line limit if that is lower. feed_stream_text has already checked that `needed`
    // is within the limit.
    line.reserve(std::max(needed, std::min(2 * line.capacity(), kMaxStreamLineBytes)));
}

// A member of an object; anything else has no members.
const Json* member(const Json* object, std::string_view key) {
    // Accepting null lets calls be nested: a missing "message" makes the lookup of its "content"
    // null as well, with no test in between.
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

Json* member(Json* object, std::string_view key) {
    // The caller passed an object it may change, so taking the const away from its member is
    // allowed.
    return const_cast<Json*>(member(static_cast<const Json*>(object), key));
}

std::optional<std::string> text_member(const Json* object, std::string_view key) {
    const auto* v = member(object, key);
    // A member of another type is treated like a missing one, so callers need only one fallback.
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// A text member moved out of its object, which keeps an empty text.
std::optional<std::string> taken_text_member(Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return std::move(it->get_ref<std::string&>());
}

// A non-negative JSON integer; fractions and negative numbers are not counts.
std::optional<std::uint64_t> count_member(const Json* object, std::string_view key) {
    const auto* v = member(object, key);
    if (v == nullptr) return std::nullopt;
    // The reader stores 5 as unsigned, -5 as signed and 5.0 as a float; only the first is a count
    // here. The signed test below covers a non-negative value held as signed.
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v->get<std::int64_t>());
    return std::nullopt;
}

// Dollars to whole millionths: 0.0123456 becomes 12345.6 and then 12346. A missing or non-numeric
// cost gives nothing, while a negative one gives 0.
std::optional<std::uint64_t> micro_usd(const Json* object) {
    const auto* v = member(object, "total_cost_usd");
    if (v == nullptr || !v->is_number()) return std::nullopt;
    const double scaled = v->get<double>() * 1'000'000.0;
    if (std::isnan(scaled) || scaled <= 0.0) return 0;
    const double rounded = std::round(scaled);  // halves away from zero
    // This is 2^64, the first value that does not fit. Converting a double that large to an
    // integer is undefined, so it is capped before the cast.
    if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

std::optional<char16_t> hex_unit(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    char16_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        // Each digit moves the earlier ones up by four bits, so four digits fill the 16-bit unit
        // exactly.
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
    // End of the input already written to `out`. A replacement sets it to at least 6, so 0 at the
    // end means that nothing was replaced.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') continue;
        if (i + 1 >= line.size() || line[i + 1] != 'u') {
            ++i;  // a two-character escape, "\\" included
            continue;
        }
        const auto unit = hex_unit(line, i + 2);
        // A malformed escape is left as it stands, for the JSON reader to refuse.
        if (!unit) continue;
        // With the backslash at `i`, the escape takes six characters, so a partner would have its
        // backslash at i + 6, its "u" at i + 7 and its digits from i + 8. The length is tested
        // before either index is used.
        const bool paired = is_high_surrogate(*unit) && i + 7 < line.size() && line[i + 6] == '\\' &&
                            line[i + 7] == 'u' && hex_unit(line, i + 8).transform(is_low_surrogate).value_or(false);
        if (paired) {
            // A pair is twelve characters: eleven here and one from the loop. The other escapes
            // step over six in the same way.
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

// Whether the line, UTF-8 by now, must be read whole: it is not JSON (the
// reader then says why), or it is an object of a type that gives events or
// the closeout. Every other line, however long, is checked and passed over
// without a copy.
bool needs_reading(std::string_view line) {
    const SkimmedJson skimmed = skim_json(line);
    if (!skimmed.valid || skimmed.type_undecided) return true;
    if (!skimmed.type) return false;
    const std::string_view type = *skimmed.type;
    // These must be the types parse_line acts on: one handled there but absent here would be
    // passed over before it is read.
    return type == "assistant" || type == "result" || type == "control_request" || type == "control_response";
}

// Makes foreign text fit for one line of a message: each control character, line breaks included,
// becomes a space, and the text ends after kMaxFailureDetailChars characters. Going by decoded
// characters means the cut never falls inside one.
std::string sanitized_detail(std::string_view text) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < kMaxFailureDetailChars; ++chars) {
        const platform::Utf8Char decoded = platform::decode_utf8(text, i);
        const char32_t c = decoded.code_point;
        // The control ranges below the space, and from DEL to the end of the C1 block.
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
            // The remaining kinds use the text they carry; for ProcessFailed that is the child's
            // standard error.
            return error.text;
    }
}

// Leaves the turns, duration and cost at their defaults; only a result line has figures to fill
// in.
RunCloseout empty_closeout(const RunId& run_id, std::string summary, std::optional<std::string> result_text) {
    RunCloseout closeout;
    closeout.run_id = run_id;
    closeout.summary = std::move(summary);
    closeout.result_text = std::move(result_text);
    return closeout;
}

}  // namespace

// The size counted for an event: a fixed frame, the run id and the texts of its kind. Kinds
// without free text count a fixed figure.
std::size_t RunEventBytes::operator()(const RunEvent& event) const {
    using K = RunEventKind;
    const std::size_t texts =
        std::visit(Overloaded{
                       [](const K::Token& e) { return json_text_bytes(e.text); },
                       [](const K::ToolCall& e) { return json_text_bytes(e.name) + 2 + json_text_bytes(e.detail); },
                       [](const K::Artifact& e) { return json_text_bytes(e.text); },
                       [](const K::WaitingForApproval& e) { return json_text_bytes(e.text); },
                       [](const K::Complete&) { return std::size_t{16}; },
                       [](const K::Failed& e) { return json_text_bytes(e.text); },
                       [](const K::LinesDropped&) { return std::size_t{96}; },
                       [](const K::EventsLeftOut&) { return std::size_t{96}; },
                   },
                   event.kind.value);
    return kEventFrameBytes + json_text_bytes(event.run_id.value) + texts;
}

// Events from the stream go through here, so that their texts are cut and their numbers run on
// without a gap in the order they were read.
void ClaudeStreamParser::push(RunEventKind kind) {
    using K = RunEventKind;
    std::visit(Overloaded{
                   [](K::Token& e) { cut_event_text(e.text); },
                   // Within one bound as the page shows it, "name: detail".
                   [](K::ToolCall& e) {
                       // The name is cut first because the detail's bound depends on the size it
                       // has left: a name of 10 bytes leaves the detail the whole bound less 12,
                       // the last 2 being for ": ".
                       cut_event_text(e.name, kMaxEventTextBytes / 4);
                       cut_event_text(e.detail, kMaxEventTextBytes - e.name.size() - 2);
                   },
                   [](K::Artifact& e) { cut_event_text(e.text); },
                   [](K::WaitingForApproval& e) { cut_event_text(e.text); },
                   [](K::Failed& e) { cut_event_text(e.text); },
                   [](auto&) {},
               },
               kind.value);
    events_.push(RunEvent{run_id_, std::move(kind), next_sequence_++});
}

void ClaudeStreamParser::drop_line(std::size_t bytes) {
    ++dropped_.count;
    dropped_.longest_bytes = std::max(dropped_.longest_bytes, bytes);
    // A dropped line is still output. Without this, a failed process that wrote only overlong
    // lines would be taken by RunOutput::finish for one that wrote nothing.
    saw_output_ = true;
}

// The kept rest, a whole line by now, is read and let go; a long one's room
// goes with it rather than stay for the rest of the run.
std::expected<void, ClaudeCodeError> ClaudeStreamParser::parse_pending() {
    // The result is held while the line is let go, so a line that failed is not left behind to be
    // read again.
    auto parsed = parse_line(pending_);
    if (pending_.capacity() > kKeptLineRoom) {
        pending_ = std::string();
    } else {
        // Clearing keeps the room, so that the next short line can use it again.
        pending_.clear();
    }
    return parsed;
}

// Chunks may end anywhere: "ab\ncd" and then "e\n" reads "ab" in place, keeps "cd", and reads
// "cde" when its newline comes. On a parse failure it returns at once and the rest of the chunk is
// not read.
std::expected<void, ClaudeCodeError> ClaudeStreamParser::feed_stream_text(std::string_view text) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const bool ends = end != std::string_view::npos;
        const std::string_view piece = ends ? text.substr(0, end) : text;
        text.remove_prefix(ends ? end + 1 : text.size());
        if (dropping_) {
            // Only the length of an overlong line is followed, for the report; its bytes are not
            // kept.
            dropping_bytes_ += piece.size();
        } else if (pending_.size() + piece.size() > kMaxStreamLineBytes) {
            // The newline is not counted, so a line of exactly kMaxStreamLineBytes is still read.
            // The part kept so far is freed at once.
            dropping_ = true;
            dropping_bytes_ = pending_.size() + piece.size();
            pending_ = std::string();
        } else if (ends && pending_.empty()) {
            // A whole line where it lies: no copy.
            if (auto parsed = parse_line(piece); !parsed) return parsed;
            continue;
        } else {
            grow_for(pending_, piece.size());
            pending_.append(piece);
        }
        // Without a newline the piece was the whole rest of the chunk, and the line goes on in the
        // next one.
        if (!ends) return {};
        // An overlong line that arrives in one piece is marked above and counted here in the same
        // turn.
        if (dropping_) {
            drop_line(dropping_bytes_);
            dropping_ = false;
            continue;
        }
        if (auto parsed = parse_pending(); !parsed) return parsed;
    }
    return {};
}

// The last line may lack its newline, so whatever is held is dealt with first: a line being
// dropped is counted, a kept one is read. It may well be the result line, so the closeout is
// tested only afterwards.
std::expected<RunOutcome, ClaudeCodeError> ClaudeStreamParser::finish_stream() {
    if (dropping_) {
        drop_line(dropping_bytes_);
        dropping_ = false;
    } else if (!pending_.empty()) {
        if (auto parsed = parse_pending(); !parsed) return std::unexpected(std::move(parsed.error()));
    }
    if (!closeout_) return std::unexpected(ClaudeCodeError{Kind::NoResultMessage, {}});
    auto events = events_.kept([&](std::uint64_t count, const RunEvent& before) {
        // The marker for events left out is numbered right after the event before it.
        return RunEvent{run_id_, {RunEventKind::EventsLeftOut{count}}, before.sequence + 1};
    });
    return RunOutcome{closeout_, std::move(events), state_};
}

std::expected<void, ClaudeCodeError> ClaudeStreamParser::parse_line(std::string_view raw) {
    // Bytes that are not UTF-8 read as U+FFFD, each sequence once, as the
    // whole output would: a line never splits a character.
    if (!platform::is_valid_utf8(raw)) return parse_line(platform::lossy_utf8(raw));
    const auto line = trim_white_space(raw);
    if (line.empty()) return {};
    // Set before the line is judged, so a line that cannot be read counts as output too, and
    // RunOutput::finish reports the parse failure rather than a failed process.
    saw_output_ = true;
    if (!needs_reading(line)) return {};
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
        auto* content = member(member(&value, "message"), "content");
        if (content == nullptr || !content->is_array()) return {};
        // Not const: a text is moved out of the parsed line, never copied.
        for (auto& item : *content) {
            // Items of other types give no event. A missing type is an empty optional, which
            // equals neither text.
            const auto item_type = text_member(&item, "type");
            if (item_type == "text") {
                if (auto text = taken_text_member(item, "text")) push({RunEventKind::Token{std::move(*text)}});
            } else if (item_type == "tool_use") {
                std::string name = text_member(&item, "name").value_or("unknown");
                std::string detail;
                // The tool's id is preferred as the detail, then its input as compact JSON, then a
                // fixed text.
                if (auto id = text_member(&item, "id")) {
                    detail = std::move(*id);
                } else if (const auto* input = member(&item, "input")) {
                    // This runs outside the try above, so bytes that are not UTF-8 are replaced
                    // rather than raise an exception.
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
        // Only a literal true grants; a missing member or one of another type is shown as denied.
        const bool granted = approved != nullptr && approved->is_boolean() && approved->get<bool>();
        push({RunEventKind::Token{granted ? "Claude Code approval granted" : "Claude Code approval denied"}});
        return {};
    }
    if (*type != "result") return {};

    // A result without a subtype counts as an error and so ends the run as failed.
    const std::string subtype = text_member(&value, "subtype").value_or("error");
    const auto result = text_member(&value, "result");
    const auto* is_error_member = member(&value, "is_error");
    const bool is_error = is_error_member != nullptr && is_error_member->is_boolean() && is_error_member->get<bool>();
    // A blank result is never shown: the event and the summary use their fallback texts instead.
    const bool result_shown = result && !is_blank(*result);
    const auto failed_with = [&](std::string_view fallback) {
        return RunEventKind{RunEventKind::Failed{result_shown ? *result : std::string(fallback)}};
    };
    // Failed unless a branch below says otherwise, which covers unknown subtypes too.
    HarnessRunState state = HarnessRunState::Failed;
    RunEventKind event;
    // A "success" that also has is_error set falls to the next branch and counts as failed.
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

    // A result of spaces alone gives the fallback summary but is still kept as the result text;
    // only an empty one is left out.
    auto closeout =
        empty_closeout(run_id_, result_shown ? *result : fmt::format("Claude Code run ended with {}", subtype),
                       result && !result->empty() ? result : std::nullopt);
    const auto turns = count_member(&value, "num_turns").value_or(0);
    // Tested before the cast, which would turn 4294967296 turns into 0.
    if (turns > std::numeric_limits<std::uint32_t>::max())
        return std::unexpected(parse_failed("num_turns exceeds u32"));
    closeout.num_turns = static_cast<std::uint32_t>(turns);
    // A missing duration reads as 0, whereas a missing cost stays empty.
    closeout.duration_ms = count_member(&value, "duration_ms").value_or(0);
    closeout.cost_micro_usd = micro_usd(&value);
    // A closeout that breaks a limit is a parse failure, and closeout_ stays as it was.
    if (const auto violation = validate_closeout(closeout)) {
        return std::unexpected(parse_failed(
            fmt::format("invalid closeout from stream: {}",
                        diagnostic_text(HarnessControllerError{HarnessControllerError::InvalidCloseout{*violation}}))));
    }
    closeout_ = std::move(closeout);
    return {};
}

void RunOutput::take(std::string_view bytes) {
    // After the first failure later bytes are ignored, so finish reports the original cause.
    if (failure_) return;
    if (auto fed = parser_.feed_stream_text(bytes); !fed) failure_ = std::move(fed.error());
}

std::expected<RunOutcome, ClaudeCodeError> RunOutput::finish(const ChildOutput& ended) {
    // Standard error explains a failed process only when it printed nothing. Once there is output,
    // the stream decides, so a non-zero exit after a result line still gives that result's
    // outcome.
    if (!ended.success && !parser_.saw_output())
        return std::unexpected(ClaudeCodeError{Kind::ProcessFailed, ended.stderr_text});
    if (failure_) return std::unexpected(*failure_);
    return parser_.finish_stream();
}

RunOutcome run_child_to_outcome(const std::shared_ptr<ClaudeChildHandle>& child, RunOutput& output,
                                const RunId& run_id) {
    // The child is waited for first, because finish needs to know how it ended. If waiting fails,
    // the output is not consulted at all.
    auto ended = child->wait();
    if (!ended) return failed_outcome(run_id, claude_error_of(ended.error()));
    auto finished = output.finish(*ended);
    RunOutcome outcome = finished ? std::move(*finished) : failed_outcome(run_id, finished.error());
    // A line too long to read is dropped and the run goes on with the
    // others; the run itself says so, as does standard error.
    if (const DroppedLines dropped = output.dropped_lines(); dropped.count > 0) {
        platform::log_line(
            "claude-code: {}: {} output line(s) longer than {} bytes were dropped unread (the longest {} bytes); "
            "the run goes on without them",
            run_id.value, dropped.count, kMaxStreamLineBytes, dropped.longest_bytes);
        auto& events = outcome.events;
        // The notice goes just before the last event, so that the event that ends the run stays
        // last. If that one has number 4, the notice takes 4 and the last becomes 5; with no
        // events the notice stands alone as 0.
        const std::uint64_t at_number = events.empty() ? 0 : events.back().sequence;
        const auto at = events.empty() ? events.end() : std::prev(events.end());
        events.insert(at,
                      RunEvent{run_id, {RunEventKind::LinesDropped{dropped.count, dropped.longest_bytes}}, at_number});
        if (events.size() > 1) events.back().sequence = at_number + 1;
    }
    return outcome;
}

// An outcome for a run that was interrupted, built without any stream. The event is a Failed one,
// as for an interrupted result line; the state is what tells the two apart.
RunOutcome interrupted_outcome(const RunId& run_id) {
    RunOutcome outcome;
    outcome.closeout = empty_closeout(run_id, std::string(kInterruptedText), std::string(kInterruptedText));
    outcome.events = {RunEvent{run_id, {RunEventKind::Failed{std::string(kInterruptedText)}}, 0}};
    outcome.state = HarnessRunState::Interrupted;
    return outcome;
}

RunOutcome failed_outcome(const RunId& run_id, const ClaudeCodeError& error) {
    // The cleaned detail goes into the event and the closeout's result text, while the summary
    // stays fixed. A missing model reads "Claude Code run failed: missing model"; a blank detail
    // leaves the bare text, without the colon.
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
