// Edits of an XMP packet's own text. The toolkit rewrites a whole packet
// when it serialises it: it folds alias properties into their base ones
// (exif:DateTimeDigitized into xmp:CreateDate, tiff:ImageDescription into
// dc:description), turns a uuid rdf:about into xmpMM:InstanceID and drops
// what it does not model. These edits replace only the elements and
// attributes of the properties they change and keep every other byte.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumitag::metadata {

class XmpTextEdit {
public:
    // nullopt when the text is no UTF-8, well-formed XML with an rdf:RDF
    // that holds at least one top-level rdf:Description.
    static std::optional<XmpTextEdit> Open(std::string_view text);

    const std::string& Text() const { return text_; }

    // The raw text of a simple property (element content or attribute
    // value, entities left as written); nullopt when absent or not simple.
    std::optional<std::string> RawValue(const char* schema, const char* name) const;

    // Each edit answers false when the property has a form it cannot edit
    // safely, or the value cannot stand in XML; the text is then unchanged.

    // The x-default item of a language alternative: replaced in place,
    // added to the alternative when missing, or the property written anew
    // when it has another form or is absent.
    bool SetLanguageDefault(const char* schema, const char* name, const std::string& value);
    // A one-item ordered array in place of the property, wherever it was.
    bool SetSequence(const char* schema, const char* name, const std::string& value);
    // A simple value: replaced where the property is, added when absent.
    bool SetSimple(const char* schema, const char* name, const std::string& value);
    // Removes the property; true when it is gone (or was never there).
    bool Remove(const char* schema, const char* name);

    // Several simple properties rewritten in one pass over the text:
    // `rewrite` gets the index and raw text of each one present and answers
    // nullopt to leave it, an empty text to remove it, or its new value
    // (escaped here, as SetSimple escapes it). True when the text changed;
    // nullopt, with the text unchanged, when a value cannot stand in XML.
    struct PropertyName {
        const char* schema;
        const char* name;
    };
    using SimpleRewrite = std::function<std::optional<std::string>(std::size_t index, const std::string& raw)>;
    std::optional<bool> RewriteSimple(const std::vector<PropertyName>& properties, const SimpleRewrite& rewrite);

private:
    struct ScanOfText;
    XmpTextEdit(std::string text, std::shared_ptr<const ScanOfText> scan);
    std::string text_;
    // The scan of text_ as it is, kept from the last one made since an edit.
    mutable std::shared_ptr<const ScanOfText> scan_;
};

// The text with & < > escaped (and " in attributes); nullopt when it holds
// a character XML cannot carry.
std::optional<std::string> EscapeXml(const std::string& text, bool attribute);

}  // namespace lumitag::metadata
