// One XMP packet: read through exempi, edited in its own text so that every
// property Lumitag does not change keeps its bytes (see XmpTextEdit).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lumitag::metadata {

// A calendar date and time of day, as the EXIF date holds it.
struct DateTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct XmpDate;

class XmpPacket {
public:
    // A packet with no properties.
    XmpPacket();
    // nullopt when the text is no well-formed XMP. A packet the toolkit reads
    // but whose text cannot be edited safely (no RDF, not UTF-8) is read;
    // an edit of it makes Serialize fail.
    static std::optional<XmpPacket> Parse(std::string_view text);

    XmpPacket(XmpPacket&&) noexcept;
    XmpPacket& operator=(XmpPacket&&) noexcept;
    ~XmpPacket();

    // dc:description, its x-default item (or the only one there is).
    std::optional<std::string> Description() const;
    // dc:creator, its items joined by "; ".
    std::optional<std::string> Creator() const;

    // Each setter answers whether the packet changed. An empty text removes
    // the property.
    bool SetDescription(const std::string& text);
    // A one-item sequence.
    bool SetCreator(const std::string& text);
    // Updates the date properties that mirror the EXIF date, only those that
    // are present; nullopt removes them. A time zone they carried is kept.
    bool SetMirroredDates(const std::optional<DateTimeFields>& date);

    // Gets a date and time (midnight for a date alone) and answers the new
    // one, or nullopt to leave the value as it is.
    using DateChange = std::function<std::optional<DateTimeFields>(const DateTimeFields&)>;
    // Rewrites each present mirrored date through `change`, keeping its form:
    // a date alone stays a date alone; fractions of a second and the time
    // zone stay as they were. Values in no form of a date are left alone.
    bool ChangeMirroredDates(const DateChange& change);
    // Gives the mirrored dates that have a time the zone ("+02:00").
    bool SetMirroredZone(const std::string& zone);

    // xmpNote:HasExtendedXMP: the GUID of the extended packet that goes with
    // this one.
    std::optional<std::string> ExtensionGuid() const;
    bool SetExtensionGuid(const std::string& guid);

    // The packet with its wrapper and padding, at most maxBytes long; nullopt
    // when even without padding it is longer, or when an edit could not be
    // made without touching other properties. A parsed packet keeps its size
    // where its padding allows.
    std::optional<std::string> Serialize(std::size_t maxBytes) const;

private:
    struct Handle;
    // Rewrites the mirrored dates that `edit` changes (it answers whether it did).
    bool EditMirroredDates(const std::function<bool(XmpDate&)>& edit);
    // Gives each present mirrored date's text to `rewrite`: nullopt leaves
    // it, an empty text removes it, any other text replaces it.
    using DateTextRewrite = std::function<std::optional<std::string>(const std::string&)>;
    bool RewriteMirroredDates(const DateTextRewrite& rewrite);
    explicit XmpPacket(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

}  // namespace lumitag::metadata
