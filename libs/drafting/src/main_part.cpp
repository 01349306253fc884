#include "main_part.hpp"

#include <ranges>
#include <vector>

#include "document_tag.hpp"
#include "tavrins/platform/text.hpp"
#include "xml_markup.hpp"
#include "xml_namespaces.hpp"

namespace tavrins::drafting::detail {
namespace {

// Transitional and strict.
constexpr std::string_view kOfficeDocumentTypes[] = {
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};

constexpr std::string_view kMainDocumentContentTypes[] = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
    "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
    "application/vnd.ms-word.document.macroEnabled.main+xml",
    "application/vnd.ms-word.template.macroEnabledTemplate.main+xml",
};

// A root's name and a package's part name are named to the person; a longer
// one is cut, at a character's start.
constexpr std::size_t kMaxNamedBytes = 200;

// The first start tag of `xml` for which `wanted` holds, or nothing.
template <class Wanted>
std::optional<Tag> first_start_tag(std::string_view xml, Wanted wanted) {
    std::size_t at = 0;
    while (true) {
        const std::size_t open = xml.find('<', at);
        if (open == std::string_view::npos) return std::nullopt;
        const auto end = markup_end(xml, open);
        if (!end) return std::nullopt;
        at = *end;
        if (xml.compare(open, 2, "<!") == 0 || xml.compare(open, 2, "<?") == 0) continue;
        const Tag tag = tag_at(xml, open, *end);
        if (!tag.closing && wanted(tag)) return tag;
    }
}

// `text` as the person may read it: valid UTF-8, at most kMaxNamedBytes.
std::string named(std::string_view text) {
    const std::string valid = platform::lossy_utf8(text);
    const std::string_view cut = platform::utf8_prefix(valid, kMaxNamedBytes);
    return cut.size() == valid.size() ? valid : std::string(cut) + "...";
}

std::string attribute_text(const Tag& tag, std::string_view name) {
    return decode_xml_entities(attribute_written(tag, name).value_or(std::string_view()));
}

// A part name from a path relative to the package's root ("/" the root
// itself), its "." and ".." steps taken; nothing when it leaves the root or
// names no part.
std::optional<std::string> part_name_at(std::string_view path) {
    std::vector<std::string_view> steps;
    for (const auto step : std::views::split(path, '/')) {
        const std::string_view name(step.begin(), step.end());
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (steps.empty()) return std::nullopt;
            steps.pop_back();
            continue;
        }
        steps.push_back(name);
    }
    if (steps.empty()) return std::nullopt;
    std::string part;
    for (const std::string_view step : steps) {
        if (!part.empty()) part.push_back('/');
        part.append(step);
    }
    return part;
}

}  // namespace

std::optional<std::string> office_document_part(std::string_view xml) {
    const auto relationship = first_start_tag(xml, [](const Tag& tag) {
        if (tag.local != "Relationship") return false;
        const std::string type = attribute_text(tag, "Type");
        return std::ranges::find(kOfficeDocumentTypes, type) != std::end(kOfficeDocumentTypes) &&
               attribute_text(tag, "TargetMode") != "External";
    });
    if (!relationship) return std::nullopt;
    return part_name_at(attribute_text(*relationship, "Target"));
}

std::optional<std::string> main_document_part(std::string_view xml) {
    const auto override_tag = first_start_tag(xml, [](const Tag& tag) {
        if (tag.local != "Override") return false;
        const std::string type = attribute_text(tag, "ContentType");
        return std::ranges::find(kMainDocumentContentTypes, type) != std::end(kMainDocumentContentTypes);
    });
    if (!override_tag) return std::nullopt;
    return part_name_at(attribute_text(*override_tag, "PartName"));
}

std::optional<DocxReadError> main_part_refusal(std::string_view document, std::string_view part_name) {
    const auto root = first_start_tag(document, [](const Tag&) { return true; });
    if (!root) {
        return DocxReadError{.kind = DocxReadError::Kind::NotADocument, .part = named(part_name)};
    }
    // The root's own declarations are in scope for its name; a prefix it
    // does not declare is read as its usual one, as the scanner reads it.
    NamespaceScope scope;
    scope.declare(root->text, root->attributes_at);
    const ForeignRoot named_root{named(root->name), named(scope.uri_of(root->prefix))};
    if (scope.namespace_of(root->prefix) != Namespace::W) {
        return DocxReadError{.kind = DocxReadError::Kind::NotWordprocessingML, .root = named_root};
    }
    if (root->local != "document") {
        return DocxReadError{.kind = DocxReadError::Kind::NotADocument, .root = named_root, .part = named(part_name)};
    }
    return std::nullopt;
}

}  // namespace tavrins::drafting::detail
