/*
 * Turns written packages back into plain values that tests can compare: a zip entry is read into
 * memory, parsed by libxml2 and walked as a tree. The sheet readers take a path and open the
 * package anew on each call, so they share no state, and the writer must have closed the file
 * first. A missing or malformed part shows up as an empty result or -1, not as an error, so assert
 * on counts before looking at contents. Elements are matched by local name, whatever their
 * namespace prefix.
 */
#include "office/testing/ReadBack.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unzip.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace office::test {

void XmlDocFree::operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }

XmlDoc ParseXml(const std::string& xml)
{
    // ReadZipEntry gives "" for a missing entry, so a missing part and a malformed one both reach
    // the callers as a null document.
    if (xml.empty()) return XmlDoc();
    return XmlDoc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", nullptr, XML_PARSE_NONET));
}

namespace {

using Doc = XmlDoc;
Doc Parse(const std::string& xml) { return ParseXml(xml); }

std::string Name(const xmlNode* n) { return reinterpret_cast<const char*>(n->name); }

std::string Attribute(const xmlNode* n, const char* name)
{
    // xmlGetProp returns a copy that must go back through xmlFree. An absent attribute and an
    // empty one both end up as "".
    xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::string();
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

std::string Text(const xmlNode* n)
{
    // The content of all descendants is joined, so a string split into several formatted runs
    // comes back whole.
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return std::string();
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

// Visits n, its following siblings and everything below them, parents before children. Passing
// n->children therefore covers the inside of n without n itself.
template <typename F> void Walk(const xmlNode* n, F&& visit)
{
    for (; n; n = n->next) {
        if (n->type == XML_ELEMENT_NODE) visit(n);
        Walk(n->children, visit);
    }
}

const xmlNode* Child(const xmlNode* n, const char* name)
{
    // A null n gives null, so lookups can be chained without a check between them, as ReadAnchors
    // does with "from" and "col".
    for (const xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && Name(c) == name) return c;
    return nullptr;
}

int IntOf(const xmlNode* n) { return n ? std::atoi(Text(n).c_str()) : 0; }

} // namespace

bool WriteZip(const std::string& zipPath, const std::vector<std::pair<std::string, std::string>>& entries)
{
    zipFile zip = zipOpen(zipPath.c_str(), APPEND_STATUS_CREATE);
    if (!zip) return false;
    bool ok = true;
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info{};
        // Once ok is false the short circuit skips the remaining entries. An empty entry is opened
        // and closed without a write.
        ok = ok &&
             zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                 Z_DEFAULT_COMPRESSION) == ZIP_OK &&
             (bytes.empty() || zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands left of && so that the handle is released even after a failed entry.
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WellFormedXml(const std::string& xml) { return Parse(xml) != nullptr; }

std::string ReadZipEntry(const std::string& zipPath, const std::string& entry)
{
    unzFile zip = unzOpen(zipPath.c_str());
    if (!zip) return std::string();
    std::string data;
    // The 1 asks for a case-sensitive name match.
    if (unzLocateFile(zip, entry.c_str(), 1) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[8192];
        int n = 0;
        // The count is 0 at the end of the entry and negative on an error; both end the loop.
        while ((n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0)
            data.append(buffer, static_cast<std::size_t>(n));
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}

std::vector<std::string> ZipEntries(const std::string& zipPath)
{
    std::vector<std::string> names;
    unzFile zip = unzOpen(zipPath.c_str());
    if (!zip) return names;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info info;
        if (unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
            names.emplace_back(name);
    }
    unzClose(zip);
    return names;
}

std::map<std::string, Cell> ReadSheetCells(const std::string& xlsxPath)
{
    std::vector<std::string> shared;
    if (Doc strings = Parse(ReadZipEntry(xlsxPath, "xl/sharedStrings.xml")))
        Walk(xmlDocGetRootElement(strings.get()), [&](const xmlNode* n) {
            // Cells refer to shared strings by position, so one text is pushed for each si, in
            // document order, even when it is empty.
            if (Name(n) == "si") shared.push_back(Text(n));
        });
    std::map<std::string, Cell> cells;
    Doc sheet = Parse(ReadZipEntry(xlsxPath, "xl/worksheets/sheet1.xml"));
    if (!sheet) return cells;
    Walk(xmlDocGetRootElement(sheet.get()), [&](const xmlNode* n) {
        if (Name(n) != "c") return;
        Cell cell;
        cell.type = Attribute(n, "t");
        cell.style = std::atoi(Attribute(n, "s").c_str());
        cell.formula = Child(n, "f") != nullptr;
        if (const xmlNode* v = Child(n, "v")) {
            cell.text = Text(v);
            // For type "s" the value is an index: "1" stands for shared[1]. An index out of range,
            // including a negative one that wraps in the cast, gives an empty text.
            if (cell.type == "s") {
                const auto index = static_cast<std::size_t>(std::atoi(cell.text.c_str()));
                cell.text = index < shared.size() ? shared[index] : std::string();
            }
        } else if (const xmlNode* is = Child(n, "is")) {
            cell.text = Text(is);
        }
        // A cell without a value is still entered, with empty text; a repeated name keeps the last
        // cell.
        cells[Attribute(n, "r")] = cell;
    });
    return cells;
}

int NumberFormatOfStyle(const std::string& xlsxPath, int style)
{
    Doc styles = Parse(ReadZipEntry(xlsxPath, "xl/styles.xml"));
    if (!styles) return -1;
    int index = 0, found = -1;
    Walk(xmlDocGetRootElement(styles.get()), [&](const xmlNode* n) {
        // The style index counts the xf entries of cellXfs only; cellStyleXfs holds xf elements
        // too and would shift the count.
        if (Name(n) != "cellXfs") return;
        for (const xmlNode* xf = n->children; xf; xf = xf->next) {
            if (xf->type != XML_ELEMENT_NODE) continue;
            // Only elements advance the index, not the white space between them. A style past the
            // end leaves found at -1.
            if (index++ == style) found = std::atoi(Attribute(xf, "numFmtId").c_str());
        }
    });
    return found;
}

std::string NumberFormatCodeOfStyle(const std::string& xlsxPath, int style)
{
    const int id = NumberFormatOfStyle(xlsxPath, style);
    Doc styles = Parse(ReadZipEntry(xlsxPath, "xl/styles.xml"));
    std::string code;
    if (!styles || id < 0) return code;
    Walk(xmlDocGetRootElement(styles.get()), [&](const xmlNode* n) {
        if (Name(n) == "numFmt" && std::atoi(Attribute(n, "numFmtId").c_str()) == id) code = Attribute(n, "formatCode");
    });
    return code;
}

std::vector<Anchor> ReadAnchors(const std::string& xlsxPath)
{
    std::vector<Anchor> anchors;
    Doc drawing = Parse(ReadZipEntry(xlsxPath, "xl/drawings/drawing1.xml"));
    if (!drawing) return anchors;
    Walk(xmlDocGetRootElement(drawing.get()), [&](const xmlNode* n) {
        if (Name(n) != "twoCellAnchor" && Name(n) != "oneCellAnchor") return;
        Anchor a{};
        const xmlNode* from = Child(n, "from");
        a.fromColumn = IntOf(Child(from, "col"));
        a.fromColumnOffset = IntOf(Child(from, "colOff"));
        a.fromRow = IntOf(Child(from, "row"));
        a.fromRowOffset = IntOf(Child(from, "rowOff"));
        Walk(n->children, [&](const xmlNode* e) {
            // Extension lists also use elements named ext, but without cx, so those are passed
            // over. If several carry cx, the last one sets the extent.
            if (Name(e) == "ext" && !Attribute(e, "cx").empty()) {
                a.cx = std::atoll(Attribute(e, "cx").c_str());
                a.cy = std::atoll(Attribute(e, "cy").c_str());
            }
        });
        anchors.push_back(a);
    });
    return anchors;
}

} // namespace office::test
