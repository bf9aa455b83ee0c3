// Small .docx packages made in tests, and the parts of a filled one read back.
#pragma once

#include <string>
#include <vector>

namespace office::test {

// An inline picture: its title (docPr), extent and blip relationship id.
std::string InlinePictureXml(const std::string& title, long long cx, long long cy, const std::string& rid = "rId1");
// A paragraph of runs; each run is (bold, text).
std::string ParagraphXml(const std::vector<std::pair<bool, std::string>>& runs);
// A table of one row and one cell holding `text`, the cell `width` twips wide.
std::string TableXml(const std::string& text, long long width = 9000);
// Writes a package whose body holds `bodyXml`, with one picture part and its relationship.
bool WriteDocx(const std::string& path, const std::string& bodyXml);

// Read back from a written package (every part parsed with libxml2).
struct ReadPicture {
    std::string title;
    std::string embed;  // the blip's relationship id
    std::string target; // that relationship's target, "" when none
    long long cx = 0, cy = 0, xfrmCx = 0, xfrmCy = 0;
};
std::vector<ReadPicture> ReadPictures(const std::string& docxPath);
// The texts of the body's paragraphs outside tables, runs joined.
std::vector<std::string> ReadParagraphs(const std::string& docxPath);
// The first run's bold flag of each paragraph outside tables.
std::vector<bool> ReadParagraphBold(const std::string& docxPath);
// Tables: rows of cell texts.
using ReadTable = std::vector<std::vector<std::string>>;
std::vector<ReadTable> ReadTables(const std::string& docxPath);
// Grid column counts of each table.
std::vector<int> ReadGridColumns(const std::string& docxPath);
// The content type of a part ("word/media/x.png"), by Override, else by extension Default.
std::string ContentTypeOf(const std::string& docxPath, const std::string& part);

} // namespace office::test
