#include "metadata/XmpPacket.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <cstdio>
#include <vector>

namespace lumitag::metadata {

namespace {

// The toolkit is set up once per process and kept until it ends.
bool ToolkitReady()
{
    static const bool ready = xmp_init();
    return ready;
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

}  // namespace

struct XmpPacket::Handle {
    XmpPtr xmp = nullptr;
    ~Handle()
    {
        if (xmp)
            xmp_free(xmp);
    }
};

XmpPacket::XmpPacket(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

XmpPacket::XmpPacket() : handle_(std::make_unique<Handle>())
{
    if (ToolkitReady())
        handle_->xmp = xmp_new_empty();
}

XmpPacket::XmpPacket(XmpPacket&&) noexcept = default;
XmpPacket& XmpPacket::operator=(XmpPacket&&) noexcept = default;
XmpPacket::~XmpPacket() = default;

std::optional<XmpPacket> XmpPacket::Parse(std::string_view text)
{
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

std::optional<std::string> XmpPacket::Serialize(std::size_t maxBytes) const
{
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
