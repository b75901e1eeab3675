/*
 * Edits an XMP packet's text in place so that bytes outside the edited property stay as they were.
 * Scan runs QXmlStreamReader over the text once and records every element as a flat list with
 * offsets in UTF-16 units. It also records the top-level rdf:Description elements, where
 * properties are looked up as attributes or child elements. Editor queues replacements of offset
 * ranges against one scan, and Commit applies them latest first and writes the result back as
 * UTF-8. XmpTextEdit keeps the text and a cached scan: each setter drops the cache and scans
 * afresh, while RawValue and RewriteSimple reuse it.
 */
#include "metadata/XmpTextEdit.h"

#include <QXmlStreamReader>

#include <functional>
#include <memory>
#include <vector>

#include "util/Utf8.h"
#include "util/kivUtil.h"

namespace lumitag::metadata {

namespace {

// Matched against the namespace URI the reader resolves, not a prefix, so a packet that binds RDF
// to another prefix is still found.
const QString kRdf = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString kXml = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// One element of the text, by its offsets in UTF-16 units.
struct Element {
    // ns and name are the resolved URI and local name; qualified is the name as written, used to
    // measure the start tag and to write end tags.
    QString ns, name, qualified;
    qsizetype start = 0;     // its '<'
    qsizetype tagEnd = 0;    // just after its start tag
    qsizetype endStart = 0;  // its end tag's '<' (tagEnd when empty)
    qsizetype end = 0;       // just after it
    // Index into the element list of the enclosing element, or -1 for the root.
    int parent = -1;
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations declarations;
    // True both for "<p/>" and for "<p></p>"; ReplaceContent tells the two apart by the '/' before
    // the tag's end.
    bool Empty() const { return endStart == tagEnd; }
    bool Is(const QString& uri, const char* local) const { return ns == uri && name == QLatin1String(local); }
};

// An attribute of a start tag, by its offsets.
struct AttributeSpan {
    QString qualified;
    // Starts at the blanks before the name, so removing from..end also removes the separating
    // whitespace.
    qsizetype from = 0;  // the blanks before its name
    qsizetype valueStart = 0, valueEnd = 0;
    qsizetype end = 0;   // after the closing quote
};

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Re-reads the start tag because the reader gives no attribute offsets. Example: for `<d a="1"/>`
// the search starts at 2, takes the name "a" at 3, the value 6..7 and the end at 8, then stops at
// the '/'.
std::vector<AttributeSpan> AttributesOf(const QString& text, const Element& element)
{
    std::vector<AttributeSpan> spans;
    qsizetype at = element.start + 1 + element.qualified.size();
    while (at < element.tagEnd) {
        const qsizetype from = at;
        while (at < element.tagEnd && IsBlank(text[at]))
            ++at;
        if (at >= element.tagEnd || text[at] == u'/' || text[at] == u'>')
            break;
        AttributeSpan span;
        span.from = from;
        const qsizetype nameStart = at;
        while (at < element.tagEnd && text[at] != u'=' && !IsBlank(text[at]))
            ++at;
        span.qualified = text.mid(nameStart, at - nameStart);
        while (at < element.tagEnd && (IsBlank(text[at]) || text[at] == u'='))
            ++at;
        if (at >= element.tagEnd)
            break;
        // Whatever character follows the '=' is taken as the quote.
        const QChar quote = text[at];
        span.valueStart = ++at;
        span.valueEnd = text.indexOf(quote, at);
        // An unterminated value ends the search, keeping the spans found so far.
        if (span.valueEnd < 0 || span.valueEnd >= element.tagEnd)
            break;
        at = span.end = span.valueEnd + 1;
        spans.push_back(span);
    }
    return spans;
}

class Scan {
public:
    // Every editor checks ok() before it relies on descriptions().front(), so a scan counts as ok
    // only with at least one top-level description.
    explicit Scan(const QString& text) : text_(text) { ok_ = Read() && FindDescriptions(); }
    bool ok() const { return ok_; }
    const QString& text() const { return text_; }
    const std::vector<Element>& elements() const { return elements_; }
    const std::vector<int>& descriptions() const { return descriptions_; }

    // A property of a top-level description: its element, or the
    // description and its attribute.
    struct Property {
        int element = -1;
        int description = -1;
        std::optional<AttributeSpan> attribute;
    };
    // Descriptions are searched in document order, attributes before child elements, and the first
    // match wins. Only direct children of a description are considered, not elements nested inside
    // values.
    std::optional<Property> Find(const QString& schema, const QString& name) const
    {
        for (const int d : descriptions_) {
            for (const auto& attribute : elements_[d].attributes)
                if (attribute.namespaceUri() == schema && attribute.name() == name)
                    for (const auto& span : AttributesOf(text_, elements_[d]))
                        if (span.qualified == attribute.qualifiedName())
                            return Property{-1, d, span};
            for (std::size_t i = 0; i < elements_.size(); ++i)
                if (elements_[i].parent == d && elements_[i].ns == schema && elements_[i].name == name)
                    return Property{static_cast<int>(i), d, std::nullopt};
        }
        return std::nullopt;
    }

    // A linear pass over all elements on each call.
    std::vector<int> Children(int parent) const
    {
        std::vector<int> children;
        for (std::size_t i = 0; i < elements_.size(); ++i)
            if (elements_[i].parent == parent)
                children.push_back(static_cast<int>(i));
        return children;
    }

    // The prefix bound to the namespace inside the element, if one is.
    std::optional<QString> PrefixOf(int element, const QString& uri) const
    {
        // Walks from the element up through its ancestors. A prefix declared nearer hides the same
        // prefix further up, so an inner rebinding to another URI is never answered. A default
        // namespace (empty prefix) is never returned, since a qualified name needs a prefix.
        std::vector<QString> shadowed;
        for (int e = element; e >= 0; e = elements_[e].parent) {
            for (const auto& declaration : elements_[e].declarations) {
                const QString prefix = declaration.prefix().toString();
                if (std::find(shadowed.begin(), shadowed.end(), prefix) != shadowed.end())
                    continue;
                if (declaration.namespaceUri() == uri && !prefix.isEmpty())
                    return prefix;
                shadowed.push_back(prefix);
            }
        }
        return std::nullopt;
    }

private:
    bool Read()
    {
        // Padding after the packet (zero bytes some writers leave) is no XML.
        const qsizetype last = text_.lastIndexOf(u'>');
        if (last < 0)
            return false;
        // Only the end is cut off, so the reader's offsets are also offsets into text_.
        QXmlStreamReader reader(text_.left(last + 1));
        std::vector<int> open;
        while (!reader.atEnd()) {
            const auto token = reader.readNext();
            // For a start tag this is just after its '>'. Attribute values cannot hold a raw '<'
            // in XML, so the last '<' before that point is the tag's own.
            const qsizetype offset = reader.characterOffset();
            if (token == QXmlStreamReader::StartElement) {
                Element element;
                element.ns = reader.namespaceUri().toString();
                element.name = reader.name().toString();
                element.qualified = reader.qualifiedName().toString();
                element.tagEnd = offset;
                element.start = text_.lastIndexOf(u'<', offset - 1);
                element.parent = open.empty() ? -1 : open.back();
                element.attributes = reader.attributes();
                element.declarations = reader.namespaceDeclarations();
                open.push_back(static_cast<int>(elements_.size()));
                elements_.push_back(std::move(element));
            } else if (token == QXmlStreamReader::EndElement) {
                // An end tag with no open element makes the scan fail.
                if (open.empty())
                    return false;
                Element& element = elements_[open.back()];
                open.pop_back();
                element.end = offset;
                // For "<p/>" the reader reports the end at the same offset as the start tag's end,
                // so endStart, end and tagEnd coincide.
                element.endStart = offset == element.tagEnd ? offset : text_.lastIndexOf(u'<', offset - 1);
            }
        }
        // A reader error or an element left open fails the whole scan.
        return !reader.hasError() && open.empty();
    }

    bool FindDescriptions()
    {
        for (std::size_t i = 0; i < elements_.size(); ++i) {
            const int parent = elements_[i].parent;
            // Nested rdf:Description elements (struct values) are excluded: only children of
            // rdf:RDF hold top-level properties.
            if (elements_[i].Is(kRdf, "Description") && parent >= 0 && elements_[parent].Is(kRdf, "RDF"))
                descriptions_.push_back(static_cast<int>(i));
        }
        return !descriptions_.empty();
    }

    QString text_;
    bool ok_ = false;
    std::vector<Element> elements_;
    std::vector<int> descriptions_;
};

// "rdf:RDF" gives "rdf:" and "RDF" gives "", so names built from it also work with a default
// namespace.
QString PrefixPart(const QString& qualified)
{
    const qsizetype colon = qualified.indexOf(u':');
    return colon < 0 ? QString() : qualified.left(colon + 1);
}

// The usual prefix of a schema, for a declaration of our own.
QString UsualPrefix(const QString& uri)
{
    static const std::pair<const char*, const char*> kKnown[] = {
        {"http://purl.org/dc/elements/1.1/", "dc"},       {"http://ns.adobe.com/xap/1.0/", "xmp"},
        {"http://ns.adobe.com/exif/1.0/", "exif"},        {"http://ns.adobe.com/photoshop/1.0/", "photoshop"},
        {"http://ns.adobe.com/xmp/note/", "xmpNote"},     {"http://ns.adobe.com/tiff/1.0/", "tiff"},
    };
    for (const auto& [known, prefix] : kKnown)
        if (uri == QLatin1String(known))
            return QString::fromLatin1(prefix);
    // Every other schema is declared with the prefix "ns".
    return QStringLiteral("ns");
}

// Builds a property element from its qualified name, the namespace
// declaration it needs (" xmlns:p=..." or "") and the prefix of RDF
// ("rdf:" mostly).
using ElementBuilder = std::function<QString(const QString& qualified, const QString& declaration, const QString& rdf)>;

// Collects edits against a single scan and writes them into the caller's string only in Commit.
// All offsets refer to the scan's text, so queued edits must not overlap and must all be queued
// before Commit.
class Editor {
public:
    // `scan`, when given, is the scan of the text as it is.
    Editor(std::string& text, const char* schema, const char* name, std::shared_ptr<const Scan> scan = nullptr)
        : text_(text), schema_(QString::fromUtf8(schema)), name_(QString::fromUtf8(name)),
          scan_(scan ? std::move(scan)
                     : std::make_shared<const Scan>(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))))
    {
    }
    bool ok() const { return scan_->ok(); }
    const Scan& scan() const { return *scan_; }
    std::optional<Scan::Property> Find() const { return scan_->Find(schema_, name_); }

    // Replaces the property wherever it is, or adds it to the first
    // description, with the element the builder makes.
    void Write(const ElementBuilder& build)
    {
        const auto property = Find();
        // A new property goes where its schema's prefix is declared, if anywhere.
        int description = scan_->descriptions().front();
        if (property)
            description = property->description;
        else
            for (const int d : scan_->descriptions())
                if (scan_->PrefixOf(d, schema_)) {
                    description = d;
                    break;
                }
        const Element& d = scan_->elements()[description];
        QString qualified = name_, declaration;
        // A prefix already in scope is reused; otherwise the usual prefix is declared on the new
        // element itself, leaving the description's tag untouched.
        if (const auto prefix = scan_->PrefixOf(description, schema_)) {
            qualified = *prefix + u':' + name_;
        } else {
            const QString usual = UsualPrefix(schema_);
            qualified = usual + u':' + name_;
            declaration = QStringLiteral(" xmlns:%1=\"%2\"").arg(usual, schema_);
        }
        // The RDF prefix is taken from the description's own name, for example "rdf:" from
        // "rdf:Description".
        const QString element = build(qualified, declaration, PrefixPart(d.qualified));
        // An existing property element is replaced where it stands, keeping its position among its
        // siblings.
        if (property && property->element >= 0) {
            const Element& old = scan_->elements()[property->element];
            Replace(old.start, old.end, element);
            return;
        }
        // Later offsets first, so the earlier ones still hold.
        const QString& text = scan_->text();
        if (d.Empty()) {
            ReplaceContent(d, QStringLiteral("\n ") + element + u'\n');
        } else {
            // Inserts before the blanks that precede the end tag, copying them plus one space as
            // indentation. Example: "\n  </rdf:Description>" becomes "\n   <new>\n
            // </rdf:Description>".
            qsizetype blanks = d.endStart;
            while (blanks > d.tagEnd && IsBlank(text[blanks - 1]))
                --blanks;
            const QString indent = text.mid(blanks, d.endStart - blanks);
            Replace(blanks, blanks, indent + (indent.isEmpty() ? QString() : QStringLiteral(" ")) + element);
        }
        // A property that was an attribute is now written as an element, so the attribute goes. It
        // lies earlier in the text, and Commit's ordering keeps both offsets valid.
        if (property && property->attribute)
            Replace(property->attribute->from, property->attribute->end, {});
    }

    // Only queues; nothing changes before Commit.
    void Replace(qsizetype from, qsizetype to, const QString& with) { edits_.push_back({from, to, with}); }

    // The element's content becomes `content`: an element closed in its
    // start tag ("<p/>") gets an end tag, one written "<p></p>" keeps its.
    void ReplaceContent(const Element& element, const QString& content)
    {
        // tagEnd - 2 is the '/' of "/>", so "<p/>" becomes "<p>content</p>". "<p></p>" gets the
        // content between its tags.
        if (element.Empty() && scan_->text()[element.tagEnd - 2] == u'/')
            Replace(element.tagEnd - 2, element.tagEnd, u'>' + content + QStringLiteral("</") + element.qualified + u'>');
        else
            Replace(element.tagEnd, element.endStart, content);
    }

    // Applies the edits, latest first, to the text.
    void Commit()
    {
        QString text = scan_->text();
        // Applied in descending order of start, so each edit leaves the offsets of the earlier
        // ones intact. Example: with edits at 10 and 40, the one at 40 goes first.
        std::sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
        for (const Edit& edit : edits_)
            text.replace(edit.from, edit.to - edit.from, edit.with);
        const QByteArray bytes = text.toUtf8();
        text_.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    }

private:
    struct Edit {
        qsizetype from, to;
        QString with;
    };
    std::string& text_;
    QString schema_, name_;
    std::shared_ptr<const Scan> scan_;
    std::vector<Edit> edits_;
};

QString Q(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A property holding an array (rdf:Alt, rdf:Seq) of one item.
QString OneItemArray(const QString& qualified, const QString& declaration, const QString& rdf, const QString& kind,
                     const QString& itemAttributes, const QString& content)
{
    // Example: "dc:creator", "rdf:", "Seq" and "x" give
    // "<dc:creator><rdf:Seq><rdf:li>x</rdf:li></rdf:Seq></dc:creator>".
    return u'<' + qualified + declaration + QStringLiteral("><") + rdf + kind + QStringLiteral("><") + rdf +
           QStringLiteral("li") + itemAttributes + u'>' + content + QStringLiteral("</") + rdf + QStringLiteral("li></") +
           rdf + kind + QStringLiteral("></") + qualified + u'>';
}

}  // namespace

// nullopt for invalid UTF-8, control characters other than tab, LF and CR, and U+FFFE or U+FFFF,
// which XML cannot hold. CR is always a character reference because parsers normalise a literal
// CR. In attributes LF and tab are references too, since attribute normalisation turns them into
// spaces.
std::optional<std::string> EscapeXml(const std::string& text, bool attribute)
{
    std::string out;
    bool valid = true;
    kivUtil::utf8::ForEachCharacter(text, [&](std::size_t pos, std::size_t len, char32_t c) {
        if (c == kivUtil::utf8::InvalidByte || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE ||
            c == 0xFFFF)
            valid = false;
        else if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"' && attribute)
            out += "&quot;";
        else if (c == '\r' || (attribute && (c == '\n' || c == '\t')))
            out += "&#x" + std::string(c == '\r' ? "D" : c == '\n' ? "A" : "9") + ";";
        else
            out.append(text, pos, len);
    });
    return valid ? std::optional<std::string>(out) : std::nullopt;
}

// Gives the header a name for the scan type while Scan stays in the anonymous namespace.
struct XmpTextEdit::ScanOfText : Scan {
    using Scan::Scan;
};

XmpTextEdit::XmpTextEdit(std::string text, std::shared_ptr<const ScanOfText> scan)
    : text_(std::move(text)), scan_(std::move(scan))
{
}

// Either invalid UTF-8 or a failed scan gives nullopt, and XmpPacket then treats any edit as
// failed.
std::optional<XmpTextEdit> XmpTextEdit::Open(std::string_view text)
{
    std::string copy(text);
    if (!kivUtil::IsValidUtf8(copy))
        return std::nullopt;
    auto scan = std::make_shared<const ScanOfText>(Q(copy));
    if (!scan->ok())
        return std::nullopt;
    return XmpTextEdit(std::move(copy), std::move(scan));
}

namespace {

// The raw text of a simple property found by the scan; nullopt when it is
// not simple.
std::optional<QString> RawText(const Scan& scan, const Scan::Property& property)
{
    // The value as it stands in the text, with its entities still escaped.
    if (property.attribute)
        return scan.text().mid(property.attribute->valueStart, property.attribute->valueEnd - property.attribute->valueStart);
    const Element& element = scan.elements()[property.element];
    // An element with children or attributes (rdf:resource, xml:lang, a parse type) is not a
    // simple value.
    if (!scan.Children(property.element).empty() || !element.attributes.isEmpty())
        return std::nullopt;
    return scan.text().mid(element.tagEnd, element.endStart - element.tagEnd);
}

// Removes a property as Remove does: an attribute with the blanks before
// it, an element with the blanks before it.
void RemoveProperty(Editor& editor, const Scan::Property& property)
{
    if (property.attribute) {
        editor.Replace(property.attribute->from, property.attribute->end, {});
        return;
    }
    const Element& element = editor.scan().elements()[property.element];
    // Also removes the blanks before the element, so no empty indented line is left behind.
    qsizetype from = element.start;
    while (from > 0 && IsBlank(editor.scan().text()[from - 1]))
        --from;
    editor.Replace(from, element.end, {});
}

}  // namespace

std::optional<std::string> XmpTextEdit::RawValue(const char* schema, const char* name) const
{
    // The scan is cached until the next edit resets it, so repeated reads share one scan.
    if (!scan_)
        scan_ = std::make_shared<const ScanOfText>(Q(text_));
    const Scan& scan = *scan_;
    const auto property = scan.Find(QString::fromUtf8(schema), QString::fromUtf8(name));
    if (!property)
        return std::nullopt;
    const auto value = RawText(scan, *property);
    return value ? std::optional<std::string>(value->toStdString()) : std::nullopt;
}

std::optional<bool> XmpTextEdit::RewriteSimple(const std::vector<PropertyName>& properties, const SimpleRewrite& rewrite)
{
    // One scan for all: the properties are distinct elements or attributes,
    // so the edits never overlap, and they are made latest first.
    Editor editor(text_, "", "", std::move(scan_));
    scan_.reset();
    // A text that does not scan answers "no change" rather than nullopt, which XmpPacket would
    // treat as a failure.
    if (!editor.ok())
        return false;
    const Scan& scan = editor.scan();
    bool changed = false;
    for (std::size_t i = 0; i < properties.size(); ++i) {
        const auto property = scan.Find(QString::fromUtf8(properties[i].schema), QString::fromUtf8(properties[i].name));
        const auto raw = property ? RawText(scan, *property) : std::nullopt;
        if (!raw)
            continue;
        const std::string value = raw->toStdString();
        const auto updated = rewrite(i, value);
        // A nullopt leaves the value alone. An equal non-empty value is not a change. An empty one
        // removes the property.
        if (!updated || (!updated->empty() && *updated == value))
            continue;
        changed = true;
        if (updated->empty()) {
            RemoveProperty(editor, *property);
            continue;
        }
        const auto escaped = EscapeXml(*updated, property->attribute.has_value());
        // Returning before Commit discards every queued edit, so the text stays exactly as it was.
        if (!escaped)
            return std::nullopt;
        if (property->attribute) {
            editor.Replace(property->attribute->valueStart, property->attribute->valueEnd, Q(*escaped));
            continue;
        }
        editor.ReplaceContent(scan.elements()[property->element], Q(*escaped));
    }
    // Committing only on a change keeps an untouched text byte for byte, with no UTF-8 round trip.
    if (changed)
        editor.Commit();
    return changed;
}

bool XmpTextEdit::SetLanguageDefault(const char* schema, const char* name, const std::string& value)
{
    scan_.reset();
    const auto escaped = EscapeXml(value, false);
    Editor editor(text_, schema, name);
    if (!escaped || !editor.ok())
        return false;
    const QString content = Q(*escaped);
    const Scan& scan = editor.scan();
    const auto& elements = scan.elements();
    const auto property = editor.Find();
    // An alternative of languages keeps its other items.
    const auto alternative = [&]() -> int {
        if (!property || property->element < 0)
            return -1;
        const auto children = scan.Children(property->element);
        return children.size() == 1 && elements[children[0]].Is(kRdf, "Alt") ? children[0] : -1;
    }();
    if (alternative >= 0) {
        const auto items = scan.Children(alternative);
        for (const int item : items) {
            const Element& li = elements[item];
            // Language tags are compared case-insensitively, so "X-Default" also matches.
            if (!li.Is(kRdf, "li") ||
                li.attributes.value(kXml, QStringLiteral("lang")).compare(QLatin1String("x-default"), Qt::CaseInsensitive) != 0)
                continue;
            if (!scan.Children(item).empty())
                break;  // not a plain text: written anew below
            editor.ReplaceContent(li, content);
            editor.Commit();
            return true;
        }
        // With no x-default item, one is inserted before the first item, followed by the blanks
        // between <rdf:Alt> and that item. Example: "<rdf:Alt>\n    <rdf:li xml:lang='de'>" gets
        // "\n    " after the new item.
        if (!items.empty() && std::all_of(items.begin(), items.end(), [&](int i) { return elements[i].Is(kRdf, "li"); })) {
            const Element& first = elements[items.front()];
            const Element& alt = elements[alternative];
            const QString indent = scan.text().mid(alt.tagEnd, first.start - alt.tagEnd);
            const QString li = PrefixPart(first.qualified) + QStringLiteral("li");
            editor.Replace(first.start, first.start,
                           u'<' + li + QStringLiteral(" xml:lang=\"x-default\">") + content + QStringLiteral("</") + li + u'>' +
                               (indent.trimmed().isEmpty() ? indent : QString()));
            editor.Commit();
            return true;
        }
    }
    // A missing property, a simple value or any other form is rewritten whole as a one-item Alt,
    // and its earlier content is lost.
    editor.Write([&](const QString& qualified, const QString& declaration, const QString& rdf) {
        return OneItemArray(qualified, declaration, rdf, QStringLiteral("Alt"), QStringLiteral(" xml:lang=\"x-default\""),
                            content);
    });
    editor.Commit();
    return true;
}

bool XmpTextEdit::SetSequence(const char* schema, const char* name, const std::string& value)
{
    scan_.reset();
    const auto escaped = EscapeXml(value, false);
    Editor editor(text_, schema, name);
    if (!escaped || !editor.ok())
        return false;
    const QString content = Q(*escaped);
    // Any existing value, whatever its form or number of items, is replaced by a one-item Seq.
    editor.Write([&](const QString& qualified, const QString& declaration, const QString& rdf) {
        return OneItemArray(qualified, declaration, rdf, QStringLiteral("Seq"), {}, content);
    });
    editor.Commit();
    return true;
}

bool XmpTextEdit::SetSimple(const char* schema, const char* name, const std::string& value)
{
    scan_.reset();
    Editor editor(text_, schema, name);
    const auto escaped = EscapeXml(value, false);
    if (!escaped || !editor.ok())
        return false;
    const auto property = editor.Find();
    // An attribute stays an attribute, escaped with the attribute rules.
    if (property && property->attribute) {
        const auto inAttribute = EscapeXml(value, true);
        editor.Replace(property->attribute->valueStart, property->attribute->valueEnd, Q(*inAttribute));
    } else if (property && !editor.scan().elements()[property->element].Empty() &&
               editor.scan().Children(property->element).empty() &&
               editor.scan().elements()[property->element].attributes.isEmpty()) {
        const Element& element = editor.scan().elements()[property->element];
        editor.Replace(element.tagEnd, element.endStart, Q(*escaped));
    } else {
        const QString content = Q(*escaped);
        // A missing property, an empty element or an element with children or attributes is
        // written whole as a plain element.
        editor.Write([&](const QString& qualified, const QString& declaration, const QString&) {
            return u'<' + qualified + declaration + u'>' + content + QStringLiteral("</") + qualified + u'>';
        });
    }
    editor.Commit();
    return true;
}

bool XmpTextEdit::Remove(const char* schema, const char* name)
{
    scan_.reset();
    Editor editor(text_, schema, name);
    if (!editor.ok())
        return false;
    const auto property = editor.Find();
    // An absent property counts as removed; false is answered only when the text does not scan.
    if (!property)
        return true;
    RemoveProperty(editor, *property);
    editor.Commit();
    return true;
}

}  // namespace lumitag::metadata
