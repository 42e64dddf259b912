#pragma once
// Reading one cell of an Office Open XML workbook (.xlsx): the ZIP package is opened with libzip
// and its parts parsed with pugixml. Shared strings, inline strings and plain values are read as
// text (numbers as they are written in the sheet). Failures are messages, never exceptions.

#include "protocol/result.h"

#include <filesystem>
#include <string>

namespace lumbrik {

// The text of the cell at `row`, `column` (both from 1) of the workbook's first sheet. A cell that
// is missing from an existing row reads as empty text; a row past the sheet's last one is an error.
Result<std::string> readFirstSheetCell(const std::filesystem::path& xlsx, int row, int column);

} // namespace lumbrik
