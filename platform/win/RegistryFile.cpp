// The tree of keys and values and its text file.
//
// The file, one line per key or value, keys before their subkeys:
//
//   BRENNOMAR-REGISTRY 1 stamp=5f0c2a9e01b7d433
//
//   [HKEY_CURRENT_USER\Software\Brennomar\Pellimo\Pellimo\Settings]
//   "LanguageName"=sz:"auto"
//   "Width"=dword:00000400
//   "Blob"=hex:01,02,ff
//   @=sz:"the key's default value"
//
//   ; end keys=6 values=4 crc32=1c291ca3
//
// Other forms: qword:<16 hex digits>, expand_sz:"...", multi_sz:"a","b", and
// hex(<type in hex>):<bytes> for any other type or a DWORD/QWORD of another size. In
// quoted text \\ \" \n \r \t and \xHH stand for themselves; other UTF-8 is written as is.
// The last line counts the keys and values and holds the CRC-32 of every byte before it,
// so a file cut short or changed by accident is recognised.
#include "win/RegistryStore.h"

#include "win/Utf8.h"

#include <array>
#include <cstdio>
#include <locale.h>
#include <vector>
#include <wctype.h>

namespace win::reg {
namespace {

// The locale is made on first use and kept for the life of the process. The static is set once, so
// a failed newlocale is remembered as null too, and FoldName tests for that before it uses the
// result.
locale_t FoldLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

constexpr char kHeaderPrefix[] = "BRENNOMAR-REGISTRY 1 stamp=";
// It starts with ';' like a comment line, so ParseStore has to test for it before it skips
// comments. ParseTrailer repeats the same text in its scan format, and the two must change
// together.
constexpr char kTrailerPrefix[] = "; end ";
constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHexByte(std::string& out, unsigned byte)
{
    out.push_back(kHexDigits[(byte >> 4) & 0xF]);
    out.push_back(kHexDigits[byte & 0xF]);
}

// Fills from the right, so small numbers keep their leading zeros: 0x400 with 8 digits gives
// 00000400. Bits above the asked number of digits are dropped.
std::string HexNumber(std::uint64_t value, int digits)
{
    std::string s(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kHexDigits[value & 0xF];
    return s;
}

// No raw control character leaves this function, line feeds included, so a value stays on one line
// whatever its text holds.
void AppendQuoted(std::string& out, std::string_view text)
{
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // A valid sequence is copied whole. A result of 0 sends the single byte on to the
            // switch, where a stray 0xFF becomes \xff and so survives the round trip although it
            // is not UTF-8.
            std::size_t n = ValidUtf8SequenceAt(text, i);
            if (n > 0) {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        }
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                out += "\\x";
                AppendHexByte(out, c);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
        ++i;
    }
    out.push_back('"');
}

void AppendHexList(std::string& out, std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out.push_back(',');
        AppendHexByte(out, static_cast<unsigned char>(bytes[i]));
    }
}

// Starts at the last byte, the most significant one: 00 04 00 00 becomes 0x400. The callers pass 4
// or 8 bytes; with more than 8 the leading bits would be shifted out.
std::uint64_t LittleEndianNumber(std::string_view bytes)
{
    std::uint64_t v = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

void AppendValueLine(std::string& out, const Value& v)
{
    // '@' stands for the empty name. ParseValueLine refuses a quoted empty name, so the default
    // value has a single spelling.
    if (v.name.empty()) {
        out.push_back('@');
    } else {
        AppendQuoted(out, v.name);
    }
    out.push_back('=');
    // The size test matters because the dword form can hold exactly four bytes. A REG_DWORD of
    // three bytes 01 02 03 falls through to the last branch and is written as hex(4):01,02,03,
    // which keeps both type and length.
    if (v.type == REG_DWORD && v.data.size() == 4) {
        out += "dword:" + HexNumber(LittleEndianNumber(v.data), 8);
    } else if (v.type == REG_QWORD && v.data.size() == 8) {
        out += "qword:" + HexNumber(LittleEndianNumber(v.data), 16);
    } else if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
        out += v.type == REG_SZ ? "sz:" : "expand_sz:";
        AppendQuoted(out, v.data);
    } else if (v.type == REG_MULTI_SZ) {
        out += "multi_sz:";
        std::size_t start = 0;
        bool first = true;
        // Splits the data at its NULs. For "a\0b\0" the items start at 0 and 2, then start becomes
        // 4, the size, and the loop ends without an extra empty item. A last item without its NUL
        // runs to the end of the data, and empty data writes the bare prefix.
        while (start < v.data.size()) {
            std::size_t end = v.data.find('\0', start);
            if (end == std::string::npos) end = v.data.size();
            if (!first) out.push_back(',');
            AppendQuoted(out, std::string_view(v.data).substr(start, end - start));
            first = false;
            start = end + 1;
        }
    } else if (v.type == REG_BINARY) {
        out += "hex:";
        AppendHexList(out, v.data);
    } else {
        out += "hex(";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(v.type));
        out += buf;
        out += "):";
        AppendHexList(out, v.data);
    }
    out.push_back('\n');
}

// Keys before their subkeys, depth first, with one path string that grows and shrinks as
// the walk goes (no recursion, no copy of the path per level).
void AppendKeys(std::string& out, const Key& root)
{
    // One open key of the walk: the next child to enter, and the length of the path up to and
    // including this key, to which the shared path is cut back before a child's name is added.
    struct Level {
        const Key* key;
        std::map<std::string, std::unique_ptr<Key>>::const_iterator next;
        std::size_t pathLength;
    };
    std::string path = kRootName;
    std::vector<Level> stack;
    auto enter = [&](const Key& key) {
        out += "\n[";
        out += path;
        out += "]\n";
        for (const Value& v : key.values) AppendValueLine(out, v);
        // Children come in the order of the map, by folded name, so the output does not depend on
        // the order in which keys were created.
        stack.push_back(Level{&key, key.children.begin(), path.size()});
    };
    enter(root);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.key->children.end()) {
            stack.pop_back();
            if (!stack.empty()) path.resize(stack.back().pathLength);
            continue;
        }
        // The iterator must move on before enter runs: enter pushes onto the stack, which may
        // reallocate and leave top dangling. The child itself lives in the tree and is not
        // affected.
        const Key& child = *(top.next++)->second;
        path.resize(top.pathLength);
        path += '\\';
        path += child.name;
        enter(child);
    }
}

// Reading -----------------------------------------------------------------------------------

int HexDigitValue(char c)
{
    // Both cases are accepted, though the writer emits lower case. The -1 marks a character that
    // is no hex digit, and callers must test for it before they combine digits.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes 1 to 16 digits, so the shifts cannot overflow 64 bits. Signs, spaces and a 0x prefix are
// refused. On failure the value may hold a partial number and must not be used.
bool ParseHexNumber(std::string_view text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 16) return false;
    value = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0) return false;
        value = (value << 4) | static_cast<unsigned>(d);
    }
    return true;
}

// Reads a quoted string at text[pos]; pos ends after the closing quote.
bool ParseQuoted(std::string_view text, std::size_t& pos, std::string& out)
{
    // The output is cleared first and may hold part of the text when the result is false, as with
    // a missing closing quote, an unknown escape or a raw control character.
    out.clear();
    if (pos >= text.size() || text[pos] != '"') return false;
    ++pos;
    while (pos < text.size()) {
        // Plain characters in one piece: a long value is copied, not grown a byte at a time.
        std::size_t plain = pos;
        // The cast to unsigned matters: where char is signed, UTF-8 bytes would be negative and
        // would end the run as if they were control characters.
        while (plain < text.size() && text[plain] != '"' && text[plain] != '\\' &&
               static_cast<unsigned char>(text[plain]) >= 0x20)
            ++plain;
        if (plain > pos) {
            // Reserves once, for the rest of the line. That is an upper bound, since an escape is
            // longer than the byte it stands for.
            if (out.empty()) out.reserve(text.size() - pos);
            out.append(text.data() + pos, plain - pos);
            pos = plain;
            continue;
        }
        char c = text[pos++];
        if (c == '"') return true;
        if (c != '\\') {
            if (static_cast<unsigned char>(c) < 0x20) return false;
            out.push_back(c);
            continue;
        }
        if (pos >= text.size()) return false;
        char e = text[pos++];
        switch (e) {
        case '\\':
            out.push_back('\\');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'x': {
            if (pos + 2 > text.size()) return false;
            int hi = HexDigitValue(text[pos]), lo = HexDigitValue(text[pos + 1]);
            // \x00 is refused, and a raw NUL fails as a control character, so a string read here
            // never contains a NUL. The multi_sz reader relies on that, because NUL separates its
            // items.
            if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
            out.push_back(static_cast<char>(hi * 16 + lo));
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Empty text is valid and gives empty data. A trailing comma fails, because the next round then
// finds no two digits.
bool ParseHexList(std::string_view text, std::string& out)
{
    out.clear();
    if (text.empty()) return true;
    // Bytes take three characters each except the last, which has no comma: "01,02" is 5
    // characters, and 5 / 3 + 1 reserves exactly 2.
    out.reserve(text.size() / 3 + 1);
    std::size_t pos = 0;
    for (;;) {
        if (pos + 2 > text.size()) return false;
        int hi = HexDigitValue(text[pos]), lo = HexDigitValue(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
    }
}

// The inverse of LittleEndianNumber: 0x400 with a count of 4 gives 00 04 00 00, whatever the byte
// order of the machine.
std::string LittleEndianBytes(std::uint64_t v, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i, v >>= 8) s.push_back(static_cast<char>(v & 0xFF));
    return s;
}

// Picks the form by its prefix and demands that the whole text is used up. Type and data may
// already be changed when the result is false, so callers must drop them then.
bool ParseValueData(std::string_view text, DWORD& type, std::string& data)
{
    auto startsWith = [&](std::string_view p) { return text.substr(0, p.size()) == p; };
    std::uint64_t number;
    if (startsWith("dword:")) {
        type = REG_DWORD;
        // The exact length keeps the number within 32 bits and leaves one spelling per width:
        // dword:400 is refused, dword:00000400 is accepted.
        if (text.size() != 6 + 8 || !ParseHexNumber(text.substr(6), number)) return false;
        data = LittleEndianBytes(number, 4);
        return true;
    }
    if (startsWith("qword:")) {
        type = REG_QWORD;
        if (text.size() != 6 + 16 || !ParseHexNumber(text.substr(6), number)) return false;
        data = LittleEndianBytes(number, 8);
        return true;
    }
    if (startsWith("sz:") || startsWith("expand_sz:")) {
        type = startsWith("sz:") ? REG_SZ : REG_EXPAND_SZ;
        // The position starts behind the prefix, 3 characters for sz: and 10 for expand_sz:. The
        // comparison afterwards refuses anything that follows the closing quote.
        std::size_t pos = type == REG_SZ ? 3 : 10;
        return ParseQuoted(text, pos, data) && pos == text.size();
    }
    if (startsWith("multi_sz:")) {
        type = REG_MULTI_SZ;
        data.clear();
        std::size_t pos = 9;
        std::string item;
        // Puts a NUL after each item, so "a","b" becomes a NUL b NUL, the layout that
        // AppendValueLine splits again. A bare prefix skips the loop and gives empty data.
        while (pos < text.size()) {
            if (!ParseQuoted(text, pos, item) || item.empty()) return false;
            data += item;
            data.push_back('\0');
            if (pos == text.size()) break;
            // A comma must be followed by another item; without the second test, a list ending in
            // a comma would pass.
            if (text[pos] != ',' || pos + 1 == text.size()) return false;
            ++pos;
        }
        return true;
    }
    if (startsWith("hex:")) {
        type = REG_BINARY;
        return ParseHexList(text.substr(4), data);
    }
    if (startsWith("hex(")) {
        // The type may be any number that fits a DWORD. For hex(4):01,02,03 the digits between the
        // brackets give type 4, and the list behind "):" gives three bytes.
        std::size_t close = text.find("):");
        if (close == std::string_view::npos || !ParseHexNumber(text.substr(4, close - 4), number) ||
            number > 0xFFFFFFFFu)
            return false;
        type = static_cast<DWORD>(number);
        return ParseHexList(text.substr(close + 2), data);
    }
    return false;
}

// Key lines have no escapes, so a name must not contain the path separator or a control character
// such as the line feed that ends the line.
bool IsValidKeyName(std::string_view name)
{
    if (name.empty() || !IsValidUtf8(name)) return false;
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// "[HKEY_CURRENT_USER\a\b]": creates the key path and returns the key. `created` counts
// the keys made.
Key* ParseKeyLine(std::string_view line, Key& root, std::size_t& created)
{
    // Just the last character of the line counts as the closing bracket, so a key name may itself
    // contain ']'.
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return nullptr;
    std::string_view path = line.substr(1, line.size() - 2);
    std::string_view rootName = kRootName;
    if (path.substr(0, rootName.size()) != rootName) return nullptr;
    path.remove_prefix(rootName.size());
    Key* key = &root;
    std::size_t depth = 0;
    while (!path.empty()) {
        // Also catches a root name that merely begins correctly: after the prefix is removed,
        // HKEY_CURRENT_USERX leaves "X", which is no backslash. Keys made before a failure stay in
        // the tree, so the caller has to give up the whole parse.
        if (path.front() != '\\' || ++depth > kMaxKeyDepth) return nullptr;
        path.remove_prefix(1);
        std::size_t end = path.find('\\');
        // For the last part of the path the end is npos and substr takes the rest. A doubled or
        // trailing backslash gives an empty name, which IsValidKeyName refuses.
        std::string_view name = path.substr(0, end);
        if (!IsValidKeyName(name)) return nullptr;
        bool made = false;
        key = &key->ChildOrCreate(name, &made);
        created += made ? 1 : 0;
        path.remove_prefix(name.size());
    }
    return key;
}

bool ParseValueLine(std::string_view line, Key& key)
{
    std::string name;
    std::size_t pos = 0;
    if (!line.empty() && line.front() == '@') {
        pos = 1;
    } else if (!ParseQuoted(line, pos, name) || name.empty() || !IsValidUtf8(name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    DWORD type;
    std::string data;
    if (!ParseValueData(line.substr(pos + 1), type, data)) return false;
    // A second line whose name differs just in case replaces the first one's data, so two lines
    // can leave one value in the tree. ParseStore compares the trailer's count with the tree, not
    // with the lines.
    key.SetValue(name, type, std::move(data));
    return true;
}

bool ParseTrailer(std::string_view line, std::size_t& keys, std::size_t& values, std::uint32_t& crc)
{
    unsigned long long k = 0, v = 0;
    unsigned c = 0;
    int consumed = 0;
    // sscanf needs a terminated string, and a string_view does not promise one.
    std::string copy(line);
    // %n stores how many characters were read and is not counted in the result, hence 3 for four
    // arguments. Comparing it with the length refuses extra text, such as a ninth checksum digit.
    if (std::sscanf(copy.c_str(), "; end keys=%llu values=%llu crc32=%8x%n", &k, &v, &c, &consumed) != 3 ||
        static_cast<std::size_t>(consumed) != copy.size())
        return false;
    keys = static_cast<std::size_t>(k);
    values = static_cast<std::size_t>(v);
    crc = c;
    return true;
}

} // namespace

// Gives the form under which names are compared and stored in the maps, so names that differ just
// in case meet: "Width" and "WIDTH" both give WIDTH. Without the locale, a to z are still folded
// and other bytes stay as they are.
std::string FoldName(std::string_view utf8)
{
    bool ascii = true;
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii || !FoldLocale()) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::wstring wide = FromUtf8(utf8);
    // Maps one character to one character, so a name keeps its number of wide characters.
    for (wchar_t& c : wide) c = static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), FoldLocale()));
    return ToUtf8(wide);
}

// Expects a name that has already been through FoldName: "settings" finds nothing where "SETTINGS"
// does. The key returned still belongs to this one.
Key* Key::Child(std::string_view folded) const
{
    auto it = children.find(std::string(folded));
    return it == children.end() ? nullptr : it->second.get();
}

// The index maps a folded name to a position in values. The pointer goes into that vector, so
// adding or erasing a value may invalidate it.
Value* Key::FindValue(std::string_view folded)
{
    auto it = valueAt_.find(std::string(folded));
    return it == valueAt_.end() ? nullptr : &values[it->second];
}

bool Key::EraseValue(std::string_view folded)
{
    auto it = valueAt_.find(std::string(folded));
    if (it == valueAt_.end()) return false;
    // Copied before the erase, which destroys the map node that holds the position.
    const std::size_t at = it->second;
    valueAt_.erase(it);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(at));
    // Later values have moved down by one, and their positions must follow. Erasing B from A, B, C
    // moves C from 2 to 1; with the old entry, FindValue would index past the end.
    for (std::size_t i = at; i < values.size(); ++i) valueAt_[values[i].folded] = i;
    return true;
}

// The list and its index must be emptied together, or FindValue would use positions that no longer
// exist. Subkeys are not touched.
void Key::ClearValues()
{
    values.clear();
    valueAt_.clear();
}

// An existing child is returned with the spelling it was created with, even if this call spells it
// differently. The created pointer may be null.
Key& Key::ChildOrCreate(std::string_view childName, bool* created)
{
    std::string folded = FoldName(childName);
    auto it = children.find(folded);
    if (created) *created = it == children.end();
    if (it != children.end()) return *it->second;
    auto child = std::make_unique<Key>();
    child->name = std::string(childName);
    // The reference is taken before the pointer moves into the map. It stays valid because the key
    // itself does not move, just its ownership.
    Key& ref = *child;
    children.emplace(std::move(folded), std::move(child));
    return ref;
}

void Key::SetValue(std::string_view valueName, DWORD type, std::string data)
{
    std::string folded = FoldName(valueName);
    if (Value* v = FindValue(folded)) {
        // Name and position stay as they were first set, so a changed value keeps its place in the
        // file.
        v->type = type;
        v->data = std::move(data);
        return;
    }
    // The size before the push is the position the new value will get. The folded name is copied
    // here and moved in the next statement, so the two cannot be swapped.
    valueAt_.emplace(folded, values.size());
    values.push_back(Value{std::string(valueName), std::move(folded), type, std::move(data)});
}

namespace {
// Every key of the tree below and with `root`, without recursion.
template <class Visit> void ForEachKey(const Key& root, Visit&& visit)
{
    // Visits the last child first, which is not the order of the file. That does for the counts,
    // which do not depend on order.
    std::vector<const Key*> pending{&root};
    while (!pending.empty()) {
        const Key* key = pending.back();
        pending.pop_back();
        visit(*key);
        for (const auto& [folded, child] : key->children) pending.push_back(child.get());
    }
}
} // namespace

// Counts this key as well, matching the line the writer emits for the root. A root with the single
// path Software\Brennomar\Pellimo\Pellimo\Settings below it gives 6.
std::size_t Key::KeyCount() const
{
    std::size_t n = 0;
    ForEachKey(*this, [&](const Key&) { ++n; });
    return n;
}

std::size_t Key::ValueCount() const
{
    std::size_t n = 0;
    ForEachKey(*this, [&](const Key& key) { n += key.values.size(); });
    return n;
}

Key::~Key()
{
    // The children's children move up here before each child goes, so every child dies
    // without any of its own.
    std::vector<std::unique_ptr<Key>> doomed;
    for (auto& [folded, child] : children) doomed.push_back(std::move(child));
    children.clear();
    while (!doomed.empty()) {
        std::unique_ptr<Key> key = std::move(doomed.back());
        doomed.pop_back();
        for (auto& [folded, child] : key->children) doomed.push_back(std::move(child));
        // The moves leave null pointers in the map. If they stayed, this key's own destructor
        // would put them on its list and then dereference them.
        key->children.clear();
    }
}

// The common reflected CRC-32, with all bits set at the start and inverted at the end: "123456789"
// gives cbf43926, and empty input gives 0.
std::uint32_t Crc32(std::string_view bytes)
{
    // Eight bytes a step with eight tables: the file of a large value is checked at the
    // speed it is read.
    static const auto tables = [] {
        std::array<std::array<std::uint32_t, 256>, 8> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Table k holds the effect of a byte followed by k zero bytes, derived by pushing the
        // entry of table k - 1 through one more zero byte.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 8; n -= 8, p += 8) {
        // Building the word from single bytes makes the result independent of the machine's byte
        // order and of the alignment of the data.
        const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                        std::uint32_t(p[3]) << 24);
        // The first of the eight bytes has seven more behind it and so uses table 7, the last one
        // table 0. The old checksum has been mixed into the first four.
        crc = tables[7][lo & 0xFF] ^ tables[6][(lo >> 8) & 0xFF] ^ tables[5][(lo >> 16) & 0xFF] ^ tables[4][lo >> 24] ^
              tables[3][p[4]] ^ tables[2][p[5]] ^ tables[1][p[6]] ^ tables[0][p[7]];
    }
    // Takes the 0 to 7 bytes left over: 19 bytes make two steps of eight and three rounds here.
    for (; n > 0; --n, ++p) crc = tables[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::string SerializeStore(const Key& root, std::uint64_t stamp)
{
    std::string out = kHeaderPrefix + HexNumber(stamp, 16) + "\n";
    AppendKeys(out, root);
    out += "\n";
    // Must be computed before the trailer is added, but after the blank line, because ParseStore
    // checks the bytes up to the start of the trailer line.
    std::uint32_t crc = Crc32(out);
    out += kTrailerPrefix;
    out += "keys=" + std::to_string(root.KeyCount()) + " values=" + std::to_string(root.ValueCount()) +
           " crc32=" + HexNumber(crc, 8) + "\n";
    return out;
}

// Needs just the first 43 bytes, a prefix of 27 and 16 digits, so the stamp can be read without
// the whole file. If a further byte is given it must be the line feed, which refuses a longer
// number.
std::optional<std::uint64_t> ParseStamp(std::string_view firstBytes)
{
    std::string_view prefix = kHeaderPrefix;
    if (firstBytes.substr(0, prefix.size()) != prefix) return std::nullopt;
    std::string_view digits = firstBytes.substr(prefix.size(), 16);
    std::uint64_t stamp;
    if (digits.size() != 16 || !ParseHexNumber(digits, stamp)) return std::nullopt;
    if (firstBytes.size() > prefix.size() + 16 && firstBytes[prefix.size() + 16] != '\n') return std::nullopt;
    return stamp;
}

ParsedStore ParseStore(std::string_view text)
{
    ParsedStore result;
    result.root = std::make_unique<Key>();
    if (text.empty()) {
        result.problem = "the file is empty";
        return result;
    }
    std::size_t pos = 0;
    std::size_t lineNumber = 0;
    Key* current = nullptr;
    bool ended = false;
    std::size_t trailerStart = 0, keys = 0, values = 0, keyLines = 0, keysMade = 0;
    std::uint32_t crc = 0;
    while (pos < text.size()) {
        ++lineNumber;
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            // The last line has no line feed: the file was cut short in it.
            result.problem = "cut short in line " + std::to_string(lineNumber);
            return result;
        }
        std::string_view line = text.substr(pos, end - pos);
        std::size_t lineStart = pos;
        // Moved on before the checks, so that each continue below goes to the next line.
        pos = end + 1;
        const auto bad = [&] { return "bad line " + std::to_string(lineNumber); };
        if (lineNumber == 1) {
            // Passes the line with its line feed, so ParseStamp also checks that nothing follows
            // the digits.
            std::optional<std::uint64_t> stamp = ParseStamp(text.substr(0, pos));
            if (!stamp) {
                result.problem = bad() + " (not a registry file)";
                return result;
            }
            result.stamp = *stamp;
            continue;
        }
        if (ended) {
            if (!line.empty()) {
                result.problem = "text after the end marker in line " + std::to_string(lineNumber);
                return result;
            }
            continue;
        }
        if (line.empty()) continue;
        if (line.substr(0, sizeof kTrailerPrefix - 1) == kTrailerPrefix) {
            if (!ParseTrailer(line, keys, values, crc)) {
                result.problem = bad();
                return result;
            }
            ended = true;
            // The checksum covers the text up to here, including blank and comment lines, so
            // editing a comment changes it as well.
            trailerStart = lineStart;
            continue;
        }
        if (line.front() == ';') continue;
        if (line.front() == '[') {
            // A file written here has a line for every key, parents first, so a line makes
            // one key. A line may name keys never listed (a file put together by hand), but
            // the keys made stay within a few for each line: thousands of lines of 512 new
            // keys each had made 438 MB of keys from 5 MB of text.
            ++keyLines;
            current = ParseKeyLine(line, *result.root, keysMade);
            // The depth term lets the first line alone create a path of full depth; after that the
            // allowance grows by two keys a line.
            if (current && keysMade > 2 * keyLines + kMaxKeyDepth) {
                result.problem = bad() + " (more keys than the file lists)";
                return result;
            }
            if (!current) {
                result.problem = bad();
                return result;
            }
            continue;
        }
        // A value belongs to the key line above it, so one that comes before the first key line is
        // refused.
        if (!current || !ParseValueLine(line, *current)) {
            result.problem = bad();
            return result;
        }
    }
    // The checksum is compared before the counts, so a count mismatch is reported for text whose
    // bytes agree with the trailer, for instance when two lines set the same value and the trailer
    // counts both.
    if (!ended) {
        result.problem = "cut short: the end marker is missing";
    } else if (Crc32(text.substr(0, trailerStart)) != crc) {
        result.problem = "the checksum does not match";
    } else if (keys != result.root->KeyCount() || values != result.root->ValueCount()) {
        result.problem = "the key or value count does not match";
    }
    return result;
}

} // namespace win::reg
