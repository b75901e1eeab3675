#include "metadata/XmpPacket.h"

#include "metadata/XmpTextEdit.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <algorithm>

#include <cstdio>
#include <mutex>
#include <vector>

namespace lumitag::metadata {

// An XMP date with a day: "YYYY-MM-DD", or with a time
// "YYYY-MM-DDThh:mm[:ss[.s...]]" and a zone ("Z", "+hh:mm") or none. Some
// tools write the EXIF form "YYYY:MM:DD hh:mm:ss"; it is kept.
struct XmpDate {
    DateTimeFields fields;
    char dateSeparator = '-';
    char timeSeparator = 'T';
    bool hasTime = false;
    bool hasSeconds = false;
    std::string fraction;  // ".123", or empty
    std::string zone;
};

namespace {

// The toolkit is set up once per process and kept until it ends.
bool ToolkitReady()
{
    static const bool ready = xmp_init();
    return ready;
}

// The toolkit keeps process-wide state (namespaces, error codes) and the
// folder scan reads photos on several threads: one call at a time.
std::unique_lock<std::mutex> LockToolkit()
{
    static std::mutex toolkit;
    return std::unique_lock<std::mutex>(toolkit);
}

class XmpText {
public:
    XmpText() : text_(xmp_string_new()) {}
    ~XmpText() { xmp_string_free(text_); }
    XmpText(const XmpText&) = delete;
    XmpText& operator=(const XmpText&) = delete;
    XmpStringPtr get() const { return text_; }
    std::string str() const { return std::string(xmp_string_cstr(text_), xmp_string_len(text_)); }

private:
    XmpStringPtr text_;
};

struct DateProperty {
    const char* schema;
    const char* name;
};

// The XMP copies of the EXIF dates the engine sets together:
// DateTimeOriginal, DateTimeDigitized and DateTime.
const DateProperty kMirroredDates[] = {
    {NS_EXIF, "DateTimeOriginal"}, {NS_PHOTOSHOP, "DateCreated"}, {NS_XAP, "CreateDate"},
    {NS_EXIF, "DateTimeDigitized"}, {NS_XAP, "ModifyDate"},
};

// "+02:00", "-05:00" or "Z" at the end of an XMP date with a time, else "".
std::string ZoneOf(const std::string& value)
{
    const size_t time = value.find('T');
    if (time == std::string::npos)
        return {};
    const size_t zone = value.find_first_of("+-Z", time);
    return zone == std::string::npos ? std::string() : value.substr(zone);
}

bool Digits(std::string_view text, size_t at, size_t count, int& value)
{
    if (at + count > text.size())
        return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool IsZone(std::string_view zone)
{
    int hours = 0, minutes = 0;
    return zone.empty() || zone == "Z" ||
           (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && Digits(zone, 1, 2, hours) && zone[3] == ':' &&
            Digits(zone, 4, 2, minutes));
}

std::optional<XmpDate> ReadXmpDate(std::string_view text)
{
    XmpDate date;
    DateTimeFields& f = date.fields;
    if (text.size() < 10)
        return std::nullopt;
    date.dateSeparator = text[4];
    if (!Digits(text, 0, 4, f.year) || (text[4] != '-' && text[4] != ':') || !Digits(text, 5, 2, f.month) ||
        text[7] != text[4] || !Digits(text, 8, 2, f.day))
        return std::nullopt;
    if (text.size() == 10)
        return date;
    date.timeSeparator = text[10];
    if ((text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, f.hour) || text.size() < 16 || text[13] != ':' ||
        !Digits(text, 14, 2, f.minute))
        return std::nullopt;
    date.hasTime = true;
    size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!Digits(text, at + 1, 2, f.second))
            return std::nullopt;
        date.hasSeconds = true;
        at += 3;
        if (at < text.size() && text[at] == '.') {
            size_t end = at + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            date.fraction = std::string(text.substr(at, end - at));
            at = end;
        }
    }
    date.zone = std::string(text.substr(at));
    if (!IsZone(date.zone))
        return std::nullopt;
    return date;
}

std::string XmpDateText(const XmpDate& date)
{
    const DateTimeFields& f = date.fields;
    char text[40];
    std::snprintf(text, sizeof text, "%04d%c%02d%c%02d", f.year, date.dateSeparator, f.month, date.dateSeparator,
                  f.day);
    std::string out = text;
    if (!date.hasTime)
        return out;
    std::snprintf(text, sizeof text, "%c%02d:%02d", date.timeSeparator, f.hour, f.minute);
    out += text;
    if (date.hasSeconds || f.second != 0) {
        std::snprintf(text, sizeof text, ":%02d", f.second);
        out += text + date.fraction;
    }
    return out + date.zone;
}

constexpr char kXmpNote[] = "http://ns.adobe.com/xmp/note/";

std::optional<std::string> DescriptionOf(XmpPtr xmp)
{
    XmpText language, value;
    if (!xmp_get_localized_text(xmp, NS_DC, "description", "", "x-default", language.get(), value.get(), nullptr)) {
        // Not a language alternative: a plain text written by a careless tool.
        uint32_t bits = 0;
        if (xmp_get_property(xmp, NS_DC, "description", value.get(), &bits) && XMP_IS_PROP_SIMPLE(bits))
            return value.str();
        return std::nullopt;
    }
    return value.str();
}

std::optional<std::string> CreatorOf(XmpPtr xmp)
{
    XmpText value;
    uint32_t bits = 0;
    if (!xmp_get_property(xmp, NS_DC, "creator", value.get(), &bits))
        return std::nullopt;
    if (XMP_IS_PROP_SIMPLE(bits))
        return value.str();
    std::string joined;
    for (int32_t index = 1; xmp_get_array_item(xmp, NS_DC, "creator", index, value.get(), &bits); ++index) {
        if (!XMP_IS_PROP_SIMPLE(bits))
            continue;
        if (index > 1)
            joined += "; ";
        joined += value.str();
    }
    return joined;
}

// The packet at the target size where its padding (the blanks before the
// closing processing instruction) allows: other tools edit packets in place.
std::string WithPaddingFor(std::string packet, std::size_t target)
{
    const std::size_t end = packet.rfind("<?xpacket end=");
    if (end == std::string::npos || packet.size() == target)
        return packet;
    std::size_t blanks = end;
    while (blanks > 0 && (packet[blanks - 1] == ' ' || packet[blanks - 1] == '\n'))
        --blanks;
    if (end - blanks < 1)
        return packet;
    // The first blank (a line end mostly) stays.
    if (packet.size() > target)
        packet.erase(blanks + 1, std::min(packet.size() - target, end - blanks - 1));
    else
        packet.insert(blanks + 1, target - packet.size(), ' ');
    return packet;
}

}  // namespace

struct XmpPacket::Handle {
    XmpPtr xmp = nullptr;
    // A parsed packet is edited in its text; a new one through the toolkit.
    std::optional<XmpTextEdit> text;
    bool parsed = false;
    bool failed = false;  // an edit its text could not take
    std::size_t originalSize = 0;
    std::string source;  // the parsed text, until the first edit opens it
    ~Handle()
    {
        if (xmp) {
            const auto lock = LockToolkit();
            xmp_free(xmp);
        }
    }

    // The text is opened on the first edit only: reading needs no scan.
    void OpenText()
    {
        if (parsed && !text && !failed) {
            text = XmpTextEdit::Open(source);
            failed = !text;
            source.clear();
        }
    }

    // Applies an edit to the text and reads the result again, under the
    // toolkit's lock; check tells whether it reads as intended.
    template <typename Edit, typename Check>
    void EditText(Edit edit, Check check)
    {
        if (failed)
            return;
        if (!text || !edit(*text)) {
            failed = true;
            return;
        }
        ReadTextAgain();
        if (!failed)
            failed = !check(xmp);
    }

    // The toolkit's reading of the edited text, which must still be XMP.
    void ReadTextAgain()
    {
        XmpPtr again = xmp_new(text->Text().data(), text->Text().size());
        if (!again) {
            failed = true;
            return;
        }
        xmp_free(xmp);
        xmp = again;
    }

    // Removes a property the packet holds: from its text when it was read
    // from one. False when there was none.
    bool Remove(const char* schema, const char* name)
    {
        if (!xmp_has_property(xmp, schema, name))
            return false;
        if (!parsed)
            return xmp_delete_property(xmp, schema, name);
        OpenText();
        EditText([&](XmpTextEdit& edit) { return edit.Remove(schema, name); }, [](XmpPtr) { return true; });
        return true;
    }
};

XmpPacket::XmpPacket(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

XmpPacket::XmpPacket() : handle_(std::make_unique<Handle>())
{
    const auto lock = LockToolkit();
    if (ToolkitReady())
        handle_->xmp = xmp_new_empty();
}

XmpPacket::XmpPacket(XmpPacket&&) noexcept = default;
XmpPacket& XmpPacket::operator=(XmpPacket&&) noexcept = default;
XmpPacket::~XmpPacket() = default;

std::optional<XmpPacket> XmpPacket::Parse(std::string_view text)
{
    const auto lock = LockToolkit();
    if (!ToolkitReady())
        return std::nullopt;
    auto handle = std::make_unique<Handle>();
    handle->xmp = xmp_new(text.data(), text.size());
    if (!handle->xmp)
        return std::nullopt;
    handle->parsed = true;
    handle->originalSize = text.size();
    handle->source.assign(text);
    return XmpPacket(std::move(handle));
}

std::optional<std::string> XmpPacket::Description() const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
    return DescriptionOf(handle_->xmp);
}

std::optional<std::string> XmpPacket::Creator() const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
    return CreatorOf(handle_->xmp);
}

bool XmpPacket::SetDescription(const std::string& text)
{
    const auto lock = LockToolkit();
    Handle& h = *handle_;
    if (!h.xmp)
        return false;
    if (text.empty())
        return h.Remove(NS_DC, "description");
    XmpText language, value;
    if (xmp_get_localized_text(h.xmp, NS_DC, "description", "", "x-default", language.get(), value.get(), nullptr) &&
        language.str() == "x-default" && value.str() == text)
        return false;
    if (h.parsed) {
        h.OpenText();
        h.EditText([&](XmpTextEdit& edit) { return edit.SetLanguageDefault(NS_DC, "description", text); },
                   [&](XmpPtr xmp) { return DescriptionOf(xmp) == text; });
        return true;
    }
    if (!xmp_set_localized_text(h.xmp, NS_DC, "description", "", "x-default", text.c_str(), 0)) {
        // A property of the wrong form cannot take a language alternative.
        xmp_delete_property(h.xmp, NS_DC, "description");
        xmp_set_localized_text(h.xmp, NS_DC, "description", "", "x-default", text.c_str(), 0);
    }
    return true;
}

bool XmpPacket::SetCreator(const std::string& text)
{
    const auto lock = LockToolkit();
    Handle& h = *handle_;
    if (!h.xmp)
        return false;
    if (text.empty())
        return h.Remove(NS_DC, "creator");
    const bool present = xmp_has_property(h.xmp, NS_DC, "creator");
    XmpText value;
    uint32_t bits = 0;
    if (present && xmp_get_property(h.xmp, NS_DC, "creator", value.get(), &bits) && XMP_IS_ARRAY_ORDERED(bits) &&
        xmp_get_array_item(h.xmp, NS_DC, "creator", 1, value.get(), nullptr) && value.str() == text &&
        !xmp_get_array_item(h.xmp, NS_DC, "creator", 2, value.get(), nullptr))
        return false;
    if (h.parsed) {
        h.OpenText();
        h.EditText([&](XmpTextEdit& edit) { return edit.SetSequence(NS_DC, "creator", text); },
                   [&](XmpPtr xmp) { return CreatorOf(xmp) == text; });
        return true;
    }
    xmp_delete_property(h.xmp, NS_DC, "creator");
    xmp_append_array_item(h.xmp, NS_DC, "creator", XMP_PROP_ARRAY_IS_ORDERED, text.c_str(), 0);
    return true;
}

bool XmpPacket::SetMirroredDates(const std::optional<DateTimeFields>& date)
{
    return RewriteMirroredDates([&](const std::string& value) -> std::optional<std::string> {
        if (!date)
            return std::string();
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date->year, date->month, date->day,
                      date->hour, date->minute, date->second);
        return text + ZoneOf(value);
    });
}

bool XmpPacket::ChangeMirroredDates(const DateChange& change)
{
    return EditMirroredDates([&](XmpDate& date) {
        const auto updated = change(date.fields);
        if (updated)
            date.fields = *updated;
        return updated.has_value();
    });
}

bool XmpPacket::SetMirroredZone(const std::string& zone)
{
    return EditMirroredDates([&](XmpDate& date) {
        if (!date.hasTime)
            return false;
        date.zone = zone;
        return true;
    });
}

bool XmpPacket::EditMirroredDates(const std::function<bool(XmpDate&)>& edit)
{
    return RewriteMirroredDates([&](const std::string& value) -> std::optional<std::string> {
        auto date = ReadXmpDate(value);
        if (!date || !edit(*date))
            return std::nullopt;
        return XmpDateText(*date);
    });
}

bool XmpPacket::RewriteMirroredDates(const DateTextRewrite& rewrite)
{
    // The text is this packet's own: only the toolkit's reading of it waits
    // for the other threads.
    Handle& h = *handle_;
    // A new packet holds no dates to mirror.
    if (!h.xmp || !h.parsed)
        return false;
    h.OpenText();
    if (!h.text)
        return false;  // no dates can be found in such a text either
    // Each property's own text: the toolkit answers for exif:DateTimeDigitized
    // with xmp:CreateDate. All of them in one pass, read again once.
    std::vector<XmpTextEdit::PropertyName> names;
    for (const DateProperty& property : kMirroredDates)
        names.push_back({property.schema, property.name});
    const auto changed =
        h.text->RewriteSimple(names, [&](std::size_t, const std::string& value) { return rewrite(value); });
    if (!changed) {
        h.failed = true;
        return true;
    }
    if (*changed) {
        const auto lock = LockToolkit();
        h.ReadTextAgain();
    }
    return *changed;
}

std::optional<std::string> XmpPacket::ExtensionGuid() const
{
    const auto lock = LockToolkit();
    XmpText value;
    if (!handle_->xmp || !xmp_get_property(handle_->xmp, kXmpNote, "HasExtendedXMP", value.get(), nullptr))
        return std::nullopt;
    return value.str();
}

bool XmpPacket::SetExtensionGuid(const std::string& guid)
{
    const auto lock = LockToolkit();
    Handle& h = *handle_;
    XmpText value;
    if (!h.xmp || (xmp_get_property(h.xmp, kXmpNote, "HasExtendedXMP", value.get(), nullptr) && value.str() == guid))
        return false;
    if (!h.parsed)
        return xmp_set_property(h.xmp, kXmpNote, "HasExtendedXMP", guid.c_str(), 0);
    h.OpenText();
    h.EditText([&](XmpTextEdit& edit) { return edit.SetSimple(kXmpNote, "HasExtendedXMP", guid); },
               [](XmpPtr) { return true; });
    return true;
}

std::optional<std::string> XmpPacket::Serialize(std::size_t maxBytes) const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
    if (handle_->parsed) {
        if (handle_->failed || !handle_->text)
            return std::nullopt;
        const std::string packet =
            WithPaddingFor(handle_->text->Text(), std::min(handle_->originalSize, maxBytes));
        return packet.size() <= maxBytes ? std::optional<std::string>(packet) : std::nullopt;
    }
    // Room for later edits made in place by other tools.
    constexpr uint32_t kPadding = 2048;
    XmpText packet;
    if (xmp_serialize(handle_->xmp, packet.get(), 0, kPadding) && xmp_string_len(packet.get()) <= maxBytes)
        return packet.str();
    // Whatever padding still fits.
    if (maxBytes <= UINT32_MAX &&
        xmp_serialize(handle_->xmp, packet.get(), XMP_SERIAL_EXACTPACKETLENGTH, static_cast<uint32_t>(maxBytes)) &&
        xmp_string_len(packet.get()) <= maxBytes)
        return packet.str();
    return std::nullopt;
}

}  // namespace lumitag::metadata
