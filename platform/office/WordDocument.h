// The document filler that stands in for word-processor automation: a .docx package read into
// memory, its body edited (placeholder texts, inline pictures, tables) and written out as a new
// package. The file it was read from is never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

namespace office {

// Limits on what a package may hold once unpacked; a larger one is refused before anything is
// allocated for it.
constexpr std::uint64_t MaxPartBytes = 64ull << 20;
constexpr std::uint64_t MaxPackageBytes = 256ull << 20;
constexpr std::size_t MaxPartCount = 4096;
// The XML parts together: each is read into a tree of nodes some thirty times its size at
// worst (dense empty elements), so this keeps the tree of a template under about 600 MB.
constexpr std::uint64_t MaxXmlBytes = 16ull << 20;

class WordDocument {
public:
    WordDocument();
    ~WordDocument();
    WordDocument(const WordDocument&) = delete;
    WordDocument& operator=(const WordDocument&) = delete;

    // Reads the package at `path`; false with a readable reason in `error` when it is no zip,
    // a part is too large or damaged, word/document.xml or [Content_Types].xml is missing, or
    // an XML part is malformed or carries a document type declaration.
    bool Open(const std::string& path, std::string& error);

    // Replaces every exact, case-sensitive occurrence of `placeholder` in the body's paragraphs
    // by `text` (UTF-8). The runs of a paragraph are matched as one text; the replacement takes
    // the place of the occurrence in the run where it starts. Returns the number replaced.
    int ReplaceAll(const std::string& placeholder, const std::string& text);

    // The inline pictures whose title (else description) equals `name` and whose extent is
    // positive in both directions, in document order; remembered for the calls below.
    struct PictureSlot {
        long long cx = 0, cy = 0; // extent in EMU
    };
    std::vector<PictureSlot> FindPicturePlaceholders(const std::string& name);
    // Puts a PNG picture of width x height pixels in the place of found placeholder `index`:
    // a new media part with its relationship and content type, the placeholder's blip pointed at
    // it and its extent scaled into the placeholder's box keeping the picture's aspect.
    bool ReplacePicture(std::size_t index, const std::vector<std::uint8_t>& png, int width, int height);
    // Removes found placeholder `index` from the document.
    void RemovePicture(std::size_t index);

    // The body's tables (not nested ones) whose first cell's text equals `text`, in document
    // order; remembered for the calls below. Paragraphs of a cell are joined with "\r".
    std::size_t FindTables(const std::string& text);
    // Width of the first cell in twentieths of a point (0 when the table does not say).
    long long FirstCellWidth(std::size_t table) const;
    // Gives the first cell `width`, then adds grid columns and cells to every row (copies of
    // the row's last cell, emptied, `width` wide) until there are `columns`. Never removes any.
    void SetColumns(std::size_t table, int columns, long long width);
    // Appends a copy of the table's last row with its texts emptied (its formatting kept).
    bool AddRow(std::size_t table);
    // The text of cell (row, column), both from 0; the cell's first run keeps its formatting.
    bool SetCellText(std::size_t table, int row, int column, const std::string& text);
    int RowCount(std::size_t table) const;

    // Writes the package to `path`, which the caller has created (it is overwritten).
    bool Save(const std::string& path, std::string& error) const;

private:
    xmlDoc* Part(const std::string& name) const;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_entries; // in package order
    std::map<std::string, xmlDoc*> m_xml;                                     // parsed parts that may be edited
    std::vector<xmlNode*> m_pictures;
    std::vector<xmlNode*> m_tables;
    int m_nextMedia = 1;
};

} // namespace office
