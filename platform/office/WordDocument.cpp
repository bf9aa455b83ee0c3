/*
 * Fills a Word template: it unpacks the zip package into memory, edits the XML and writes a new
 * package. Open must succeed first; it keeps every entry's bytes in m_entries and the parsed trees
 * of the parts it may edit in m_xml. Text is replaced directly, while pictures and tables are
 * first looked up by a Find method, whose results the other methods address by index. Those
 * indexes refer to nodes inside the parsed trees and hold until the next search of the same kind.
 * Save writes the trees where they exist and the stored bytes otherwise.
 */
#include "office/WordDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <set>
#include <string_view>

namespace office {

namespace {

constexpr const char* DocumentPart = "word/document.xml";
constexpr const char* RelsPart = "word/_rels/document.xml.rels";
constexpr const char* TypesPart = "[Content_Types].xml";

// Namespace names are only compared as strings; nothing is fetched from them.
constexpr const char* NsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* NsWp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
constexpr const char* NsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr const char* NsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* NsPkgRels = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* ImageRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Compares the namespace name and not the prefix, so a document may bind any prefix. A null node
// or an element without a namespace does not match.
bool Is(const xmlNode* n, const char* ns, const char* local)
{
    return n && n->type == XML_ELEMENT_NODE && n->ns &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0 &&
           std::strcmp(reinterpret_cast<const char*>(n->name), local) == 0;
}

// Looks at direct children only. A null parent gives null, which lets callers nest calls, as in
// Child(Child(tc, "tcPr"), "tcW"), without a check at each level.
xmlNode* Child(const xmlNode* n, const char* ns, const char* local)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, ns, local)) return c;
    return nullptr;
}

// The result is a snapshot, so callers can add or drop children while they go through it.
std::vector<xmlNode*> Children(const xmlNode* n, const char* ns, const char* local)
{
    std::vector<xmlNode*> out;
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next)
        if (Is(c, ns, local)) out.push_back(c);
    return out;
}

// Elements below `n` in document order; `descend` decides whether to look inside an element.
template <typename Visit, typename Descend> void Walk(xmlNode* n, Visit&& visit, Descend&& descend)
{
    for (xmlNode* c = n ? n->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        // The next sibling is read from c after this call, so visit must not unlink or free the
        // element it is given. Callers that change the tree's structure collect the nodes first.
        visit(c);
        if (descend(c)) Walk(c, visit, descend);
    }
}

// A missing attribute and an empty one both give an empty string. Without ns only attributes that
// have no namespace are found. libxml2 returns an allocated copy, which has to be freed here.
std::string Attr(const xmlNode* n, const char* name, const char* ns = nullptr)
{
    xmlChar* v = ns ? xmlGetNsProp(n, X(name), X(ns)) : xmlGetNoNsProp(n, X(name));
    if (!v) return std::string();
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

void SetAttr(xmlNode* n, const char* name, const std::string& value, const char* ns = nullptr)
{
    if (ns) {
        // Reuses a prefix already bound to this namespace. Only when there is none is the prefix
        // "r" declared on the element itself.
        xmlNs* space = xmlSearchNsByHref(n->doc, n, X(ns));
        if (!space) space = xmlNewNs(n, X(ns), X("r"));
        xmlSetNsProp(n, space, X(name), X(value.c_str()));
    } else {
        xmlSetProp(n, X(name), X(value.c_str()));
    }
}

// Joins the text of all descendants. The returned buffer belongs to the caller of libxml2, hence
// the copy and the xmlFree.
std::string Content(const xmlNode* n)
{
    xmlChar* v = xmlNodeGetContent(n);
    if (!v) return std::string();
    std::string s(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return s;
}

void SetText(xmlNode* t, const std::string& text)
{
    // The old content is freed node by node, because a text may be stored as several children.
    while (t->children) {
        xmlNode* c = t->children;
        xmlUnlinkNode(c);
        xmlFreeNode(c);
    }
    // xmlNewText takes the raw string and escaping happens when the part is dumped, so a text with
    // & or < needs no preparation.
    if (!text.empty()) xmlAddChild(t, xmlNewText(X(text.c_str())));
    // Leading or trailing spaces survive only with xml:space="preserve".
    xmlNodeSetSpacePreserve(t, 1);
}

// xmlFreeNode does not detach a node, so it is unlinked first; otherwise its parent and siblings
// would keep pointers to freed memory. The subtree goes too, and pointers into it become invalid.
void Drop(xmlNode* n)
{
    xmlUnlinkNode(n);
    xmlFreeNode(n);
}

// The w:t elements of a paragraph, not those of paragraphs nested in it (text boxes).
std::vector<xmlNode*> ParagraphTexts(xmlNode* p)
{
    // Stopping at a nested w:p gives each text to its innermost paragraph. ReplaceAll visits
    // nested paragraphs on their own, so without the stop it would handle their texts twice.
    std::vector<xmlNode*> texts;
    Walk(
        p,
        [&](xmlNode* c) {
            if (Is(c, NsW, "t")) texts.push_back(c);
        },
        [](xmlNode* c) { return !Is(c, NsW, "p"); });
    return texts;
}

// Paragraphs are joined with a carriage return: a cell with the paragraphs "A" and "B" gives
// "A\rB". Only direct paragraphs count, so a table nested in the cell adds nothing.
std::string CellText(xmlNode* tc)
{
    std::string text;
    bool first = true;
    for (xmlNode* p : Children(tc, NsW, "p")) {
        if (!first) text += '\r';
        first = false;
        for (xmlNode* t : ParagraphTexts(p)) text += Content(t);
    }
    return text;
}

// A cell keeps its first paragraph and that paragraph's first run (with its formatting);
// the run's content becomes one w:t with `text`.
void WriteCell(xmlNode* tc, const std::string& text)
{
    std::vector<xmlNode*> paragraphs = Children(tc, NsW, "p");
    xmlNode* p = paragraphs.empty() ? xmlNewChild(tc, nullptr, X("p"), nullptr) : paragraphs.front();
    if (paragraphs.empty()) xmlSetNs(p, xmlSearchNsByHref(tc->doc, tc, X(NsW)));
    // The first paragraph stays even for an empty text, because Word requires a cell to hold at
    // least one.
    for (std::size_t i = 1; i < paragraphs.size(); ++i) Drop(paragraphs[i]);
    std::vector<xmlNode*> runs = Children(p, NsW, "r");
    xmlNode* run = nullptr;
    if (runs.empty()) {
        run = xmlNewChild(p, xmlSearchNsByHref(p->doc, p, X(NsW)), X("r"), nullptr);
        // A new run takes the paragraph mark's formatting.
        if (xmlNode* mark = Child(Child(p, NsW, "pPr"), NsW, "rPr")) {
            // A deep copy, since the original still belongs to the paragraph mark. It is added
            // before the w:t is created because run properties must come first in a run.
            xmlNode* copy = xmlDocCopyNode(mark, p->doc, 1);
            if (copy) xmlAddChild(run, copy);
        }
    } else {
        run = runs.front();
        for (std::size_t i = 1; i < runs.size(); ++i) Drop(runs[i]);
    }
    for (xmlNode* c = run->children; c;) {
        // The successor is read before Drop frees the node. The rPr child is kept, since it
        // carries the run's formatting.
        xmlNode* next = c->next;
        if (!Is(c, NsW, "rPr")) Drop(c);
        c = next;
    }
    // An empty text leaves the run with its formatting but no w:t, so a later write to the same
    // cell picks up that formatting again.
    if (text.empty()) return;
    xmlNode* t = xmlNewChild(run, xmlSearchNsByHref(run->doc, run, X(NsW)), X("t"), nullptr);
    SetText(t, text);
}

// Creates the cell properties and the width element where they are missing and overwrites the
// width where it exists.
void SetCellWidth(xmlNode* tc, long long width)
{
    xmlNs* w = xmlSearchNsByHref(tc->doc, tc, X(NsW));
    xmlNode* pr = Child(tc, NsW, "tcPr");
    if (!pr) {
        pr = xmlNewNode(w, X("tcPr"));
        // Cell properties have to come before the cell's content, so a new element goes in front
        // of the first child.
        if (tc->children)
            xmlAddPrevSibling(tc->children, pr);
        else
            xmlAddChild(tc, pr);
    }
    xmlNode* tcW = Child(pr, NsW, "tcW");
    if (!tcW) {
        tcW = xmlNewNode(w, X("tcW"));
        if (pr->children)
            xmlAddPrevSibling(pr->children, tcW);
        else
            xmlAddChild(pr, tcW);
    }
    xmlSetNsProp(tcW, w, X("w"), X(std::to_string(width).c_str()));
    // The unit is written along with the number, because a template that had "pct" or "auto" here
    // would otherwise give the number another meaning. dxa is a twentieth of a point, so 1440 is
    // one inch.
    xmlSetNsProp(tcW, w, X("type"), X("dxa"));
}

// The parser compares each attribute of an element with every one before it, and looks a
// prefix up through every namespace declaration in force: both grow with the square of the
// part when one element carries thousands. A template never comes near these.
constexpr std::size_t MaxAttributesPerElement = 256;
// This limit applies to the sum over an element and all its open ancestors, not to one element.
constexpr std::size_t MaxNamespacesInForce = 128;

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over the part's bytes before it is parsed: why it is refused, or empty. What this
// does not understand is left to the parser, which refuses what is not well-formed.
std::string CostlyMarkup(const std::vector<std::uint8_t>& bytes)
{
    const char* const begin = reinterpret_cast<const char*>(bytes.data());
    const char* const end = begin + bytes.size();
    const auto starts = [&](const char* at, const char* text) {
        const std::size_t n = std::strlen(text);
        // The length is compared first so that memcmp does not read past the end of the part.
        return std::size_t(end - at) >= n && std::memcmp(at, text, n) == 0;
    };
    const auto skipPast = [&](const char* at, const char* text) {
        const char* found = std::search(at, end, text, text + std::strlen(text));
        // A missing terminator gives end, which also ends the main loop.
        return found == end ? end : found + std::strlen(text);
    };
    // inForce is the sum of this stack. With <a> declaring two namespaces and a child <b> one, the
    // stack is 2, 1 and inForce is 3; </b> brings it back to 2.
    std::vector<std::size_t> declared; // namespace declarations of each open element
    std::size_t inForce = 0;
    for (const char* at = std::find(begin, end, '<'); at != end; at = std::find(at, end, '<')) {
        // Comments and CDATA sections also begin with "<!", so they are tested before the document
        // type declaration. Skipping them whole keeps a '<' inside them from being taken for a
        // tag.
        if (starts(at, "<!--")) {
            at = skipPast(at + 4, "-->");
        } else if (starts(at, "<![CDATA[")) {
            at = skipPast(at + 9, "]]>");
        } else if (starts(at, "<?")) {
            at = skipPast(at + 2, "?>");
        } else if (starts(at, "<!")) {
            return "document type declarations are not accepted";
        } else if (starts(at, "</")) {
            // A closing tag without an open element leaves the counts alone, so inForce cannot go
            // below zero. The parser refuses such a part later.
            if (!declared.empty()) {
                inForce -= declared.back();
                declared.pop_back();
            }
            at = std::find(at, end, '>');
        } else {
            // Steps over '<' and the element's name, to the first attribute or the end of the tag.
            ++at;
            while (at != end && !IsXmlSpace(*at) && *at != '>' && *at != '/') ++at;
            std::size_t attributes = 0, namespaces = 0;
            // Stays false for <a/>, whose declarations end with the tag itself and must not be
            // pushed on the stack.
            bool open = false;
            while (at != end) {
                while (at != end && IsXmlSpace(*at)) ++at;
                if (at == end) break;
                if (*at == '>') {
                    open = true;
                    break;
                }
                if (*at == '/') break;
                const char* name = at;
                while (at != end && !IsXmlSpace(*at) && *at != '=' && *at != '>' && *at != '/') ++at;
                const std::string_view attribute(name, std::size_t(at - name));
                while (at != end && IsXmlSpace(*at)) ++at;
                // An empty result means "not refused here", so the part goes on to the parser,
                // which reports the error.
                if (at == end || *at != '=') return std::string(); // not well-formed
                ++at;
                while (at != end && IsXmlSpace(*at)) ++at;
                if (at == end || (*at != '"' && *at != '\'')) return std::string();
                // The value ends at the same kind of quote that opened it, so a '>', a '/' or the
                // other quote inside it does not end the tag early.
                at = std::find(at + 1, end, *at);
                if (at != end) ++at;
                // Counted before the comparison: 256 attributes pass and the 257th is refused.
                if (++attributes > MaxAttributesPerElement)
                    return "an element carries more than " + std::to_string(MaxAttributesPerElement) + " attributes";
                // Matches the default declaration and the prefixed ones, but not a name such as
                // xmlnsfoo.
                if (attribute == "xmlns" || attribute.substr(0, 6) == "xmlns:") ++namespaces;
            }
            // Added before the check so that a self-closing element is also measured with its own
            // declarations; they are taken off again below.
            inForce += namespaces;
            if (inForce > MaxNamespacesInForce)
                return "more than " + std::to_string(MaxNamespacesInForce) +
                       " namespace declarations are in force at once";
            if (open)
                declared.push_back(namespaces);
            else
                inForce -= namespaces;
        }
    }
    return std::string();
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

// No network, no external DTD, no entity substitution; a document type declaration is refused.
xmlDoc* ParseXml(const std::vector<std::uint8_t>& bytes, const std::string& name, std::string& error)
{
    // xmlReadMemory takes the size as an int, so a larger part could not be passed on correctly.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) {
        error = name + ": too large";
        return nullptr;
    }
    // This has to run before xmlReadMemory, because the parsing itself is the expensive step.
    if (const std::string why = CostlyMarkup(bytes); !why.empty()) {
        error = name + ": " + why;
        return nullptr;
    }
    xmlDoc* doc = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                                name.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc || !xmlDocGetRootElement(doc)) {
        if (doc) xmlFreeDoc(doc);
        error = name + ": not well-formed XML";
        return nullptr;
    }
    // The same refusal as in CostlyMarkup, now judged from the parsed tree, so that it does not
    // rest on the byte scan alone.
    if (doc->intSubset || doc->extSubset) {
        xmlFreeDoc(doc);
        error = name + ": document type declarations are not accepted";
        return nullptr;
    }
    return doc;
}

// The size is checked first because stepping back from s.end() by more than its length is not
// allowed. The casts are needed because tolower is undefined for negative char values. "LOGO.PNG"
// ends with ".png" here.
bool EndsWithNoCase(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size()) return false;
    return std::equal(
        suffix.begin(), suffix.end(), s.end() - static_cast<std::ptrdiff_t>(suffix.size()), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

} // namespace

namespace {
// Why a package entry's name is refused, or null for a sound one.
const char* UnsafeEntryName(const std::string& name)
{
    if (name.find('\\') != std::string::npos) return "a name with a backslash";
    if (!name.empty() && name[0] == '/') return "an absolute name";
    // Goes through the segments between slashes. "a/../b" is refused for its second segment, while
    // "a..b" passes because only a whole segment counts. When no slash is left, min turns npos
    // into the end of the name.
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        if (name.compare(at, end - at, "..") == 0) return "a name with a \"..\" segment";
        at = end + 1;
    }
    return nullptr;
}
} // namespace

WordDocument::WordDocument() = default;

// m_xml owns the parsed documents. The nodes in m_pictures and m_tables belong to those trees and
// are not freed separately.
WordDocument::~WordDocument()
{
    for (auto& [name, doc] : m_xml) xmlFreeDoc(doc);
}

// Returns a borrowed document, or null when the part is not kept parsed. Save relies on the null
// to choose the stored bytes.
xmlDoc* WordDocument::Part(const std::string& name) const
{
    auto it = m_xml.find(name);
    return it == m_xml.end() ? nullptr : it->second;
}

// Works in two steps: all entries are unpacked and checked against the limits, then the XML is
// parsed. Entries are appended to what the object holds, so one object serves one package. After
// false, the object may be partly filled and should not be used further.
bool WordDocument::Open(const std::string& path, std::string& error)
{
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) {
        error = "not a zip package";
        return false;
    }
    // Closes the archive on every return path of this method.
    struct Closer {
        unzFile z;
        ~Closer() { unzClose(z); }
    } closer{zip};
    std::uint64_t total = 0, xmlTotal = 0;
    std::set<std::string> names;
    for (int rc = unzGoToFirstFile(zip); rc != UNZ_END_OF_LIST_OF_FILE; rc = unzGoToNextFile(zip)) {
        if (rc != UNZ_OK) {
            error = "damaged zip directory";
            return false;
        }
        unz_file_info64 info{};
        char name[1024];
        // A name that does not fit the buffer would arrive cut off and without its terminating
        // zero, so such an entry is refused before the name is used.
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.size_filename >= sizeof(name)) {
            error = "damaged zip entry";
            return false;
        }
        const std::string entry(name);
        // The saved report copies every name: one that could lead out of a folder the
        // package is unpacked into is refused.
        if (const char* why = UnsafeEntryName(entry)) {
            error = entry + ": " + why;
            return false;
        }
        if (entry.empty() || entry.back() == '/') continue; // a folder entry
        if (m_entries.size() >= MaxPartCount) {
            error = "too many parts";
            return false;
        }
        // Checked before memory is allocated for the entry. The part limit is tested first, so the
        // sum is formed only with a size within that limit.
        if (info.uncompressed_size > MaxPartBytes || total + info.uncompressed_size > MaxPackageBytes) {
            error = entry + ": too large once unpacked";
            return false;
        }
        if (EndsWithNoCase(entry, ".xml") || EndsWithNoCase(entry, ".rels")) {
            // XML has a limit of its own on top of the package's, counted over all .xml and .rels
            // entries together.
            xmlTotal += info.uncompressed_size;
            if (xmlTotal > MaxXmlBytes) {
                error = entry + ": the template's XML is larger than " + std::to_string(MaxXmlBytes >> 20) +
                        " MB once unpacked";
                return false;
            }
        }
        // Parsed parts are stored by name, so two entries with the same name could not be told
        // apart.
        if (!names.insert(entry).second) {
            error = entry + ": present twice";
            return false;
        }
        total += info.uncompressed_size;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.uncompressed_size));
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            error = entry + ": cannot be unpacked";
            return false;
        }
        // The stated size is checked against what the entry really unpacks to.
        const int got = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
        std::uint8_t extra = 0;
        // Tries to read one byte beyond the stated size. Anything but 0 means that the entry is
        // longer than it claims or that unpacking failed. Once the entry has been read to its end,
        // closing it also verifies the checksum.
        const int more = unzReadCurrentFile(zip, &extra, 1);
        const int closed = unzCloseCurrentFile(zip);
        if (got != static_cast<int>(bytes.size()) || more != 0 || closed != UNZ_OK) {
            error = entry + ": damaged";
            return false;
        }
        m_entries.emplace_back(entry, std::move(bytes));
    }
    for (const char* required : {DocumentPart, TypesPart})
        if (!names.count(required)) {
            error = std::string(required) + ": missing";
            return false;
        }
    // The three parts that the other methods edit stay parsed in m_xml. Any other XML part is
    // parsed only as a test and freed at once; Save writes its original bytes.
    for (const auto& [name, bytes] : m_entries)
        if (name == DocumentPart || name == RelsPart || name == TypesPart) {
            xmlDoc* doc = ParseXml(bytes, name, error);
            if (!doc) return false;
            // From here the destructor frees the document, also when a later part fails.
            m_xml[name] = doc;
        } else if (EndsWithNoCase(name, ".xml") || EndsWithNoCase(name, ".rels")) {
            // Parts passed through unchanged are still checked: Word refuses a package with a
            // broken one.
            xmlDoc* doc = ParseXml(bytes, name, error);
            if (!doc) return false;
            xmlFreeDoc(doc);
        }
    // A document without relationships may lack this part, but ReplacePicture needs one to add to,
    // so an empty one is made.
    if (!names.count(RelsPart)) {
        xmlDoc* doc = xmlNewDoc(X("1.0"));
        xmlNode* root = xmlNewNode(nullptr, X("Relationships"));
        xmlSetNs(root, xmlNewNs(root, X(NsPkgRels), nullptr));
        xmlDocSetRootElement(doc, root);
        m_xml[RelsPart] = doc;
        // Save goes through m_entries, so the new part needs an entry. Its bytes stay empty
        // because the parsed tree is written in their place.
        m_entries.emplace_back(RelsPart, std::vector<std::uint8_t>());
    }
    // The root is compared with its namespace, so a package whose document element has another
    // namespace is refused.
    if (!Is(xmlDocGetRootElement(Part(DocumentPart)), NsW, "document")) {
        error = std::string(DocumentPart) + ": not a word-processing document";
        return false;
    }
    return true;
}

// Returns the number of occurrences replaced in the whole document part, including paragraphs
// inside tables and text boxes.
int WordDocument::ReplaceAll(const std::string& placeholder, const std::string& text)
{
    // An empty placeholder would be found at the same position again and again, and the search
    // below would not end.
    if (placeholder.empty()) return 0;
    int count = 0;
    std::vector<xmlNode*> paragraphs;
    Walk(
        xmlDocGetRootElement(Part(DocumentPart)),
        [&](xmlNode* c) {
            if (Is(c, NsW, "p")) paragraphs.push_back(c);
        },
        [](xmlNode*) { return true; });
    // One pass a paragraph: its texts joined once, every occurrence found left to right, then
    // each text node rebuilt from what lies in it around the occurrences. An occurrence runs
    // across nodes when Word split the placeholder into runs: its text goes to the node where
    // it starts, and the rest of it is cut from the nodes after.
    const std::size_t length = placeholder.size();
    for (xmlNode* p : paragraphs) {
        const std::vector<xmlNode*> nodes = ParagraphTexts(p);
        std::string joined;
        // starts[i] is the offset of node i in joined. With "{name}" to become "Bob" and the nodes
        // "Hi {na" and "me}!", starts is 0, 6 and the occurrence is found at 3.
        std::vector<std::size_t> starts;
        for (xmlNode* t : nodes) {
            starts.push_back(joined.size());
            joined += Content(t);
        }
        std::vector<std::size_t> found;
        // The search goes on behind each occurrence in the old text, so a replacement that
        // contains the placeholder is not replaced again.
        for (std::size_t at = joined.find(placeholder); at != std::string::npos;
             at = joined.find(placeholder, at + length))
            found.push_back(at);
        if (found.empty()) continue;
        count += static_cast<int>(found.size());
        std::size_t k = 0; // the first occurrence not wholly before the node
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const std::size_t begin = starts[i], stop = i + 1 < nodes.size() ? starts[i + 1] : joined.size();
            while (k < found.size() && found[k] + length <= begin) ++k;
            // A node that no occurrence touches is not rewritten.
            if (k == found.size() || found[k] >= stop) continue;
            std::string out;
            std::size_t pos = begin;
            for (std::size_t j = k; j < found.size() && found[j] < stop; ++j) {
                // Only the node where an occurrence starts gets the text. In the example the first
                // node becomes "Hi Bob"; the second starts at 6, after the occurrence's start at
                // 3, and adds nothing.
                if (found[j] >= begin) {
                    out.append(joined, pos, found[j] - pos);
                    out += text;
                }
                // Continues behind the occurrence but not beyond this node. In the example pos is
                // 6 for the first node, so nothing is left of it, and 9 for the second, which
                // keeps just "!".
                pos = std::min(found[j] + length, stop);
            }
            if (pos < stop) out.append(joined, pos, stop - pos);
            SetText(nodes[i], out);
        }
    }
    return count;
}

// The position of a slot in the result is the index that ReplacePicture and RemovePicture expect.
// Each call starts a new list, so indexes from an earlier search no longer apply.
std::vector<WordDocument::PictureSlot> WordDocument::FindPicturePlaceholders(const std::string& name)
{
    m_pictures.clear();
    std::vector<PictureSlot> slots;
    Walk(
        xmlDocGetRootElement(Part(DocumentPart)),
        [&](xmlNode* c) {
            // Only pictures placed in line with the text are considered.
            if (!Is(c, NsWp, "inline")) return;
            xmlNode* pr = Child(c, NsWp, "docPr");
            xmlNode* extent = Child(c, NsWp, "extent");
            if (!pr || !extent) return;
            // Only pictures: the graphic carries a blip to replace.
            xmlNode* blip = nullptr;
            Walk(
                c,
                [&](xmlNode* d) {
                    if (!blip && Is(d, NsA, "blip")) blip = d;
                },
                [](xmlNode*) { return true; });
            if (!blip) return;
            // The title takes precedence: the description is compared only when the title is empty
            // or missing.
            std::string label = Attr(pr, "title");
            if (label.empty()) label = Attr(pr, "descr");
            if (label != name) return;
            const long long cx = std::atoll(Attr(extent, "cx").c_str()), cy = std::atoll(Attr(extent, "cy").c_str());
            // A box without a positive size gives nothing to scale a picture to.
            if (cx <= 0 || cy <= 0) return;
            m_pictures.push_back(c);
            slots.push_back({cx, cy});
        },
        [](xmlNode* c) { return !Is(c, NsWp, "inline"); });
    return slots;
}

// Adds the image as a new package entry, links it through a new relationship and points the
// drawing at it. Width and height matter only for their ratio and may be in any common unit. All
// arguments are checked before the first change, so a call that returns false leaves the document
// as it was.
bool WordDocument::ReplacePicture(std::size_t index, const std::vector<std::uint8_t>& png, int width, int height)
{
    if (index >= m_pictures.size() || !m_pictures[index] || png.empty() || width <= 0 || height <= 0) return false;
    xmlNode* inl = m_pictures[index];
    xmlNode* extent = Child(inl, NsWp, "extent");
    // The placeholder's size is read now, because extent is overwritten further down.
    const long long cx = std::atoll(Attr(extent, "cx").c_str()), cy = std::atoll(Attr(extent, "cy").c_str());

    std::set<std::string> names;
    for (const auto& e : m_entries) names.insert(e.first);
    std::string media;
    // Looks for a file name that the package does not use yet. The relationship target is relative
    // to the word folder, whereas the entry's name starts at the package root, hence the added
    // "word/".
    do media = "media/report" + std::to_string(m_nextMedia++) + ".png";
    while (names.count("word/" + media));

    xmlNode* rels = xmlDocGetRootElement(Part(RelsPart));
    std::set<std::string> ids;
    for (xmlNode* r = rels->children; r; r = r->next)
        if (r->type == XML_ELEMENT_NODE) ids.insert(Attr(r, "Id"));
    std::string id;
    // The empty id forces the first pass. If rIdReport1 is taken, the next pass tries rIdReport2.
    for (int n = 1; id.empty() || ids.count(id); ++n) id = "rIdReport" + std::to_string(n);
    xmlNode* rel = xmlNewChild(rels, rels->ns, X("Relationship"), nullptr);
    SetAttr(rel, "Id", id);
    SetAttr(rel, "Type", ImageRelType);
    SetAttr(rel, "Target", media);

    xmlNode* types = xmlDocGetRootElement(Part(TypesPart));
    bool hasPng = false;
    for (xmlNode* t = types->children; t; t = t->next)
        if (t->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(t->name), "Default") == 0) {
            std::string ext = Attr(t, "Extension");
            // The suffix test together with the length of 3 means equality without regard to case,
            // so "PNG" counts but "xpng" does not.
            if (EndsWithNoCase(ext, "png") && ext.size() == 3) hasPng = true;
        }
    // The content types must cover the png extension, or Word would not know what the new entry
    // is. One default serves all pictures, so a second picture finds it in place.
    if (!hasPng) {
        xmlNode* def = xmlNewNode(types->ns, X("Default"));
        SetAttr(def, "Extension", "png");
        SetAttr(def, "ContentType", "image/png");
        if (types->children)
            xmlAddPrevSibling(types->children, def);
        else
            xmlAddChild(types, def);
    }
    m_entries.emplace_back("word/" + media, png);

    Walk(
        inl,
        [&](xmlNode* c) {
            // Every blip inside the inline is redirected. A link attribute is removed because it
            // would still refer to the template's external image.
            if (Is(c, NsA, "blip")) {
                SetAttr(c, "embed", id, NsR);
                xmlAttr* link = xmlHasNsProp(c, X("link"), X(NsR));
                if (link) xmlRemoveProp(link);
            }
        },
        [](xmlNode*) { return true; });

    // The picture fills the placeholder's box with its own aspect ratio.
    const double scale = std::min(static_cast<double>(cx) / width, static_cast<double>(cy) / height);
    // For a box of 4000000 by 3000000 and an image of 800 by 400, the factors are 5000 and 7500.
    // The smaller one gives 4000000 by 2000000, which stays inside the box.
    const std::string ncx = std::to_string(std::llround(width * scale)),
                      ncy = std::to_string(std::llround(height * scale));
    SetAttr(extent, "cx", ncx);
    SetAttr(extent, "cy", ncy);
    Walk(
        inl,
        [&](xmlNode* c) {
            // The size is stored a second time in the picture's own transform and has to agree
            // with extent. The parent is checked because an extension list has elements that are
            // also named ext.
            if (Is(c, NsA, "ext") && c->parent && Is(c->parent, NsA, "xfrm")) {
                SetAttr(c, "cx", ncx);
                SetAttr(c, "cy", ncy);
            }
        },
        [](xmlNode*) { return true; });
    // The filled picture is no placeholder any more.
    if (xmlNode* pr = Child(inl, NsWp, "docPr")) {
        // Without these attributes a later FindPicturePlaceholders does not match the picture. The
        // current list still holds it, so its index remains usable.
        for (const char* a : {"title", "descr"})
            if (xmlAttr* at = xmlHasProp(pr, X(a))) xmlRemoveProp(at);
    }
    return true;
}

void WordDocument::RemovePicture(std::size_t index)
{
    if (index >= m_pictures.size() || !m_pictures[index]) return;
    xmlNode* n = m_pictures[index];
    // The entry is cleared and not erased, so the indexes of the other pictures keep their meaning
    // and a second call with this index does nothing.
    m_pictures[index] = nullptr;
    // The drawing element holds the inline picture; remove it whole.
    while (n->parent && n->parent->type == XML_ELEMENT_NODE && !Is(n, NsW, "drawing")) n = n->parent;
    // If the climb ended without reaching a w:drawing, nothing is removed. The run around the
    // drawing stays.
    if (Is(n, NsW, "drawing")) Drop(n);
}

// A table is identified by the exact text of the first cell in its first row. Returns how many
// match; the other table methods take an index below that number, in document order.
std::size_t WordDocument::FindTables(const std::string& text)
{
    m_tables.clear();
    Walk(
        xmlDocGetRootElement(Part(DocumentPart)),
        [&](xmlNode* c) {
            if (!Is(c, NsW, "tbl")) return;
            xmlNode* tr = Child(c, NsW, "tr");
            xmlNode* tc = Child(tr, NsW, "tc");
            // A table without rows or cells gives a null tc and is passed over.
            if (tc && CellText(tc) == text) m_tables.push_back(c);
        },
        [](xmlNode* c) { return !Is(c, NsW, "tbl"); });
    return m_tables.size();
}

// Tries the first cell's own width, then the first grid column, and returns 0 when neither gives a
// number or the index is out of range.
long long WordDocument::FirstCellWidth(std::size_t table) const
{
    if (table >= m_tables.size()) return 0;
    xmlNode* tc = Child(Child(m_tables[table], NsW, "tr"), NsW, "tc");
    // A width given as "pct" or "auto" is not an absolute length, so it is ignored and the grid
    // decides.
    if (xmlNode* tcW = Child(Child(tc, NsW, "tcPr"), NsW, "tcW");
        tcW && Attr(tcW, "type", NsW) != "pct" && Attr(tcW, "type", NsW) != "auto")
        if (long long w = std::atoll(Attr(tcW, "w", NsW).c_str()); w > 0) return w;
    if (xmlNode* col = Child(Child(m_tables[table], NsW, "tblGrid"), NsW, "gridCol"))
        return std::max(0LL, std::atoll(Attr(col, "w", NsW).c_str()));
    return 0;
}

// Only ever adds columns: rows that already have enough cells keep them all. The new cells and new
// grid columns get the given width.
void WordDocument::SetColumns(std::size_t table, int columns, long long width)
{
    if (table >= m_tables.size() || columns < 1) return;
    xmlNode* tbl = m_tables[table];
    xmlNs* w = xmlSearchNsByHref(tbl->doc, tbl, X(NsW));
    std::vector<xmlNode*> rows = Children(tbl, NsW, "tr");
    if (rows.empty()) return;
    // Of the existing cells, only the first one in the first row is resized.
    if (xmlNode* first = Child(rows.front(), NsW, "tc")) SetCellWidth(first, width);
    xmlNode* grid = Child(tbl, NsW, "tblGrid");
    if (!grid) {
        grid = xmlNewNode(w, X("tblGrid"));
        // The grid has to stand before the rows, so a new one goes directly in front of the first.
        xmlAddPrevSibling(rows.front(), grid);
    }
    for (std::size_t n = Children(grid, NsW, "gridCol").size(); n < static_cast<std::size_t>(columns); ++n) {
        xmlNode* col = xmlNewChild(grid, w, X("gridCol"), nullptr);
        xmlSetNsProp(col, w, X("w"), X(std::to_string(width).c_str()));
    }
    for (xmlNode* tr : rows) {
        std::vector<xmlNode*> cells = Children(tr, NsW, "tc");
        if (cells.empty()) continue;
        // A row with 2 cells and columns at 5 gets 3 copies of its last cell, so the added cells
        // share that cell's borders and shading.
        for (std::size_t n = cells.size(); n < static_cast<std::size_t>(columns); ++n) {
            xmlNode* copy = xmlDocCopyNode(cells.back(), tbl->doc, 1);
            if (!copy) return;
            WriteCell(copy, std::string());
            SetCellWidth(copy, width);
            xmlAddNextSibling(cells.back(), copy);
            // The copy becomes the new last cell, so the next one is placed behind it.
            cells.push_back(copy);
        }
    }
}

// The new row is a copy of the last one, with the same cell and text formatting but no text. Its
// index is RowCount - 1 afterwards. A table without rows has nothing to copy and gives false.
bool WordDocument::AddRow(std::size_t table)
{
    if (table >= m_tables.size()) return false;
    std::vector<xmlNode*> rows = Children(m_tables[table], NsW, "tr");
    if (rows.empty()) return false;
    xmlNode* copy = xmlDocCopyNode(rows.back(), rows.back()->doc, 1);
    if (!copy) return false;
    // The cells are emptied before the row joins the table.
    for (xmlNode* tc : Children(copy, NsW, "tc")) WriteCell(tc, std::string());
    xmlAddNextSibling(rows.back(), copy);
    return true;
}

// Row and column count from 0 and refer to the w:tr and w:tc elements as stored, so a cell that
// spans several columns counts once. Positions outside the table give false; rows and cells are
// not created here.
bool WordDocument::SetCellText(std::size_t table, int row, int column, const std::string& text)
{
    if (table >= m_tables.size() || row < 0 || column < 0) return false;
    std::vector<xmlNode*> rows = Children(m_tables[table], NsW, "tr");
    if (static_cast<std::size_t>(row) >= rows.size()) return false;
    std::vector<xmlNode*> cells = Children(rows[static_cast<std::size_t>(row)], NsW, "tc");
    if (static_cast<std::size_t>(column) >= cells.size()) return false;
    WriteCell(cells[static_cast<std::size_t>(column)], text);
    return true;
}

// An unknown table index counts as a table with no rows.
int WordDocument::RowCount(std::size_t table) const
{
    return table < m_tables.size() ? static_cast<int>(Children(m_tables[table], NsW, "tr").size()) : 0;
}

// Writes the entries in the order in which they are held: those of the template first, then the
// added ones. After false, the file at path may be incomplete.
bool WordDocument::Save(const std::string& path, std::string& error) const
{
    // This mode starts a new archive and replaces a file that already exists at path.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        error = "cannot write " + path;
        return false;
    }
    bool ok = true;
    // Entries carry the time of writing.
    const std::time_t clock = std::time(nullptr);
    std::tm now{};
    localtime_r(&clock, &now);
    for (const auto& [name, bytes] : m_entries) {
        const std::uint8_t* data = bytes.data();
        std::size_t size = bytes.size();
        xmlChar* dumped = nullptr;
        // A part kept as a tree is written from it, so edits reach the file. The dumped buffer has
        // to live until the entry is written and is freed after that.
        if (xmlDoc* doc = Part(name)) {
            int length = 0;
            xmlDocDumpMemoryEnc(doc, &dumped, &length, "UTF-8");
            if (!dumped) {
                ok = false;
                break;
            }
            data = dumped;
            size = static_cast<std::size_t>(length);
        }
        zip_fileinfo info{};
        info.tmz_date.tm_sec = static_cast<uInt>(now.tm_sec);
        info.tmz_date.tm_min = static_cast<uInt>(now.tm_min);
        info.tmz_date.tm_hour = static_cast<uInt>(now.tm_hour);
        info.tmz_date.tm_mday = static_cast<uInt>(now.tm_mday);
        info.tmz_date.tm_mon = static_cast<uInt>(now.tm_mon);
        // tm_year counts from 1900 while the full year is passed here; the month stays counted
        // from 0 in both structures.
        info.tmz_date.tm_year = static_cast<uInt>(now.tm_year + 1900);
        // PNG data is already compressed, so it is stored as it is, with method 0.
        const bool picture = EndsWithNoCase(name, ".png");
        // The steps are chained, so a failed one skips the rest of the entry and ends the loop.
        // The size test turns on the zip64 format for entries beyond the 32-bit limit, and an
        // empty entry is opened and closed without a write.
        ok = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, picture ? 0 : Z_DEFLATED,
                                   picture ? 0 : Z_DEFAULT_COMPRESSION, size > 0xFFFFFFFFu) == ZIP_OK &&
             (size == 0 || zipWriteInFileInZip(zip, data, static_cast<unsigned>(size)) == ZIP_OK) &&
             zipCloseFileInZip(zip) == ZIP_OK;
        if (dumped) xmlFree(dumped);
        if (!ok) break;
    }
    // Closing writes the zip directory, so a failure here also makes the package unusable. It runs
    // after an earlier error as well, to release the handle, and does not reset ok to true.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) error = "cannot write " + path;
    return ok;
}

} // namespace office
