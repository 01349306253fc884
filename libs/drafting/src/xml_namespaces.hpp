// The namespaces of a WordprocessingML part as the document reader knows
// them, and which one each prefix stands for where the scan is: the
// declarations of the elements open around it, innermost first, and for a
// prefix the document never declares its usual meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrins::drafting::detail {

// The namespaces whose elements the scanner reads, each under both of its
// schemas' names (transitional and strict).
// Drawing: the shapes, groups and canvases a text box stands in, whose text
// is WordprocessingML again; none of their own elements is read. Diagram:
// a diagram's reference to the parts that hold its text.
enum class Namespace : std::uint8_t { None, Other, W, MC, M, Pic, V, Chart, Drawing, Diagram };

// The namespace a URI names; Other for one the reader does not know.
[[nodiscard]] Namespace namespace_named(std::string_view uri);
// The namespace a prefix is written for by every word processor; Other for none.
[[nodiscard]] Namespace usual_namespace_of(std::string_view prefix);

// Namespace declarations in scope at once past which more are not taken
// (a word processor's root makes a few dozen), so that elements nested
// without end, each declaring one, cannot make the scanner hold one per
// element; they are read by the declarations already in scope.
inline constexpr std::size_t kMaxDeclarationsInScope = 1024;

// The prefixes in scope as the scan walks the elements: each element's
// declarations are made before its own name is resolved, and undone when it
// closes.
class NamespaceScope {
public:
    // The declarations ("xmlns" and "xmlns:p") of a start tag whose attributes
    // begin at `attributes_at` of `tag`.
    void declare(std::string_view tag, std::size_t attributes_at);
    // The namespace `prefix` stands for where the scan is.
    [[nodiscard]] Namespace namespace_of(std::string_view prefix);
    // The URI `prefix` is bound to, or "" when it is not declared.
    [[nodiscard]] std::string_view uri_of(std::string_view prefix) const;

    // An element opened (and not closed by itself).
    void opened() { ++depth_; }
    // An element closed by its end tag.
    void closed() {
        if (depth_ > 0) --depth_;
        drop_bindings_below_depth();
    }
    // An element that closed itself, or was read through its end tag.
    void closed_by_itself() { drop_bindings_below_depth(); }
    // Elements open around the scan.
    [[nodiscard]] std::size_t depth() const { return depth_; }

private:
    // What a prefix ("" for the default namespace) is bound to.
    struct Binding {
        std::string_view uri;
        Namespace ns = Namespace::None;
    };

    // A declaration made by an element at `depth`, undone when it closes.
    struct Declaration {
        std::string_view prefix;
        std::size_t depth = 0;
    };

    [[nodiscard]] const Binding* binding_of(std::string_view prefix) const;
    void drop_bindings_below_depth();

    // Per prefix its bindings in scope, innermost last, so a lookup costs the
    // same however many declarations enclose it.
    std::unordered_map<std::string_view, std::vector<Binding>> bindings_;
    std::vector<Declaration> declarations_;  // in the order made
    std::size_t depth_ = 0;
    // The last prefix looked up: nearly every tag has the same one.
    bool cached_ = false;
    std::string_view cached_prefix_;
    Namespace cached_ns_ = Namespace::None;
};

}  // namespace tavrins::drafting::detail
