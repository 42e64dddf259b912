#include "platform/workbook.h"

#include "protocol/zip.h"

#include <algorithm>
#include <charconv>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace lumbrik {

namespace {

constexpr std::size_t kPartMaxBytes = std::size_t{64} * 1024 * 1024;

// Element and attribute names without their namespace prefix ("x:sheet" -> "sheet"); workbooks
// from different writers prefix them differently.
std::string_view localName(const char* name) {
    const std::string_view s(name);
    const std::size_t colon = s.find(':');
    return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local)
            return c;
    return {};
}

std::string_view attribute(pugi::xml_node node, std::string_view local) {
    for (pugi::xml_attribute a : node.attributes())
        if (localName(a.name()) == local)
            return a.value();
    return {};
}

// Zip errors name the archive; XML errors name the workbook (`label`) and the part.
Result<void> parsePart(ZipArchive& zip, const std::string& label, const std::string& part,
                       pugi::xml_document& doc) {
    const Result<std::string> bytes = zip.read(part, kPartMaxBytes);
    if (!bytes)
        return Failure{bytes.error()};
    // Keeps a text that is only white space (<t xml:space="preserve"> </t>).
    const pugi::xml_parse_result parsed =
        doc.load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed)
        return Failure{label + ": " + part + ": " + parsed.description() + " at byte " +
                       std::to_string(parsed.offset)};
    return {};
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of each of its runs; phonetic
// hints are left out.
std::string stringItemText(pugi::xml_node item) {
    std::string out;
    for (pugi::xml_node c : item.children()) {
        const std::string_view name = localName(c.name());
        if (name == "t")
            out += c.child_value();
        else if (name == "r")
            out += child(c, "t").child_value();
    }
    return out;
}

// A relationship target relative to xl/, or absolute from the package root.
std::string partPath(std::string_view target) {
    std::vector<std::string_view> segments;
    std::string_view rest = target;
    if (rest.starts_with('/'))
        rest.remove_prefix(1);
    else
        segments.emplace_back("xl");
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (segment == "..") {
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
    }
    std::string out;
    for (std::string_view s : segments)
        (out += out.empty() ? "" : "/") += s;
    return out;
}

std::optional<int> readInt(std::string_view s) {
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return value;
}

// Row and column of a cell reference such as "B12"; nullopt when it is not one.
std::optional<std::pair<int, int>> cellPosition(std::string_view ref) {
    long column = 0;
    std::size_t i = 0;
    for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && column < 1'000'000; ++i)
        column = column * 26 + (ref[i] - 'A' + 1);
    const std::optional<int> row = readInt(ref.substr(i));
    if (i == 0 || !row)
        return std::nullopt;
    return std::pair{*row, static_cast<int>(column)};
}

Failure failure(std::string error) {
    return {std::move(error)};
}

} // namespace

Result<std::string> readFirstSheetCell(const std::filesystem::path& xlsx, int row, int column) {
    const std::string label = "workbook " + xlsx.string();
    ZipArchive zip(xlsx);
    if (!zip.isOpen())
        return failure(zip.openError());

    pugi::xml_document workbook;
    if (const Result<void> parsed = parsePart(zip, label, "xl/workbook.xml", workbook); !parsed)
        return Failure{parsed.error()};
    const pugi::xml_node sheet = child(child(child(workbook, "workbook"), "sheets"), "sheet");
    const std::string_view sheetId = attribute(sheet, "id");
    if (sheetId.empty())
        return failure(label + ": no sheet in xl/workbook.xml");

    pugi::xml_document rels;
    if (const Result<void> parsed = parsePart(zip, label, "xl/_rels/workbook.xml.rels", rels); !parsed)
        return Failure{parsed.error()};
    std::string sheetPart;
    for (pugi::xml_node r : child(rels, "Relationships").children())
        if (localName(r.name()) == "Relationship" && attribute(r, "Id") == sheetId)
            sheetPart = partPath(attribute(r, "Target"));
    if (sheetPart.empty())
        return failure(label + ": the first sheet's relationship " + std::string(sheetId) + " names no part");

    pugi::xml_document sheetDoc;
    if (const Result<void> parsed = parsePart(zip, label, sheetPart, sheetDoc); !parsed)
        return Failure{parsed.error()};

    // Rows and cells may leave out their reference; they then follow the one before.
    pugi::xml_node found;
    int lastRow = 0, rows = 0;
    for (pugi::xml_node r : child(child(sheetDoc, "worksheet"), "sheetData").children()) {
        if (localName(r.name()) != "row")
            continue;
        lastRow = readInt(attribute(r, "r")).value_or(lastRow + 1);
        rows = std::max(rows, lastRow);
        if (lastRow != row)
            continue;
        int lastColumn = 0;
        for (pugi::xml_node c : r.children()) {
            if (localName(c.name()) != "c")
                continue;
            const auto position = cellPosition(attribute(c, "r"));
            lastColumn = position ? position->second : lastColumn + 1;
            if (lastColumn == column)
                found = c;
        }
    }
    if (row < 1 || column < 1 || row > rows)
        return failure(label + ": the first sheet has no row " + std::to_string(row));
    if (!found)
        return std::string();

    const std::string_view type = attribute(found, "t");
    if (type == "inlineStr")
        return stringItemText(child(found, "is"));
    const std::string value = child(found, "v").child_value();
    if (type != "s")
        return value;

    const std::optional<int> index = readInt(value);
    pugi::xml_document strings;
    if (const Result<void> parsed = parsePart(zip, label, "xl/sharedStrings.xml", strings); !parsed)
        return Failure{parsed.error()};
    int i = 0;
    for (pugi::xml_node si : child(strings, "sst").children()) {
        if (localName(si.name()) != "si")
            continue;
        if (index && i++ == *index)
            return stringItemText(si);
    }
    return failure(label + ": shared string " + value + " is not in xl/sharedStrings.xml");
}

} // namespace lumbrik
