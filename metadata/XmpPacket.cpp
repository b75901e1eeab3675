#include "metadata/XmpPacket.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace lumitag::metadata {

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

}  // namespace

struct XmpPacket::Handle {
    XmpPtr xmp = nullptr;
    ~Handle()
    {
        if (xmp) {
            const auto lock = LockToolkit();
            xmp_free(xmp);
        }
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
    return XmpPacket(std::move(handle));
}

std::optional<std::string> XmpPacket::Description() const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
    XmpText language, value;
    if (!xmp_get_localized_text(handle_->xmp, NS_DC, "description", "", "x-default", language.get(), value.get(),
                                nullptr)) {
        // Not a language alternative: a plain text written by a careless tool.
        uint32_t bits = 0;
        if (xmp_get_property(handle_->xmp, NS_DC, "description", value.get(), &bits) && XMP_IS_PROP_SIMPLE(bits))
            return value.str();
        return std::nullopt;
    }
    return value.str();
}

std::optional<std::string> XmpPacket::Creator() const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
    XmpText value;
    uint32_t bits = 0;
    if (!xmp_get_property(handle_->xmp, NS_DC, "creator", value.get(), &bits))
        return std::nullopt;
    if (XMP_IS_PROP_SIMPLE(bits))
        return value.str();
    std::string joined;
    for (int32_t index = 1; xmp_get_array_item(handle_->xmp, NS_DC, "creator", index, value.get(), &bits); ++index) {
        if (!XMP_IS_PROP_SIMPLE(bits))
            continue;
        if (index > 1)
            joined += "; ";
        joined += value.str();
    }
    return joined;
}

bool XmpPacket::SetDescription(const std::string& text)
{
    const auto lock = LockToolkit();
    XmpPtr xmp = handle_->xmp;
    if (!xmp)
        return false;
    if (text.empty())
        return xmp_delete_property(xmp, NS_DC, "description") && !xmp_has_property(xmp, NS_DC, "description");
    XmpText language, value;
    if (xmp_get_localized_text(xmp, NS_DC, "description", "", "x-default", language.get(), value.get(), nullptr) &&
        language.str() == "x-default" && value.str() == text)
        return false;
    if (!xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default", text.c_str(), 0)) {
        // A property of the wrong form cannot take a language alternative.
        xmp_delete_property(xmp, NS_DC, "description");
        xmp_set_localized_text(xmp, NS_DC, "description", "", "x-default", text.c_str(), 0);
    }
    return true;
}

bool XmpPacket::SetCreator(const std::string& text)
{
    const auto lock = LockToolkit();
    XmpPtr xmp = handle_->xmp;
    if (!xmp)
        return false;
    const bool present = xmp_has_property(xmp, NS_DC, "creator");
    if (text.empty()) {
        xmp_delete_property(xmp, NS_DC, "creator");
        return present;
    }
    XmpText value;
    uint32_t bits = 0;
    if (present && xmp_get_property(xmp, NS_DC, "creator", value.get(), &bits) && XMP_IS_ARRAY_ORDERED(bits) &&
        xmp_get_array_item(xmp, NS_DC, "creator", 1, value.get(), nullptr) && value.str() == text &&
        !xmp_get_array_item(xmp, NS_DC, "creator", 2, value.get(), nullptr))
        return false;
    xmp_delete_property(xmp, NS_DC, "creator");
    xmp_append_array_item(xmp, NS_DC, "creator", XMP_PROP_ARRAY_IS_ORDERED, text.c_str(), 0);
    return true;
}

bool XmpPacket::SetMirroredDates(const std::optional<DateTimeFields>& date)
{
    const auto lock = LockToolkit();
    XmpPtr xmp = handle_->xmp;
    if (!xmp)
        return false;
    bool changed = false;
    for (const DateProperty& property : kMirroredDates) {
        XmpText value;
        if (!xmp_get_property(xmp, property.schema, property.name, value.get(), nullptr))
            continue;
        if (!date) {
            xmp_delete_property(xmp, property.schema, property.name);
            changed = true;
            continue;
        }
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", date->year, date->month, date->day,
                      date->hour, date->minute, date->second);
        const std::string updated = text + ZoneOf(value.str());
        if (updated == value.str())
            continue;
        xmp_set_property(xmp, property.schema, property.name, updated.c_str(), 0);
        changed = true;
    }
    return changed;
}

bool XmpPacket::ChangeMirroredDates(const DateChange& change)
{
    const auto lock = LockToolkit();
    XmpPtr xmp = handle_->xmp;
    if (!xmp)
        return false;
    // Every value is read before any is set: the toolkit may answer for
    // one property with another's value (exif:DateTimeDigitized with
    // xmp:CreateDate), which must not move twice.
    std::vector<std::optional<std::string>> updates;
    for (const DateProperty& property : kMirroredDates) {
        XmpText value;
        auto date = xmp_get_property(xmp, property.schema, property.name, value.get(), nullptr)
                        ? ReadXmpDate(value.str())
                        : std::nullopt;
        const auto updated = date ? change(date->fields) : std::nullopt;
        if (updated)
            date->fields = *updated;
        updates.push_back(updated && XmpDateText(*date) != value.str() ? std::optional(XmpDateText(*date))
                                                                         : std::nullopt);
    }
    bool changed = false;
    for (size_t i = 0; i < updates.size(); ++i) {
        if (!updates[i])
            continue;
        xmp_set_property(xmp, kMirroredDates[i].schema, kMirroredDates[i].name, updates[i]->c_str(), 0);
        changed = true;
    }
    return changed;
}

bool XmpPacket::SetMirroredZone(const std::string& zone)
{
    const auto lock = LockToolkit();
    XmpPtr xmp = handle_->xmp;
    if (!xmp)
        return false;
    bool changed = false;
    for (const DateProperty& property : kMirroredDates) {
        XmpText value;
        if (!xmp_get_property(xmp, property.schema, property.name, value.get(), nullptr))
            continue;
        auto date = ReadXmpDate(value.str());
        if (!date || !date->hasTime || date->zone == zone)
            continue;
        date->zone = zone;
        xmp_set_property(xmp, property.schema, property.name, XmpDateText(*date).c_str(), 0);
        changed = true;
    }
    return changed;
}

std::optional<std::string> XmpPacket::Serialize(std::size_t maxBytes) const
{
    const auto lock = LockToolkit();
    if (!handle_->xmp)
        return std::nullopt;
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
