/*
 * Builds small .docx packages for tests and reads packages back into plain values that a test can
 * compare. The builders return body fragments as strings, which a caller joins and hands to
 * WriteDocx to be wrapped in a document and zipped with its relationships and content types. The
 * readers reopen the package on each call, parse the part they need and search its tree with Walk,
 * whose callback decides how deep the search goes. They share no state, and a part that does not
 * parse gives an empty result, just like a document without matches.
 */
#include "office/testing/DocxFixture.h"

#include "office/testing/ReadBack.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <strings.h>

namespace office::test {

namespace {

// Declared once on the document's root, since the fragments use these prefixes without declaring
// them; a new prefix in a fragment must be added here.
constexpr const char* Namespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

using Doc = XmlDoc;
Doc Parse(const std::string& xml) { return ParseXml(xml); }

// Compares the local name only and ignores the namespace, so "p" matches w:p and "ext" matches
// a:ext. Null and non-element nodes give false.
bool Named(const xmlNode* n, const char* local)
{
    return n && n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// Matches the name without its prefix, so "embed" finds r:embed. A missing attribute and an empty
// one both give an empty string. The node must be an element.
std::string Attr(const xmlNode* n, const char* name)
{
    for (xmlAttr* a = n->properties; a; a = a->next)
        if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) {
            xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
            std::string s(v ? reinterpret_cast<const char*>(v) : "");
            xmlFree(v);
            return s;
        }
    return std::string();
}

// Visits the elements below n in document order, parents before children, but not n itself. The
// visitor returns true to have the children of its element visited too; false skips that subtree
// and goes on with the next sibling. A null n visits nothing.
void Walk(xmlNode* n, const std::function<bool(xmlNode*)>& visit)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && visit(c)) Walk(c, visit);
}

// Joins the texts at every depth without separators, so a cell with the paragraphs "a" and "b"
// gives "ab".
std::string Texts(xmlNode* n)
{
    std::string text;
    Walk(n, [&](xmlNode* c) {
        if (Named(c, "t")) {
            xmlChar* v = xmlNodeGetContent(c);
            if (v) text += reinterpret_cast<const char*>(v);
            xmlFree(v);
        }
        return true;
    });
    return text;
}

Doc Body(const std::string& docxPath) { return Parse(ReadZipEntry(docxPath, "word/document.xml")); }

} // namespace

// The same extent goes into wp:extent and a:ext, so ReadPictures finds both pairs equal until an
// edit changes one. The title and id are inserted unescaped and must already be valid XML. In a
// package from WriteDocx the id "rId1" resolves to the GIF.
std::string InlinePictureXml(const std::string& title, long long cx, long long cy, const std::string& rid)
{
    const std::string ext = "cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"";
    return "<w:p><w:r><w:drawing><wp:inline><wp:extent " + ext + "/><wp:docPr id=\"1\" name=\"p\" title=\"" + title +
           "\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
           "<pic:blipFill><a:blip r:embed=\"" +
           rid + "\"/></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext " + ext +
           "/></a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
}

// The flag of each pair makes its run bold. Passing a text in pieces, such as "{na" and "me}",
// gives a paragraph that reads "{name}" but is split over two runs. The preserve attribute keeps
// spaces at the ends of a piece, and texts are not escaped.
std::string ParagraphXml(const std::vector<std::pair<bool, std::string>>& runs)
{
    std::string xml = "<w:p>";
    for (const auto& [bold, text] : runs)
        xml += std::string("<w:r>") + (bold ? "<w:rPr><w:b/></w:rPr>" : "") + "<w:t xml:space=\"preserve\">" + text +
               "</w:t></w:r>";
    return xml + "</w:p>";
}

// One row with one cell, its width in twentieths of a point (2880 is two inches) given both in the
// grid and in the cell.
std::string TableXml(const std::string& text, long long width)
{
    const std::string w = std::to_string(width);
    return "<w:tbl><w:tblGrid><w:gridCol w:w=\"" + w + "\"/></w:tblGrid><w:tr><w:tc><w:tcPr><w:tcW w:w=\"" + w +
           "\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:rPr><w:i/></w:rPr><w:t>" + text +
           "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
}

bool WriteDocx(const std::string& path, const std::string& bodyXml)
{
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"gif\" ContentType=\"image/gif\"/><Override "
        "PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
    const std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                             "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                             "image\" Target=\"media/image1.gif\"/></Relationships>";
    const std::string document = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document") + Namespaces +
                                 "><w:body>" + bodyXml + "</w:body></w:document>";
    // No content type is declared for png, so ContentTypeOf finds none for such a part until an
    // edit adds it. The GIF bytes need the explicit length of 10, because a plain C string would
    // end at the first zero byte, after 7.
    return WriteZip(path, {{"[Content_Types].xml", types},
                           {"word/document.xml", document},
                           {"word/_rels/document.xml.rels", rels},
                           {"word/media/image1.gif", std::string("GIF89a\x01\x00\x01\x00", 10)}});
}

std::vector<ReadPicture> ReadPictures(const std::string& docxPath)
{
    std::vector<ReadPicture> out;
    Doc doc = Body(docxPath);
    Doc rels = Parse(ReadZipEntry(docxPath, "word/_rels/document.xml.rels"));
    if (!doc || !rels) return out;
    Walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
        if (!Named(n, "inline")) return true;
        ReadPicture p;
        Walk(n, [&](xmlNode* c) {
            if (Named(c, "docPr")) p.title = Attr(c, "title");
            if (Named(c, "extent")) p.cx = std::atoll(Attr(c, "cx").c_str()), p.cy = std::atoll(Attr(c, "cy").c_str());
            // Other elements may be called ext as well, so only one directly inside xfrm counts as
            // the picture's size.
            if (Named(c, "ext") && Named(c->parent, "xfrm"))
                p.xfrmCx = std::atoll(Attr(c, "cx").c_str()), p.xfrmCy = std::atoll(Attr(c, "cy").c_str());
            if (Named(c, "blip")) p.embed = Attr(c, "embed");
            return true;
        });
        // Turns the embed id into the relationship's target as written, so "rId1" gives
        // "media/image1.gif" in an unedited fixture. An id without a relationship leaves the
        // target empty.
        for (xmlNode* r = xmlDocGetRootElement(rels.get())->children; r; r = r->next)
            if (Named(r, "Relationship") && Attr(r, "Id") == p.embed) p.target = Attr(r, "Target");
        out.push_back(p);
        return false;
    });
    return out;
}

std::vector<std::string> ReadParagraphs(const std::string& docxPath)
{
    std::vector<std::string> out;
    Doc doc = Body(docxPath);
    if (!doc) return out;
    Walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
        // Paragraphs inside tables are left out. One without text still adds an empty string, so
        // positions match those of ReadParagraphBold.
        if (Named(n, "tbl")) return false;
        if (Named(n, "p")) {
            out.push_back(Texts(n));
            return false;
        }
        return true;
    });
    return out;
}

std::vector<bool> ReadParagraphBold(const std::string& docxPath)
{
    std::vector<bool> out;
    Doc doc = Body(docxPath);
    if (!doc) return out;
    Walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
        if (Named(n, "tbl")) return false;
        if (!Named(n, "p")) return true;
        bool bold = false, seen = false;
        Walk(n, [&](xmlNode* c) {
            // Only the first run that is a direct child of the paragraph decides; a paragraph
            // without one counts as not bold.
            if (Named(c, "r") && !seen) {
                seen = true;
                Walk(c, [&](xmlNode* d) {
                    if (Named(d, "b")) bold = true;
                    return true;
                });
            }
            // Not descending keeps a bold mark in the paragraph's own properties from being taken
            // for the run's.
            return false;
        });
        out.push_back(bold);
        return false;
    });
    return out;
}

std::vector<ReadTable> ReadTables(const std::string& docxPath)
{
    std::vector<ReadTable> out;
    Doc doc = Body(docxPath);
    if (!doc) return out;
    Walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
        if (!Named(n, "tbl")) return true;
        ReadTable table;
        // Rows and cells are taken from direct children only. A nested table gets no entry of its
        // own; its text becomes part of the outer cell's.
        for (xmlNode* tr = n->children; tr; tr = tr->next) {
            if (!Named(tr, "tr")) continue;
            std::vector<std::string> row;
            for (xmlNode* tc = tr->children; tc; tc = tc->next)
                if (Named(tc, "tc")) row.push_back(Texts(tc));
            table.push_back(row);
        }
        out.push_back(table);
        return false;
    });
    return out;
}

std::vector<int> ReadGridColumns(const std::string& docxPath)
{
    std::vector<int> out;
    Doc doc = Body(docxPath);
    if (!doc) return out;
    Walk(xmlDocGetRootElement(doc.get()), [&](xmlNode* n) {
        if (!Named(n, "tbl")) return true;
        int count = 0;
        Walk(n, [&](xmlNode* c) {
            if (Named(c, "gridCol")) ++count;
            // Descends into the table's own grid and nothing else, so the columns of a table
            // nested in a cell are not counted.
            return Named(c, "tblGrid");
        });
        out.push_back(count);
        return false;
    });
    return out;
}

// The part is named without a leading slash. An Override for exactly this part wins wherever it
// stands, so a Default is only remembered until the loop ends: "word/document.xml" gets its
// Override, "word/media/image1.gif" falls back to "image/gif". Extensions are compared without
// regard to case, and no match gives an empty string.
std::string ContentTypeOf(const std::string& docxPath, const std::string& part)
{
    Doc types = Parse(ReadZipEntry(docxPath, "[Content_Types].xml"));
    if (!types) return std::string();
    std::string byDefault;
    const std::size_t dot = part.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : part.substr(dot + 1);
    for (xmlNode* n = xmlDocGetRootElement(types.get())->children; n; n = n->next) {
        if (Named(n, "Override") && Attr(n, "PartName") == "/" + part) return Attr(n, "ContentType");
        if (Named(n, "Default") && strcasecmp(Attr(n, "Extension").c_str(), ext.c_str()) == 0)
            byDefault = Attr(n, "ContentType");
    }
    return byDefault;
}

} // namespace office::test
