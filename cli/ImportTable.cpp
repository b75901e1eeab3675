/*
 * Reads import text into a header and rows. A leading byte-order mark is skipped, the header line
 * alone decides between TSV and a CSV separator, and then one Cursor, tracking byte position and
 * line number, walks the whole text. TSV lines are split at tabs and unescaped; CSV cells are read
 * one at a time, and quoted cells may span line ends. Once everything is read, each row must have
 * as many cells as the header, or the read fails with a "line N:" message.
 */
#include "cli/ImportTable.h"

#include <cctype>

namespace lumitag::cli {

namespace {

// Holds a reference to the text, so it must not outlive it; line counts only the line ends stepped
// over by skipLineEnd.
struct Cursor {
    const std::string& text;
    std::size_t at = 0;
    int line = 1;

    bool atEnd() const { return at >= text.size(); }
    // No bounds check: callers test atEnd first.
    char peek() const { return text[at]; }
    // A line end at the cursor (LF, CR LF or a lone CR) is stepped over.
    bool skipLineEnd()
    {
        if (atEnd() || (peek() != '\n' && peek() != '\r'))
            return false;
        // CR LF is one line end: the cursor moves two bytes and line grows by one.
        if (peek() == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
            ++at;
        ++at;
        ++line;
        return true;
    }
};

std::string Unescaped(const std::string& cell)
{
    std::string text;
    text.reserve(cell.size());
    for (std::size_t i = 0; i < cell.size(); ++i) {
        // A lone backslash at the end of the cell is kept as it is.
        if (cell[i] != '\\' || i + 1 == cell.size()) {
            text += cell[i];
            continue;
        }
        const char next = cell[i + 1];
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        if (next == 't' || next == 'n' || next == 'r' || next == '\\') {
            text += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
            ++i;
        } else if (next == 'x' && i + 3 < cell.size() && hex(cell[i + 2]) && hex(cell[i + 3])) {
            text += static_cast<char>(std::stoi(cell.substr(i + 2, 2), nullptr, 16));
            // Skips the x and one digit here; the loop's ++i skips the second.
            i += 3;
        } else {
            // For "\q" the backslash is kept and q is copied on the next pass.
            text += '\\';  // not an escape: a backslash typed in a cell
        }
    }
    return text;
}

// A TSV line: cells split at tabs, escapes undone.
std::vector<std::string> TsvCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // Each tab starts a new cell, so "a\t" gives "a" and "", and a line with no tab gives one
        // cell.
        cells.push_back(Unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            return cells;
        start = tab + 1;
    }
}

bool ReadTsv(Cursor& in, ImportTable& table)
{
    bool first = true;
    while (!in.atEnd()) {
        const int line = in.line;
        const std::size_t start = in.at;
        // TSV has no quoting, so a row ends at the first CR or LF; line ends within values arrive
        // escaped as \n text.
        while (!in.atEnd() && in.peek() != '\n' && in.peek() != '\r')
            ++in.at;
        const std::string text = in.text.substr(start, in.at - start);
        in.skipLineEnd();
        // The first line is the header even when it is empty; TsvCells("") yields one empty cell.
        if (first) {
            table.header = TsvCells(text);
            first = false;
        } else if (!text.empty()) {
            table.rows.push_back({line, TsvCells(text)});
        }
    }
    // TSV has no form errors of its own; only the cell-count check in ReadImportTable can reject
    // it.
    return true;
}

// One CSV cell at the cursor, up to the separator or line end.
bool CsvCell(Cursor& in, char separator, std::string& cell, std::string& error)
{
    cell.clear();
    // An unquoted cell keeps any quotes inside it literally and stops before the separator or line
    // end, leaving the cursor there.
    if (in.atEnd() || in.peek() != '"') {
        while (!in.atEnd() && in.peek() != separator && in.peek() != '\n' && in.peek() != '\r')
            cell += in.text[in.at++];
        return true;
    }
    // Kept so that an unclosed quote is reported at the line where it opened, not at the end of
    // the text.
    const int opened = in.line;
    ++in.at;
    for (;;) {
        if (in.atEnd()) {
            error = "line " + std::to_string(opened) + ": a quoted cell is never closed";
            return false;
        }
        const char c = in.peek();
        if (c == '"') {
            ++in.at;
            // A doubled quote inside quotes is one literal quote; a single quote closes the cell.
            if (!in.atEnd() && in.peek() == '"') {
                cell += '"';
                ++in.at;
                continue;
            }
            break;
        }
        // Any line end inside quotes (CR LF, CR or LF) becomes a single '\n' and advances the line
        // count.
        if (c == '\n' || c == '\r') {
            in.skipLineEnd();
            cell += '\n';
            continue;
        }
        cell += c;
        ++in.at;
    }
    // After the closing quote only a separator, a line end or the end of the text may follow, so
    // "ab"c is rejected.
    if (!in.atEnd() && in.peek() != separator && in.peek() != '\n' && in.peek() != '\r') {
        error = "line " + std::to_string(in.line) + ": text after the closing quote of a cell";
        return false;
    }
    return true;
}

bool ReadCsv(Cursor& in, char separator, ImportTable& table, std::string& error)
{
    bool first = true;
    while (!in.atEnd()) {
        const int line = in.line;
        std::vector<std::string> cells;
        for (;;) {
            std::string cell;
            if (!CsvCell(in, separator, cell, error))
                return false;
            cells.push_back(std::move(cell));
            // A separator always means another cell, so a trailing separator yields an empty last
            // cell.
            if (!in.atEnd() && in.peek() == separator) {
                ++in.at;
                continue;
            }
            in.skipLineEnd();
            break;
        }
        // The first record is the header, even when it is blank.
        if (first) {
            table.header = std::move(cells);
            first = false;
        } else if (cells.size() > 1 || !cells[0].empty()) {
            table.rows.push_back({line, std::move(cells)});
        }
    }
    return true;
}

// The header line decides: a tab makes TSV; else the CSV separator is ';'
// when the header has one and no ','.
char SeparatorOf(const std::string& text, std::size_t from)
{
    // Only the header line is inspected: "name;date" gives ';', while "a;b,c" gives ','.
    const std::size_t end = text.find_first_of("\r\n", from);
    const std::string header = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (header.find('\t') != std::string::npos)
        return '\t';
    if (header.find(';') != std::string::npos && header.find(',') == std::string::npos)
        return ';';
    return ',';
}

}  // namespace

bool ReadImportTable(const std::string& text, ImportTable& table, std::string& error)
{
    // Reset first, so nothing from an earlier call remains; on failure the table holds whatever
    // was read before the error.
    table = {};
    Cursor in{text};
    // Skipping the mark keeps it out of the first header cell; the line count stays at 1.
    if (text.starts_with("\xEF\xBB\xBF"))
        in.at = 3;  // a byte-order mark
    if (in.atEnd()) {
        error = "line 1: the file is empty; a header line is needed";
        return false;
    }
    const char separator = SeparatorOf(text, in.at);
    // A tab anywhere in the header chooses TSV, even one inside a quoted CSV cell.
    if (separator == '\t' ? !ReadTsv(in, table) : !ReadCsv(in, separator, table, error))
        return false;
    for (const auto& row : table.rows) {
        if (row.cells.size() != table.header.size()) {
            error = "line " + std::to_string(row.line) + ": " + std::to_string(row.cells.size()) +
                    " cells where the header line has " + std::to_string(table.header.size());
            return false;
        }
    }
    return true;
}

}  // namespace lumitag::cli
