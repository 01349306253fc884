// How one command is bound to the dispatcher.
//
// A command body is a plain function whose parameters say what it needs, in
// the fixed order app, runtime, req:
//
//   wire::CommandResult<WorkspaceGetResp> workspace_get(runtime::AppRuntime& runtime, WorkspaceGetReq req);
//
// `bind<&workspace_get>("workspace_get")` turns it into a table entry that
// reads the request, runs the body and settles the page's call.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ipc/events.hpp"
#include "runtime/app_runtime.hpp"
#include "tavrins/wire/codec.hpp"
#include "tavrins/wire/ipc_types.hpp"
#include "tavrins/wire/type_description.hpp"

namespace tavrins::ipc {

// Which of app, runtime and req a command declares.
enum class ParamShape : std::uint8_t { none, runtime, req, runtime_req, app_runtime_req };

// Settles the page's call once with a value: rejected with an error object
// or a call-fault text, or resolved by one of the shell's own commands.
using Settle = std::function<void(bool resolved, wire::Value value)>;

// Resolves the page's call with its result already written as compact JSON.
// A command's result is written once, straight from its record
// (wire::append_json), and travels on as that text: a front door puts it on
// the wire or into a script without reading or writing it again.
using SettleWritten = std::function<void(std::shared_ptr<const std::string> resolved_json)>;

// A bound command settles its call exactly once, through one of the two.
struct Invocation {
    std::string command;
    // The call's argument object, moved in by the front door; the request is
    // read out of it when the command starts.
    wire::Value payload;
    Settle settle;           // a rejection
    SettleWritten resolved;  // the result
};

// What a running command may take: the application handle and the one runtime.
struct CommandContext {
    const AppHandle* app = nullptr;
    std::shared_ptr<runtime::AppRuntime> runtime;
};

// Describes a type for the exported type collection (see type_description.hpp).
using DescribeFn = wire::TypeDescription (*)(wire::TypeCollection& collection);

// A command whose answer does not depend on its arguments may keep the last
// one it gave while nothing it was built on changed: the resolved value as
// written JSON, taken from memory without a trip to the store and without
// waiting on another thread's work (a lock held only to copy a pointer is
// fine), or null when none holds now. The page bridge answers an admitted
// call with it on the calling front door's thread instead of starting a task.
using KeptAnswerFn = std::shared_ptr<const std::string> (*)(runtime::AppRuntime& runtime);

struct CommandBinding {
    std::string_view name;
    ParamShape shape = ParamShape::none;
    void (*run)(const CommandContext& context, Invocation& call) = nullptr;
    // The request record's description; null for a command without request.
    DescribeFn describe_request = nullptr;
    // The outcome as a reference to Result<Resp, IpcErrorDto>.
    DescribeFn describe_result = nullptr;
    // Null for a command that keeps no answer.
    KeptAnswerFn kept_answer = nullptr;
};

// A text of the request's own fields this long or longer (a file's Base64
// text) moves from the call's arguments into the request; a shorter one is
// copied as the reader reads it.
inline constexpr std::size_t kMovedTextBytes = 64 * 1024;

namespace detail {

template <class F>
struct BodyTraits;

template <class R>
struct BodyTraits<wire::CommandResult<R> (*)()> {
    static constexpr ParamShape shape = ParamShape::none;
    using Req = void;
    using Resp = R;
};
template <class R>
struct BodyTraits<wire::CommandResult<R> (*)(runtime::AppRuntime&)> {
    static constexpr ParamShape shape = ParamShape::runtime;
    using Req = void;
    using Resp = R;
};
template <class R, class Q>
struct BodyTraits<wire::CommandResult<R> (*)(Q)> {
    static constexpr ParamShape shape = ParamShape::req;
    using Req = std::decay_t<Q>;
    using Resp = R;
};
template <class R, class Q>
struct BodyTraits<wire::CommandResult<R> (*)(runtime::AppRuntime&, Q)> {
    static constexpr ParamShape shape = ParamShape::runtime_req;
    using Req = std::decay_t<Q>;
    using Resp = R;
};
template <class R, class Q>
struct BodyTraits<wire::CommandResult<R> (*)(const AppHandle&, runtime::AppRuntime&, Q)> {
    static constexpr ParamShape shape = ParamShape::app_runtime_req;
    using Req = std::decay_t<Q>;
    using Resp = R;
};

// Calls `visit(index, member)` for each of the request's text fields, with
// the field's index among all its fields.
template <class Req, class Visit>
void for_each_text_field(Visit&& visit) {
    std::apply(
        [&](const auto&... fields) {
            std::size_t index = 0;
            const auto one = [&](const auto& field) {
                const std::size_t at = index++;
                if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::member_type, std::string>)
                    visit(at, field.member);
            };
            (one(fields), ...);
        },
        wire::description_of<Req>().fields);
}

// The long texts of the request's own text fields, moved out of `request`
// (each left an empty text, which the reader reads as well), with the index
// of the field each belongs to: where the reader would find that field, by
// its name in an object or by its place in an array.
template <class Req>
std::vector<std::pair<std::size_t, std::string>> take_long_texts(wire::Value& request) {
    std::vector<std::pair<std::size_t, std::string>> taken;
    const auto& names = wire::declared_read_names<Req>();
    for_each_text_field<Req>([&](std::size_t at, auto) {
        wire::Value* text = nullptr;
        if (request.is_object()) {
            text = request.find(names[at]);
        } else if (request.is_array() && at < request.as_array().size()) {
            text = &request.as_array()[at];
        }
        if (text != nullptr && text->is_string() && text->as_string().size() >= kMovedTextBytes)
            taken.emplace_back(at, std::exchange(text->as_string(), std::string()));
    });
    return taken;
}

// Puts the texts take_long_texts took into the fields they belong to.
template <class Req>
void put_long_texts(Req& req, std::vector<std::pair<std::size_t, std::string>>& taken) {
    for_each_text_field<Req>([&](std::size_t at, auto member) {
        for (auto& [field_index, text] : taken)
            if (field_index == at) req.*member = std::move(text);
    });
}

// Reads the request under "req" of the call's arguments, by the reader's
// rules for requests (wire::Source::request). The arguments are gone once
// read, so the body runs with its request alone, not with both; and a long
// text among its fields is the one the front door read, not a copy of it.
template <class Req>
std::expected<Req, std::string> take_req(std::string_view command, wire::Value payload) {
    const auto fault = [&](std::string_view why) {
        return std::unexpected(fmt::format("invalid args `req` for command `{}`: {}", command, why));
    };
    wire::Value* value = payload.is_object() ? payload.find("req") : nullptr;
    if (value == nullptr) return fault(fmt::format("command {} missing required key req", command));
    // A request with a reader of its own may take its fields from elsewhere.
    constexpr bool declared = wire::DescribedRecord<Req> && !wire::CustomCodec<Req>;
    auto taken = [&] {
        if constexpr (declared)
            return take_long_texts<Req>(*value);
        else
            return std::vector<std::pair<std::size_t, std::string>>{};
    }();
    auto read = wire::read_request<Req>(*value);
    if (!read) return fault(read.error().text());
    if constexpr (declared) put_long_texts(*read, taken);
    return std::move(*read);
}

template <auto Body>
void run_bound(const CommandContext& context, Invocation& call) {
    using T = BodyTraits<decltype(Body)>;
    const auto answer = [&](wire::CommandResult<typename T::Resp> result) {
        if (!result) return call.settle(false, wire::ipc_error_to_json(result.error()));
        auto written = std::make_shared<std::string>();
        wire::append_json(*written, *result);
        call.resolved(std::move(written));
    };
    try {
        if constexpr (T::shape == ParamShape::none) {
            answer(Body());
        } else if constexpr (T::shape == ParamShape::runtime) {
            answer(Body(*context.runtime));
        } else {
            auto req = take_req<typename T::Req>(call.command, std::exchange(call.payload, wire::Value()));
            if (!req) {
                call.settle(false, wire::Value(std::move(req.error())));
                return;
            }
            if constexpr (T::shape == ParamShape::req) {
                answer(Body(std::move(*req)));
            } else if constexpr (T::shape == ParamShape::runtime_req) {
                answer(Body(*context.runtime, std::move(*req)));
            } else {
                answer(Body(*context.app, *context.runtime, std::move(*req)));
            }
        }
    } catch (const std::exception& e) {
        // A fault inside a body must never take the process down.
        answer(
            std::unexpected(wire::IpcErrorDto::internal(fmt::format("command {} failed: {}", call.command, e.what()))));
    } catch (...) {
        answer(std::unexpected(wire::IpcErrorDto::internal(fmt::format("command {} failed", call.command))));
    }
}

}  // namespace detail

template <auto Body>
constexpr CommandBinding bind(std::string_view name) {
    using T = detail::BodyTraits<decltype(Body)>;
    DescribeFn request = nullptr;
    if constexpr (!std::is_void_v<typename T::Req>) request = &wire::describe<typename T::Req>;
    return {name, T::shape, &detail::run_bound<Body>, request,
            &wire::describe_result_reference<typename T::Resp, wire::IpcErrorDto>};
}

// `bind` for a command that keeps its answer (see KeptAnswerFn); `Kept`
// must give exactly the bytes the body's resolved value is written as.
template <auto Body, KeptAnswerFn Kept>
constexpr CommandBinding bind_kept(std::string_view name) {
    using T = detail::BodyTraits<decltype(Body)>;
    static_assert(std::is_void_v<typename T::Req>, "a kept answer cannot depend on a request");
    CommandBinding binding = bind<Body>(name);
    binding.kept_answer = Kept;
    return binding;
}

}  // namespace tavrins::ipc
