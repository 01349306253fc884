#include "xml_namespaces.hpp"

#include <utility>

#include "xml_markup.hpp"

namespace tavrins::drafting::detail {
namespace {

struct KnownNamespace {
    std::string_view uri;
    Namespace ns;
};

constexpr KnownNamespace kKnownNamespaces[] = {
    {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", Namespace::W},
    {"http://purl.oclc.org/ooxml/wordprocessingml/main", Namespace::W},
    {"http://schemas.openxmlformats.org/markup-compatibility/2006", Namespace::MC},
    {"http://schemas.openxmlformats.org/officeDocument/2006/math", Namespace::M},
    {"http://purl.oclc.org/ooxml/officeDocument/math", Namespace::M},
    {"http://schemas.openxmlformats.org/drawingml/2006/picture", Namespace::Pic},
    {"http://purl.oclc.org/ooxml/drawingml/picture", Namespace::Pic},
    {"urn:schemas-microsoft-com:vml", Namespace::V},
    {"http://schemas.openxmlformats.org/drawingml/2006/chart", Namespace::Chart},
    {"http://purl.oclc.org/ooxml/drawingml/chart", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2014/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2015/9/8/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2015/10/21/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/9/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/10/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/11/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/12/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/13/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/drawing/2016/5/14/chartex", Namespace::Chart},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingShape", Namespace::Drawing},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingGroup", Namespace::Drawing},
    {"http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas", Namespace::Drawing},
    {"http://schemas.openxmlformats.org/drawingml/2006/diagram", Namespace::Diagram},
    {"http://purl.oclc.org/ooxml/drawingml/diagram", Namespace::Diagram},
};

// The prefixes the namespaces are written under by every word processor; a
// document that uses one without declaring it is read as if it had.
constexpr std::pair<std::string_view, Namespace> kUsualPrefixes[] = {
    {"w", Namespace::W},         {"mc", Namespace::MC},       {"m", Namespace::M},         {"pic", Namespace::Pic},
    {"v", Namespace::V},         {"c", Namespace::Chart},     {"cx", Namespace::Chart},    {"cx1", Namespace::Chart},
    {"cx2", Namespace::Chart},   {"cx3", Namespace::Chart},   {"cx4", Namespace::Chart},   {"cx5", Namespace::Chart},
    {"cx6", Namespace::Chart},   {"cx7", Namespace::Chart},   {"cx8", Namespace::Chart},   {"wps", Namespace::Drawing},
    {"wpg", Namespace::Drawing}, {"wpc", Namespace::Drawing}, {"dgm", Namespace::Diagram},
};

}  // namespace

Namespace namespace_named(std::string_view uri) {
    if (uri.empty()) return Namespace::None;
    for (const KnownNamespace& known : kKnownNamespaces) {
        if (known.uri == uri) return known.ns;
    }
    return Namespace::Other;
}

Namespace usual_namespace_of(std::string_view prefix) {
    for (const auto& [usual, ns] : kUsualPrefixes) {
        if (usual == prefix) return ns;
    }
    return Namespace::Other;
}

void NamespaceScope::declare(std::string_view tag, std::size_t attributes_at) {
    Attributes attributes(tag, attributes_at);
    while (const auto attribute = attributes.next()) {
        const auto [prefix, local] = split_name(attribute->name);
        std::string_view declared;
        if (prefix.empty() && local == "xmlns") {
            declared = {};
        } else if (prefix == "xmlns") {
            declared = local;
        } else {
            continue;
        }
        if (declarations_.size() == kMaxDeclarationsInScope) return;
        bindings_[declared].push_back({attribute->value, namespace_named(attribute->value)});
        declarations_.push_back({declared, depth_ + 1});
        cached_ = false;
    }
}

Namespace NamespaceScope::namespace_of(std::string_view prefix) {
    if (cached_ && cached_prefix_ == prefix) return cached_ns_;
    const Binding* bound = binding_of(prefix);
    cached_ = true;
    cached_prefix_ = prefix;
    if (bound != nullptr) {
        cached_ns_ = bound->ns;
    } else {
        cached_ns_ = prefix.empty() ? Namespace::None : usual_namespace_of(prefix);
    }
    return cached_ns_;
}

std::string_view NamespaceScope::uri_of(std::string_view prefix) const {
    const Binding* bound = binding_of(prefix);
    return bound != nullptr ? bound->uri : std::string_view();
}

// The innermost binding of `prefix` in scope, or none.
const NamespaceScope::Binding* NamespaceScope::binding_of(std::string_view prefix) const {
    const auto found = bindings_.find(prefix);
    return found == bindings_.end() ? nullptr : &found->second.back();
}

void NamespaceScope::drop_bindings_below_depth() {
    while (!declarations_.empty() && declarations_.back().depth > depth_) {
        const auto bound = bindings_.find(declarations_.back().prefix);
        bound->second.pop_back();
        if (bound->second.empty()) bindings_.erase(bound);
        declarations_.pop_back();
        cached_ = false;
    }
}

}  // namespace tavrins::drafting::detail
