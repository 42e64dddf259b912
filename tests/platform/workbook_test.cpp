#include "platform/workbook.h"

#include "app/app.h"
#include "protocol/files.h"
#include "questions/GetQuestions.h"
#include "support/test_app.h"
#include "support/zip_fixture.h"

#include <map>
#include <string>
#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

namespace lumbrik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* kMain = R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
constexpr const char* kRelNs =
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
constexpr const char* kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

std::string worksheet(const std::string& sheetData) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet ") + kMain + "><sheetData>" +
           sheetData + "</sheetData></worksheet>";
}

// The parts of a minimal workbook with one sheet and four shared strings.
std::map<std::string, std::string> minimalWorkbook(const std::string& sheetData) {
    return {
        {"[Content_Types].xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/></Types>)"},
        {"xl/workbook.xml",
         std::string("<workbook ") + kMain + " " + kRelNs +
             R"(><sheets><sheet name="Questions" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         std::string(
             R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
             R"(<Relationship Id="rId1" Type=")" + kWorksheetType + R"(" Target="worksheets/sheet1.xml"/>)" +
             "</Relationships>"},
        {"xl/worksheets/sheet1.xml", worksheet(sheetData)},
        {"xl/sharedStrings.xml",
         std::string("<sst ") + kMain + R"( count="4" uniqueCount="4">)" +
             "<si><t>Question</t></si>"
             "<si><t>Capital of France?</t></si>"
             "<si><r><rPr><b/></rPr><t xml:space=\"preserve\">Hello </t></r><r><t>World</t></r>"
             "<rPh sb=\"0\" eb=\"1\"><t>phonetic</t></rPh></si>"
             "<si><t>Salt &amp; pepper &lt;3&gt;</t></si>"
             "</sst>"},
    };
}

class WorkbookTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testing::makeTempDir("lumbrik-workbook-test");
        path_ = dir_ / "book.xlsx";
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::map<std::string, std::string>& parts) {
        testing::writeTestArchive(path_, testing::ZipEntries(parts.begin(), parts.end()));
    }

    fs::path dir_, path_;
};

TEST_F(WorkbookTest, ReadsTheCellOfEveryKind) {
    struct Case {
        const char* name;
        std::string sheetData;
        int row, column;
        std::string text;
    } cases[] = {
        {"shared string",
         R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>)", 2,
         1, "Capital of France?"},
        {"shared string of runs, phonetic hint left out", R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)",
         2, 1, "Hello World"},
        {"escaped characters", R"(<row r="2"><c r="A2" t="s"><v>3</v></c></row>)", 2, 1, "Salt & pepper <3>"},
        {"inline string", R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Inline text</t></is></c></row>)", 2, 1,
         "Inline text"},
        {"white space only",
         R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve"> </t></is></c></row>)", 2, 1, " "},
        {"number as written", R"(<row r="2"><c r="A2"><v>42.5</v></c></row>)", 2, 1, "42.5"},
        {"formula string", R"(<row r="2"><c r="A2" t="str"><f>A1</f><v>from a formula</v></c></row>)", 2, 1,
         "from a formula"},
        {"second column, rows after a gap",
         R"(<row r="1"/><row r="5"><c r="B5"><v>7</v></c><c r="C5"><v>8</v></c></row>)", 5, 2, "7"},
        {"no references: rows and cells follow each other",
         R"(<row><c><v>1</v></c></row><row><c><v>2</v></c><c t="inlineStr"><is><t>B2</t></is></c></row>)", 2,
         2, "B2"},
        {"a missing cell of an existing row is empty", R"(<row r="2"><c r="B2"><v>9</v></c></row>)", 2, 1,
         ""},
        {"a missing row before the last one is empty",
         R"(<row r="1"/><row r="3"><c r="A3"><v>9</v></c></row>)", 2, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(minimalWorkbook(c.sheetData));
        const Result<std::string> r = readFirstSheetCell(path_, c.row, c.column);
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(*r, c.text);
    }
}

TEST_F(WorkbookTest, TheFirstSheetIsTheWorkbooksFirstWhateverItsPartIsCalled) {
    auto parts = minimalWorkbook(R"(<row r="2"><c r="A2"><v>1</v></c></row>)");
    parts["xl/workbook.xml"] =
        std::string("<x:workbook xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/"
                    "2006/main\" ") +
        kRelNs +
        R"(><x:sheets><x:sheet name="Front" sheetId="2" r:id="rId7"/>)"
        R"(<x:sheet name="Back" sheetId="1" r:id="rId1"/></x:sheets></x:workbook>)";
    parts["xl/_rels/workbook.xml.rels"] =
        std::string(
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)") +
        R"(<Relationship Id="rId1" Type=")" + kWorksheetType + R"(" Target="worksheets/sheet1.xml"/>)" +
        R"(<Relationship Id="rId7" Type=")" + kWorksheetType +
        R"(" Target="/xl/data/../worksheets/front.xml"/>)" + "</Relationships>";
    parts["xl/worksheets/front.xml"] = worksheet(R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)");
    write(parts);
    const Result<std::string> r = readFirstSheetCell(path_, 2, 1);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, "Capital of France?");
}

TEST_F(WorkbookTest, BrokenWorkbooksAreErrors) {
    const std::string sheetData = R"(<row r="2"><c r="A2" t="s"><v>1</v></c></row>)";
    struct Case {
        const char* name;
        std::map<std::string, std::string> parts; // replaced or, when empty, removed
        int row;
        const char* error;
    } cases[] = {
        {"missing sheet part", {{"xl/worksheets/sheet1.xml", ""}}, 2, "no entry xl/worksheets/sheet1.xml"},
        {"missing workbook part", {{"xl/workbook.xml", ""}}, 2, "no entry xl/workbook.xml"},
        {"no sheet listed",
         {{"xl/workbook.xml", std::string("<workbook ") + kMain + "><sheets/></workbook>"}},
         2,
         "no sheet"},
        {"relationship missing",
         {{"xl/_rels/workbook.xml.rels",
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)"}},
         2,
         "relationship rId1 names no part"},
        {"shared strings missing", {{"xl/sharedStrings.xml", ""}}, 2, "no entry xl/sharedStrings.xml"},
        {"shared string out of range",
         {{"xl/worksheets/sheet1.xml", worksheet(R"(<row r="2"><c r="A2" t="s"><v>9</v></c></row>)")}},
         2,
         "shared string 9"},
        {"malformed sheet XML",
         {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row>"}},
         2,
         "xl/worksheets/sheet1.xml: "},
        {"row past the last one", {}, 3, "no row 3"},
        {"row 0", {}, 0, "no row 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parts = minimalWorkbook(sheetData);
        for (const auto& [name, bytes] : c.parts) {
            if (bytes.empty())
                parts.erase(name);
            else
                parts[name] = bytes;
        }
        write(parts);
        const Result<std::string> r = readFirstSheetCell(path_, c.row, 1);
        EXPECT_FALSE(r.ok());
        EXPECT_THAT(r.error(), HasSubstr(path_.string()));
        EXPECT_THAT(r.error(), HasSubstr(c.error));
    }

    ASSERT_TRUE(files::writeAtomic(path_, "not a workbook").ok());
    EXPECT_THAT(readFirstSheetCell(path_, 2, 1).error(), HasSubstr("cannot open"));
    EXPECT_THAT(readFirstSheetCell(dir_ / "missing.xlsx", 2, 1).error(), HasSubstr("cannot open"));
}

// The diagnostic screen reads the workbook from the streaming-assets folder, which is the content
// root: a copy of the real content made of links, plus the workbook.
TEST_F(WorkbookTest, GetQuestionsShowsTheFirstCellOfTheSecondRow) {
    const fs::path content = dir_ / "content";
    fs::create_directories(content);
    for (const auto& entry : fs::directory_iterator(testing::contentRoot()))
        fs::create_symlink(entry.path(), content / entry.path().filename());

    AppOptions options;
    options.settings = testing::closedHosts();
    options.contentRoot = content;
    options.dataDir = dir_ / "data";
    options.seed = 1;
    options.logger =
        std::make_shared<spdlog::logger>("workbook", std::make_shared<spdlog::sinks::null_sink_mt>());
    auto app = testing::createApp(options);
    ASSERT_TRUE(app->registry().has("GetQuestions"));

    Object label("Label");
    label.text = std::make_unique<Text>();
    label.text->text = "before";
    auto start = [&] {
        GetQuestions screen;
        screen.attach(*app, app->routines(), label, "GetQuestions");
        screen.start();
    };
    start(); // no workbook yet: nothing changes
    EXPECT_EQ(label.text->text, "before");

    path_ = content / "VedaravIrivQuestions.xlsx";
    write(minimalWorkbook(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row r="2"><c r="A2" t="s"><v>1</v></c></row>)"));
    start();
    EXPECT_EQ(label.text->text, "Capital of France?");
}

} // namespace
} // namespace lumbrik
