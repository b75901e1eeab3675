// The date text of the catalogue: formats taken from the locale once, then
// formatted and parsed by hand, since QLocale re-reads a pattern on every
// call and a list load or a sort handles thousands of texts.
#include "catalogue/DateTimeValue.h"

#include <algorithm>
#include <utility>

namespace lumitag {

namespace {

using Token = DateTextFormat::Token;

// These pattern letters are read as fields; any other letter becomes literal text, which ToPattern
// later quotes.
bool IsFieldLetter(QChar c)
{
    switch (c.unicode()) {
    case u'd': case u'M': case u'y': case u'H': case u'h': case u'm': case u's':
    case u'z': case u'a': case u'A': case u't':
        return true;
    default:
        return false;
    }
}

void AppendLiteral(std::vector<Token>& tokens, const QString& text)
{
    if (text.isEmpty())
        return;
    // Joins onto a literal just before it, so "dd.MM.yyyy" yields dd, ".", MM, ".", yyyy, and a
    // run such as " (" stays one token.
    if (!tokens.empty() && tokens.back().field.isNull())
        tokens.back().literal += text;
    else
        tokens.push_back(Token{QChar(), 0, text});
}

// QLocale's pattern syntax: runs of one letter are fields, 'quoted text' and
// every other character are literal, '' is a quote.
std::vector<Token> Tokenize(QStringView pattern)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            QString text;
            // Two quotes in a row outside quoted text stand for one quote.
            if (i + 1 < n && pattern[i + 1] == u'\'') {
                text = u"'"_qs;
                i += 2;
            } else {
                // Inside quotes, a doubled quote is a quote and a single one closes the text; with
                // no closing quote the rest of the pattern is literal. For example 'o''clock'
                // gives o'clock.
                for (++i; i < n; ++i) {
                    if (pattern[i] != u'\'') {
                        text += pattern[i];
                    } else if (i + 1 < n && pattern[i + 1] == u'\'') {
                        text += u'\'';
                        ++i;
                    } else {
                        ++i;
                        break;
                    }
                }
            }
            AppendLiteral(tokens, text);
        } else if (IsFieldLetter(c)) {
            qsizetype run = 1;
            if ((c == u'a' || c == u'A') && i + 1 < n && (pattern[i + 1] == u'p' || pattern[i + 1] == u'P'))
                run = 2;  // "AP" and "ap" are one field
            else
                while (i + run < n && pattern[i + run] == c)
                    ++run;
            // The run length is kept, so "MMM" stays a three-letter month, which IsNumericDate
            // then turns down.
            tokens.push_back(Token{c, static_cast<int>(run), {}});
            i += run;
        } else {
            AppendLiteral(tokens, QString(c));
            ++i;
        }
    }
    return tokens;
}

// Numeric means that, apart from literals and years, there are only day and month fields of one or
// two letters: "d MMM yyyy" fails on MMM and "dddd" fails on its length.
bool IsNumericDate(const std::vector<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (token.field.isNull() || token.field == u'y')
            continue;
        if ((token.field != u'd' && token.field != u'M') || token.count > 2)
            return false;
    }
    return true;
}

// Hours, minutes and seconds of one or two letters and the AM/PM marker are allowed; milliseconds
// ('z') or a zone left in the pattern make the time unsupported.
bool IsSupportedTime(const std::vector<Token>& tokens)
{
    for (const Token& token : tokens) {
        if (token.field.isNull() || token.field == u'a' || token.field == u'A')
            continue;
        const char16_t f = token.field.unicode();
        if ((f != u'H' && f != u'h' && f != u'm' && f != u's') || token.count > 2)
            return false;
    }
    return true;
}

bool IsOpeningOrBlank(QChar c)
{
    return c.isSpace() || c == u'(' || c == u'[' || c == u'{';
}

bool IsClosingOrBlank(QChar c)
{
    return c.isSpace() || c == u')' || c == u']' || c == u'}';
}

void RemoveEmptyLiterals(std::vector<Token>& tokens)
{
    std::erase_if(tokens, [](const Token& t) { return t.field.isNull() && t.literal.isEmpty(); });
}

// Drops the time-zone field with the blanks and brackets around it, so that
// "H:mm:ss (t)" becomes "H:mm:ss" and "t HH:mm:ss" becomes "HH:mm:ss".
void RemoveTimeZone(std::vector<Token>& tokens)
{
    // Trims opening brackets and blanks from the end of the literal before the zone, and closing
    // ones from the start of the literal after it. For "H:mm:ss (t)" the literals " (" and ")"
    // both become empty.
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].field != u't')
            continue;
        if (k > 0 && tokens[k - 1].field.isNull()) {
            QString& before = tokens[k - 1].literal;
            while (!before.isEmpty() && IsOpeningOrBlank(before.back()))
                before.chop(1);
        }
        if (k + 1 < tokens.size() && tokens[k + 1].field.isNull()) {
            QString& after = tokens[k + 1].literal;
            qsizetype cut = 0;
            while (cut < after.size() && IsClosingOrBlank(after[cut]))
                ++cut;
            after.remove(0, cut);
        }
        // The zone token is emptied rather than erased, so the indexes k-1 and k+1 stay valid
        // during the loop; empty tokens are dropped afterwards.
        tokens[k].field = QChar();
        tokens[k].literal.clear();
    }
    RemoveEmptyLiterals(tokens);
    // Blanks at either end of the whole pattern are trimmed, then empty literals are dropped
    // again.
    if (!tokens.empty() && tokens.front().field.isNull()) {
        QString& first = tokens.front().literal;
        qsizetype cut = 0;
        while (cut < first.size() && first[cut].isSpace())
            ++cut;
        first.remove(0, cut);
    }
    if (!tokens.empty() && tokens.back().field.isNull()) {
        QString& last = tokens.back().literal;
        while (!last.isEmpty() && last.back().isSpace())
            last.chop(1);
    }
    RemoveEmptyLiterals(tokens);
}

// Writes tokens back as a QLocale pattern. A marker becomes "AP" or "ap", a field becomes its
// letter repeated count times, and a literal holding a letter or quote is quoted, with its quotes
// doubled, so it is not read back as fields.
QString ToPattern(const std::vector<Token>& tokens)
{
    QString pattern;
    for (const Token& token : tokens) {
        if (token.field == u'a' || token.field == u'A') {
            pattern += token.field == u'A' ? u"AP" : u"ap";
        } else if (!token.field.isNull()) {
            pattern += QString(token.count, token.field);
        } else if (std::any_of(token.literal.begin(), token.literal.end(),
                               [](QChar c) { return c.isLetter() || c == u'\''; })) {
            QString quoted = token.literal;
            quoted.replace(u'\'', u"''"_qs);
            pattern += u'\'' + quoted + u'\'';
        } else {
            pattern += token.literal;
        }
    }
    return pattern;
}

// Returns the code point at pos, joining a high and a low surrogate, and sets length to the UTF-16
// units used (2 or 1) so callers can step past it; a lone surrogate comes back as itself.
char32_t CodePointAt(QStringView text, qsizetype pos, qsizetype& length)
{
    const QChar c = text[pos];
    if (c.isHighSurrogate() && pos + 1 < text.size() && text[pos + 1].isLowSurrogate()) {
        length = 2;
        return QChar::surrogateToUcs4(c, text[pos + 1]);
    }
    length = 1;
    return c.unicode();
}

}  // namespace

DateTextFormat::DateTextFormat(const QLocale& locale) : locale_(locale)
{
    date_ = Tokenize(locale.dateFormat(QLocale::ShortFormat));
    time_ = Tokenize(locale.timeFormat(QLocale::LongFormat));
    RemoveTimeZone(time_);
    // A locale whose short date is not all numbers falls back to yyyy-MM-dd. A numeric one keeps
    // its order but always uses four-digit years, so "dd/MM/yy" reads and writes as dd/MM/yyyy.
    const bool numericDate = IsNumericDate(date_);
    if (!numericDate)
        date_ = Tokenize(u"yyyy-MM-dd");
    else
        for (Token& token : date_)
            if (token.field == u'y')
                token.count = 4;
    // The time falls back together with the date, so the ISO date is always paired with HH:mm:ss.
    // An unsupported time field gives HH:mm:ss as well.
    if (!numericDate || !IsSupportedTime(time_))
        time_ = Tokenize(u"HH:mm:ss");
    // An AM/PM field anywhere makes 'h' fields show 1 to 12 and makes Parse map the hour back.
    for (const Token& token : time_)
        if (token.field == u'a' || token.field == u'A')
            twelveHour_ = true;
    // fieldAt gives a field's index, or the token count when the field is absent. "d/M/yy" is
    // day-first and "M/d/yy" is not; the ISO fallback is not day-first either, since MM comes
    // before dd.
    const auto fieldAt = [&](QChar field) {
        return std::find_if(date_.begin(), date_.end(), [&](const Token& t) { return t.field == field; }) - date_.begin();
    };
    dayFirst_ = fieldAt(u'd') < fieldAt(u'M');
    const QString zero = locale.zeroDigit();
    qsizetype length = 0;
    // Digits are written as zeroDigit_ plus 0 to 9; an empty zero text falls back to ASCII '0'.
    zeroDigit_ = zero.isEmpty() ? U'0' : CodePointAt(zero, 0, length);
    amText_ = locale.amText();
    pmText_ = locale.pmText();
    // The separator is a one-character literal right after an hour field, such as ':' in
    // "HH:mm:ss" or '.' in "H.mm"; ParseClock accepts it besides ':'.
    for (size_t k = 1; k + 1 < time_.size(); ++k)
        if (time_[k].field.isNull() && time_[k - 1].field.toLower() == u'h' && time_[k].literal.size() == 1)
            timeSeparator_ = time_[k].literal.front();
}

QString DateTextFormat::datePattern() const
{
    return ToPattern(date_);
}

QString DateTextFormat::timePattern() const
{
    return ToPattern(time_);
}

void DateTextFormat::AppendNumber(QString& out, int value, int minDigits) const
{
    // Collects digits lowest first into 16 slots, pads them with zeros up to minDigits, then
    // writes them highest first in the locale's digits. Value 7 with minDigits 2 gives "07", and
    // year 800 with 4 gives "0800".
    char digits[16];
    int count = 0;
    do {
        digits[count++] = static_cast<char>(value % 10);
        value /= 10;
    } while (value > 0 && count < 16);
    while (count < minDigits && count < 16)
        digits[count++] = 0;
    while (count > 0) {
        const char32_t digit = zeroDigit_ + static_cast<char32_t>(digits[--count]);
        // A digit outside the Basic Multilingual Plane is written as a surrogate pair.
        if (QChar::requiresSurrogates(digit)) {
            out += QChar(QChar::highSurrogate(digit));
            out += QChar(QChar::lowSurrogate(digit));
        } else {
            out += QChar(static_cast<char16_t>(digit));
        }
    }
}

void DateTextFormat::AppendTokens(QString& out, const std::vector<Token>& tokens, const DateTimeParts& parts) const
{
    for (const Token& token : tokens) {
        switch (token.field.unicode()) {
        case 0: out += token.literal; break;
        // Years always take four digits, whatever the token's count.
        case u'y': AppendNumber(out, parts.year, 4); break;
        case u'M': AppendNumber(out, parts.month, token.count); break;
        case u'd': AppendNumber(out, parts.day, token.count); break;
        case u'H': AppendNumber(out, parts.hour, token.count); break;
        case u'h': {
            // On the 12-hour clock, hour 0 shows as 12 and hour 15 as 3; without an AM/PM field,
            // 'h' shows the 24-hour value.
            const int hour = twelveHour_ ? (parts.hour % 12 == 0 ? 12 : parts.hour % 12) : parts.hour;
            AppendNumber(out, hour, token.count);
            break;
        }
        case u'm': AppendNumber(out, parts.minute, token.count); break;
        case u's': AppendNumber(out, parts.second, token.count); break;
        case u'a': out += (parts.hour < 12 ? amText_ : pmText_).toLower(); break;
        case u'A': out += (parts.hour < 12 ? amText_ : pmText_).toUpper(); break;
        }
    }
}

QString DateTextFormat::Format(DateTimeValue value) const
{
    const auto parts = DecodeDateTime(value);
    // A value that cannot be decoded formats as empty text.
    if (!parts)
        return {};
    QString text;
    text.reserve(32);
    AppendTokens(text, date_, *parts);
    // The time is added only when some part is non-zero, so 00:00:00 shows the date alone;
    // milliseconds are never shown.
    if (parts->hour != 0 || parts->minute != 0 || parts->second != 0) {
        text += u' ';
        AppendTokens(text, time_, *parts);
    }
    return text;
}

bool DateTextFormat::ParseNumber(QStringView text, qsizetype& pos, int minDigits, int maxDigits, int& value) const
{
    value = 0;
    int digits = 0;
    while (digits < maxDigits && pos < text.size()) {
        qsizetype length = 0;
        const char32_t c = CodePointAt(text, pos, length);
        int digit = -1;
        // Both ASCII digits and the locale's digits are read, so text typed with either parses.
        if (c >= U'0' && c <= U'9')
            digit = static_cast<int>(c - U'0');
        else if (c >= zeroDigit_ && c <= zeroDigit_ + 9)
            digit = static_cast<int>(c - zeroDigit_);
        if (digit < 0)
            break;
        value = value * 10 + digit;
        ++digits;
        pos += length;
    }
    // At most maxDigits are read and at least minDigits are needed: parsing "7:05" for an hour of
    // 1 to 2 digits reads 7 and stops at ':'.
    return digits >= minDigits;
}

bool DateTextFormat::ParseTokens(QStringView text, qsizetype& pos, const std::vector<Token>& tokens,
                                 DateTimeParts& parts, bool& afternoon) const
{
    for (const Token& token : tokens) {
        const char16_t field = token.field.unicode();
        bool ok = true;
        switch (field) {
        case 0:
            // Literals must match exactly, case included.
            ok = text.sliced(pos).startsWith(token.literal);
            pos += token.literal.size();
            break;
        // The year needs exactly four digits; the other fields take one or two and are not
        // range-checked here. 'H' and 'h' both fill the hour, and Parse maps 12-hour values
        // afterwards.
        case u'y': ok = ParseNumber(text, pos, 4, 4, parts.year); break;
        case u'M': ok = ParseNumber(text, pos, 1, 2, parts.month); break;
        case u'd': ok = ParseNumber(text, pos, 1, 2, parts.day); break;
        case u'H': case u'h': ok = ParseNumber(text, pos, 1, 2, parts.hour); break;
        case u'm': ok = ParseNumber(text, pos, 1, 2, parts.minute); break;
        case u's': ok = ParseNumber(text, pos, 1, 2, parts.second); break;
        case u'a': case u'A': ok = ParseDayMarker(text, pos, afternoon); break;
        }
        if (!ok)
            return false;
    }
    return true;
}

std::optional<DateTimeValue> DateTextFormat::Parse(QStringView text) const
{
    // The text is either the date alone, or the date, one space and the full time up to the end,
    // mirroring what Format writes.
    text = text.trimmed();
    DateTimeParts parts;
    qsizetype pos = 0;
    bool afternoon = false;
    if (!ParseTokens(text, pos, date_, parts, afternoon))
        return std::nullopt;
    if (pos < text.size()) {
        if (text[pos] != u' ')
            return std::nullopt;
        ++pos;
        if (!ParseTokens(text, pos, time_, parts, afternoon) || pos != text.size())
            return std::nullopt;
        if (twelveHour_) {
            // On the 12-hour clock the hour must be 1 to 12: "12:30 AM" becomes 0:30, "12:30 PM"
            // becomes 12:30 and "1:00 PM" becomes 13:00.
            if (parts.hour < 1 || parts.hour > 12)
                return std::nullopt;
            parts.hour = parts.hour % 12 + (afternoon ? 12 : 0);
        }
    }
    return EncodeDateTime(parts);
}

// The locale's AM or PM text, or the English one, ignoring case.
bool DateTextFormat::ParseDayMarker(QStringView text, qsizetype& pos, bool& afternoon) const
{
    const QStringView rest = text.sliced(pos);
    const std::pair<QStringView, bool> markers[] = {
        {amText_, false}, {pmText_, true}, {u"AM", false}, {u"PM", true}};
    // Each of the locale's texts and the English AM and PM is tried. When none matches, pos stays
    // where it was and the function returns false.
    qsizetype longest = 0;
    for (const auto& [marker, pm] : markers) {
        // The longest match wins, in case one text begins with another.
        if (!marker.isEmpty() && marker.size() > longest && rest.startsWith(marker, Qt::CaseInsensitive)) {
            longest = marker.size();
            afternoon = pm;
        }
    }
    pos += longest;
    return longest > 0;
}

// Hours and minutes, seconds optional, separated by ":" or the locale's
// separator, with an AM or PM marker before or after on the 12-hour clock.
bool DateTextFormat::ParseClock(QStringView text, qsizetype pos, DateTimeParts& parts) const
{
    // pos is a copy, so the caller's position does not move.
    const auto skipBlanks = [&] {
        while (pos < text.size() && text[pos].isSpace())
            ++pos;
    };
    const auto separator = [&] {
        if (pos < text.size() && (text[pos] == u':' || text[pos] == timeSeparator_)) {
            ++pos;
            return true;
        }
        return false;
    };
    bool afternoon = false;
    // A marker may come first, as in "PM 5:00", or after the time, as in "5:00 PM"; both give
    // 17:00.
    bool marked = ParseDayMarker(text, pos, afternoon);
    skipBlanks();
    parts.second = 0;
    // The hour takes one or two digits, and minutes and seconds exactly two; seconds are optional
    // and stay zero when absent.
    if (!ParseNumber(text, pos, 1, 2, parts.hour) || !separator() || !ParseNumber(text, pos, 2, 2, parts.minute))
        return false;
    // A separator after the minutes demands seconds, so "17:00:" fails.
    if (separator() && !ParseNumber(text, pos, 2, 2, parts.second))
        return false;
    skipBlanks();
    if (!marked)
        marked = ParseDayMarker(text, pos, afternoon);
    skipBlanks();
    // Anything left after the time and marker refuses the whole clock.
    if (pos != text.size())
        return false;
    if (marked) {
        // With a marker the hour must be 1 to 12, so "17:00 PM" fails; without one, the hour is
        // taken as written.
        if (parts.hour < 1 || parts.hour > 12)
            return false;
        parts.hour = parts.hour % 12 + (afternoon ? 12 : 0);
    }
    return true;
}

std::optional<DateTimeValue> DateTextFormat::ParseTyped(QStringView text) const
{
    text = text.trimmed();
    if (const auto exact = Parse(text))
        return exact;
    // The other written forms of a date, each followed by nothing or by a
    // separator and a clock time.
    struct Form {
        const std::vector<Token>* date;
        QStringView separators;
    };
    // Static, so each of these patterns is tokenized once.
    static const std::vector<Token> iso = Tokenize(u"yyyy-MM-dd");
    static const std::vector<Token> exif = Tokenize(u"yyyy:MM:dd");
    static const std::vector<Token> dotted = Tokenize(u"dd.MM.yyyy");
    static const std::vector<Token> slashDayFirst = Tokenize(u"dd/MM/yyyy");
    static const std::vector<Token> slashMonthFirst = Tokenize(u"MM/dd/yyyy");
    // Forms are tried in order, and the first that parses and encodes wins. The locale's own date
    // comes first, now with a loose clock after it. The slashed form follows dayFirst_, so
    // "05/06/2008" is 5 June in a day-first locale and May 6 otherwise.
    const Form forms[] = {
        {&date_, u" "},
        {&iso, u" T"},
        {&exif, u" "},
        {&dotted, u" "},
        {dayFirst_ ? &slashDayFirst : &slashMonthFirst, u" "},
    };
    for (const Form& form : forms) {
        DateTimeParts parts;
        qsizetype pos = 0;
        bool afternoon = false;
        if (!ParseTokens(text, pos, *form.date, parts, afternoon))
            continue;
        if (pos < text.size()) {
            const QChar separator = text[pos];
            // Any whitespace counts as the blank separator. 'T' is accepted only after the ISO
            // date, as in "2008-10-22T17:00:00".
            const bool known = form.separators.contains(separator) || (separator.isSpace() && form.separators.contains(u' '));
            if (!known || !ParseClock(text, pos + 1, parts))
                continue;
        }
        // A form whose fields do not encode falls through to the next form.
        if (const auto value = EncodeDateTime(parts))
            return value;
    }
    return std::nullopt;
}

const DateTextFormat& CurrentDateTextFormat()
{
    // One per thread, rebuilt when the default locale changes.
    thread_local std::optional<DateTextFormat> cached;
    // QLocale() is the application's default locale, and the comparison runs on every call.
    const QLocale current;
    if (!cached || cached->locale() != current)
        cached.emplace(current);
    return *cached;
}

QString DateText(DateTimeValue value)
{
    // kNoDate is shown as words rather than formatted.
    if (value == kNoDate)
        return u"no date"_qs;
    return FormatDateTime(value);
}

QString FormatDateTime(DateTimeValue value)
{
    return CurrentDateTextFormat().Format(value);
}

std::optional<DateTimeValue> ParseDateText(QStringView text)
{
    return CurrentDateTextFormat().Parse(text);
}

std::optional<DateTimeValue> ParseTypedDate(QStringView text)
{
    return CurrentDateTextFormat().ParseTyped(text);
}

QString TypedDateExamples()
{
    // A fixed moment, 22 October 2008 at 17:00, is shown in the locale's own form and then in each
    // form ParseTyped accepts; the slashed example follows the locale's day order.
    const DateTimeValue example = EncodeDateTime({2008, 10, 22, 17, 0, 0, 0}).value_or(kNoDate);
    const QString slashed = CurrentDateTextFormat().dayFirst() ? u"22/10/2008 17:00"_qs : u"10/22/2008 5:00 PM"_qs;
    return FormatDateTime(example) + u" / 2008-10-22 17:00 / 2008-10-22T17:00:00 / 2008:10:22 17:00:00 / 22.10.2008 17:00 / "_qs +
           slashed;
}

}  // namespace lumitag
