// Image metadata through Exiv2: standard EXIF tags where EXIF has one, and every field in
// an XMP namespace of ours, which the reader prefers because it keeps UTF-8 texts and
// numbers exactly.
#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "graviel/GravielInternal.h"

namespace graviel {
namespace {

// Carries the descriptive fields of ImageInfo into and out of image files and bare XMP packets.
// The table kMetaFields ties each field's name to its type and place in the struct; FieldText and
// SetFieldText convert between field and text, and the fill, read and clear loops run over that
// table. The container functions handle EXIF and XMP inside a file's bytes, while MakeXmpPacket
// and ReadXmpPacket handle a packet alone. Each of these four calls InitExiv2 first and then holds
// g_exiv2UseMutex to its end. Zero or empty text means a field is not set.
constexpr const char* kXmpNamespace = "urn:brennomar:pellimo:capture:1.0/";
constexpr const char* kXmpPrefix = "pellimo";

// The XMP toolkit is safe for threads only with a lock function.
std::mutex g_xmpToolkitMutex;
// Called by the toolkit with the mutex given to initialize. It must not be g_exiv2UseMutex: that
// one is already held while Exiv2 works, and a std::mutex cannot be locked twice by one thread.
void XmpToolkitLock(void* data, bool lock)
{
    auto* m = static_cast<std::mutex*>(data);
    if (lock)
        m->lock();
    else
        m->unlock();
}

// The XMP toolkit under Exiv2 takes the lock above only around its namespace registry; the
// packets it parses and writes share state between threads, so two images saved or read at
// once corrupted each other's metadata (a failed encode, a packet read back damaged). Every
// use of Exiv2 here holds this one lock; metadata are small, so threads wait little.
std::mutex g_exiv2UseMutex;

void InitExiv2()
{
    static std::once_flag once;
    // Threads that arrive during the first call wait for it to finish. The namespace has to be
    // registered before any key with our prefix is made, because Exiv2 rejects keys with an
    // unknown prefix.
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(XmpToolkitLock, &g_xmpToolkitMutex);
        Exiv2::XmpProperties::registerNs(kXmpNamespace, kXmpPrefix);
    });
}

enum class FieldType { Int, Float, Text };
// With the offset and size, one loop can reach every field without naming the members.
struct MetaField {
    const char* name;
    FieldType type;
    std::size_t offset;
    std::size_t size;
};

// A member listed with GV_INT must be a 32-bit integer and one with GV_FLT a float, since the
// converters copy exactly that many bytes; GV_TXT needs a char array.
#define GV_INT(n, m)                                                                                                   \
    {                                                                                                                  \
        n, FieldType::Int, offsetof(ImageInfo, m), sizeof(ImageInfo::m)                                                \
    }
#define GV_FLT(n, m)                                                                                                   \
    {                                                                                                                  \
        n, FieldType::Float, offsetof(ImageInfo, m), sizeof(ImageInfo::m)                                              \
    }
#define GV_TXT(n, m)                                                                                                   \
    {                                                                                                                  \
        n, FieldType::Text, offsetof(ImageInfo, m), sizeof(ImageInfo::m)                                               \
    }
// The names become XMP property names in saved files, so renaming one makes its value unreadable
// in files already written. ReadExifFallback also looks fields up by these names.
const MetaField kMetaFields[] = {
    GV_INT("ExposureNumerator", exposureNumerator),
    GV_INT("ExposureDenominator", exposureDenominator),
    GV_INT("Gain", gain),
    GV_INT("Binning", binning),
    GV_FLT("PixelSizeX", pixelSizeX),
    GV_FLT("PixelSizeY", pixelSizeY),
    GV_INT("Latitude", latitude),
    GV_INT("Longitude", longitude),
    GV_TXT("DateTimeOriginal", datetimeorg),
    GV_TXT("DateTimeDigitized", datetimedig),
    GV_TXT("Model", model),
    GV_TXT("SerialNumber", sn),
    GV_TXT("Copyright", copyright),
    GV_TXT("Observer", observer),
    GV_TXT("Comment", comment),
    GV_TXT("Description", description),
    GV_TXT("CcdTemperature", ccdtemp),
    GV_TXT("SetTemperature", settemp),
    GV_TXT("Object", object),
    GV_TXT("ImageType", imagetype),
};
#undef GV_INT
#undef GV_FLT
#undef GV_TXT

std::string FieldText(const ImageInfo& m, const MetaField& f)
{
    const char* p = reinterpret_cast<const char*>(&m) + f.offset;
    char buf[32];
    switch (f.type) {
    case FieldType::Int: {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        // Zero counts as not set and gives no text. Nothing is lost, as the readers clear the
        // fields to zero before they fill them.
        if (!v) return {};
        std::snprintf(buf, sizeof buf, "%d", v);
        return buf;
    }
    case FieldType::Float: {
        float v;
        std::memcpy(&v, p, sizeof v);
        if (v == 0.0f) return {};
        // Nine significant digits bring any float back exactly: 2.4f is written as 2.4000001 and
        // reads as the same float.
        std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
        return buf;
    }
    default:
        // Bounded by the field size, because a text that fills the array has no terminator.
        return std::string(p, strnlen(p, f.size));
    }
}

// Stores a text into a field; false when it is not a valid value for the field.
bool SetFieldText(ImageInfo& m, const MetaField& f, const std::string& text)
{
    char* p = reinterpret_cast<char*>(&m) + f.offset;
    char* end = nullptr;
    switch (f.type) {
    case FieldType::Int: {
        const long v = std::strtol(text.c_str(), &end, 10);
        // Refuses text without a number, text with something after it such as "12abc", and values
        // beyond 32 bits. The field is then left as it was.
        if (end == text.c_str() || *end || v < INT32_MIN || v > INT32_MAX) return false;
        const auto i = static_cast<std::int32_t>(v);
        std::memcpy(p, &i, sizeof i);
        return true;
    }
    case FieldType::Float: {
        const float v = std::strtof(text.c_str(), &end);
        if (end == text.c_str() || *end) return false;
        std::memcpy(p, &v, sizeof v);
        return true;
    }
    default: {
        // Keeps one byte for the terminator. For a 4-byte field and the five bytes of "abéx", n
        // starts at 3, where the second byte of é stands; the loop steps back to 2 and "ab" is
        // stored.
        std::size_t n = std::min(text.size(), f.size - 1);
        // Cut only between UTF-8 sequences.
        while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        std::memcpy(p, text.data(), n);
        // Ends the text and wipes what a longer earlier value left behind.
        std::memset(p + n, 0, f.size - n);
        return true;
    }
    }
}

// Gain, for example, becomes "Xmp.pellimo.Gain".
std::string XmpKey(const MetaField& f) { return std::string("Xmp.") + kXmpPrefix + "." + f.name; }

void FillXmp(Exiv2::XmpData& xmp, const ImageInfo& m)
{
    for (const MetaField& f : kMetaFields) {
        const std::string text = FieldText(m, f);
        // Assigning replaces a property already there, while a field that is not set leaves the
        // existing property alone.
        if (!text.empty()) xmp[XmpKey(f)] = text;
    }
}

void FillExif(Exiv2::ExifData& exif, const ImageInfo& m)
{
    auto text = [&](const char* key, const char* field, std::size_t size) {
        const std::string s(field, strnlen(field, size));
        if (!s.empty()) exif[key] = s;
    };
    text("Exif.Image.Model", m.model, sizeof m.model);
    text("Exif.Photo.BodySerialNumber", m.sn, sizeof m.sn);
    text("Exif.Image.Copyright", m.copyright, sizeof m.copyright);
    text("Exif.Image.Artist", m.observer, sizeof m.observer);
    text("Exif.Image.ImageDescription", m.description, sizeof m.description);
    // A time in another form gives an empty string and no EXIF tag; FillXmp still writes the text
    // as it stands.
    const std::string org = ExifDateTime(std::string(m.datetimeorg, strnlen(m.datetimeorg, sizeof m.datetimeorg)));
    if (!org.empty()) exif["Exif.Photo.DateTimeOriginal"] = org;
    const std::string dig = ExifDateTime(std::string(m.datetimedig, strnlen(m.datetimedig, sizeof m.datetimedig)));
    if (!dig.empty()) exif["Exif.Photo.DateTimeDigitized"] = dig;
    const std::string comment(m.comment, strnlen(m.comment, sizeof m.comment));
    if (!comment.empty()) {
        bool ascii = true;
        // The char must be unsigned: where plain char is signed, UTF-8 bytes are negative and
        // would pass as ASCII.
        for (unsigned char c : comment) ascii = ascii && c < 0x80;
        // Exiv2 reads this prefix as the comment's character set and does not keep it as part of
        // the text.
        exif["Exif.Photo.UserComment"] = std::string(ascii ? "charset=Ascii " : "charset=Unicode ") + comment;
    }
    // Both must be positive, as the EXIF value is an unsigned fraction and its denominator cannot
    // be 0.
    if (m.exposureNumerator > 0 && m.exposureDenominator > 0)
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(static_cast<std::uint32_t>(m.exposureNumerator),
                                                           static_cast<std::uint32_t>(m.exposureDenominator));
    // Both zero means no position. A place on the equator is still written as long as its
    // longitude is not zero.
    if (m.latitude || m.longitude) {
        auto degrees = [](std::int32_t micro) {
            // Widened before the sign is changed, because the lowest 32-bit value has no positive
            // counterpart in 32 bits.
            const long long a = micro < 0 ? -static_cast<long long>(micro) : micro;
            char buf[64];
            // EXIF wants degrees, minutes and seconds as three fractions; the whole angle goes
            // into the degrees. A latitude of -33868800 gives "33868800/1000000 0/1 0/1", which is
            // 33.8688 degrees, and the reference letter S carries the sign.
            std::snprintf(buf, sizeof buf, "%lld/1000000 0/1 0/1", a);
            return std::string(buf);
        };
        exif["Exif.GPSInfo.GPSVersionID"] = "2 2 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = m.latitude < 0 ? "S" : "N";
        Exiv2::URationalValue lat;
        lat.read(degrees(m.latitude));
        exif["Exif.GPSInfo.GPSLatitude"] = lat;
        exif["Exif.GPSInfo.GPSLongitudeRef"] = m.longitude < 0 ? "W" : "E";
        Exiv2::URationalValue lon;
        lon.read(degrees(m.longitude));
        exif["Exif.GPSInfo.GPSLongitude"] = lon;
    }
}

void ClearMetadataFields(ImageInfo& info)
{
    // Only fields in the table are zeroed; the rest of the struct keeps its contents.
    for (const MetaField& f : kMetaFields) std::memset(reinterpret_cast<char*>(&info) + f.offset, 0, f.size);
}

// Takes our XMP fields; returns how many were found.
int ReadXmpFields(const Exiv2::XmpData& xmp, ImageInfo& info)
{
    int found = 0;
    for (const MetaField& f : kMetaFields) {
        auto it = xmp.findKey(Exiv2::XmpKey(XmpKey(f)));
        // A property whose text does not suit the field is not counted, and the field keeps what
        // it had, such as a text taken from EXIF.
        if (it != xmp.end() && SetFieldText(info, f, it->toString())) ++found;
    }
    return found;
}

// Files written elsewhere carry only EXIF: take the standard text tags.
void ReadExifFallback(const Exiv2::ExifData& exif, ImageInfo& info)
{
    auto text = [&](const char* key, const char* name) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it == exif.end()) return;
        // Going through the table gives EXIF texts the same length limit and UTF-8 cut as XMP
        // texts.
        for (const MetaField& f : kMetaFields)
            if (std::strcmp(f.name, name) == 0) SetFieldText(info, f, it->toString());
    };
    text("Exif.Image.Model", "Model");
    text("Exif.Photo.BodySerialNumber", "SerialNumber");
    text("Exif.Image.Copyright", "Copyright");
    text("Exif.Image.Artist", "Observer");
    text("Exif.Image.ImageDescription", "Description");
}

} // namespace

bool HasMetadata(const ImageInfo* meta)
{
    if (!meta) return false;
    // Uses the same test as FillXmp, so the answer is true exactly when FillXmp would write at
    // least one property.
    for (const MetaField& f : kMetaFields)
        if (!FieldText(*meta, f).empty()) return true;
    return false;
}

void WriteContainerMetadata(Bytes& file, const ImageInfo& meta)
{
    InitExiv2();
    const std::lock_guard<std::mutex> exiv2(g_exiv2UseMutex);
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    if (!image.get()) Fail("ids_graviel_encodefailed");
    // Loads what the file already carries, so that writeMetadata puts it back together with our
    // fields instead of dropping it.
    image->readMetadata();
    FillExif(image->exifData(), meta);
    FillXmp(image->xmpData(), meta);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // Reading starts at the current position, so it is set back to the beginning to fetch the
    // whole file.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    if (buf.size_ <= 0) Fail("ids_graviel_encodefailed");
    // The caller's buffer is replaced only here, once the complete new file has been read back.
    file.assign(buf.pData_, buf.pData_ + buf.size_);
}

bool ReadContainerMetadata(const Bytes& file, ImageInfo& info)
{
    InitExiv2();
    const std::lock_guard<std::mutex> exiv2(g_exiv2UseMutex);
    // Done before the file is opened, so a failed read leaves the fields empty and not holding
    // those of an earlier image.
    ClearMetadataFields(info);
    auto image = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    if (!image.get()) return false;
    image->readMetadata();
    // The order gives XMP its priority: a valid XMP value overwrites the EXIF text, and a field
    // without one keeps it.
    ReadExifFallback(image->exifData(), info);
    ReadXmpFields(image->xmpData(), info);
    // Exiv2 drops an XMP packet it cannot parse without complaint: tell the caller.
    return image->xmpPacket().empty() || !image->xmpData().empty();
}

std::string ExifDateTime(const std::string& t)
{
    int y, mo, d, h, mi, s;
    // The length test also refuses anything after the seconds, such as a zone letter.
    // "2001-02-03T04:05:06" becomes "2001:02:03 04:05:06".
    if (t.size() != 19 || std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return {};
    char buf[24];
    std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
    return buf;
}

std::string MakeXmpPacket(const ImageInfo& meta)
{
    InitExiv2();
    const std::lock_guard<std::mutex> exiv2(g_exiv2UseMutex);
    Exiv2::XmpData xmp;
    FillXmp(xmp, meta);
    // With no field set the result is an empty string, not a packet without properties.
    if (xmp.empty()) return {};
    std::string packet;
    if (Exiv2::XmpParser::encode(packet, xmp) != 0) Fail("ids_graviel_encodefailed");
    return packet;
}

bool ReadXmpPacket(const std::string& packet, ImageInfo& info)
{
    InitExiv2();
    const std::lock_guard<std::mutex> exiv2(g_exiv2UseMutex);
    ClearMetadataFields(info);
    Exiv2::XmpData xmp;
    if (Exiv2::XmpParser::decode(xmp, packet) != 0) return false;
    // The count is not used: a packet that parses but holds none of our properties still returns
    // true, with the fields cleared.
    ReadXmpFields(xmp, info);
    return true;
}

} // namespace graviel
