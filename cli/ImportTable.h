// The table that 'lumitag-cli import' reads: tab-separated values as
// 'list --tsv' writes them (\t, \n, \r, \\ and \xHH escapes), or CSV as
// spreadsheets save it (cells in double quotes with "" inside, line ends
// inside quoted cells, ',' or ';' between cells, CR LF or LF line ends).
#pragma once

#include <string>
#include <vector>

namespace lumitag::cli {

struct ImportTable {
    struct Row {
        int line = 0;  // where the row starts, from 1
        std::vector<std::string> cells;
    };
    std::vector<std::string> header;
    std::vector<Row> rows;  // blank lines left out
};

// False with "line N: why" when the text is in the wrong form: an unclosed
// quote, text after a closing quote, a row whose cell count differs from
// the header's, no header.
bool ReadImportTable(const std::string& text, ImportTable& table, std::string& error);

}  // namespace lumitag::cli
