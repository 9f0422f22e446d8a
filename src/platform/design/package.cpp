/*
 * Loads a design package, lets it register its component classes, and reads the description, unit
 * lists and bitmaps it carries as resources. The library stays loaded as long as the TPackage
 * lives, and the classes it added are taken off the palette before it is unloaded. Resource is the
 * strict way to the bytes, throwing when they are absent; Description, Info and BitmapFile build
 * on it and reject malformed content with EPackageError.
 */
#include "ostrel/design/package.hpp"

#include <algorithm>
#include <cstdint>

#include "ostrel/design/palette.hpp"
#include "platform/design/module.hpp"

namespace Ostrel {

namespace {

// The highest byte is taken first and shifted up by the later ones: 28 00 00 00 gives 40. The
// caller makes sure that four bytes follow Offset.
std::uint32_t ReadLE32(const std::string& Bytes, std::size_t Offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(Bytes[Offset + static_cast<std::size_t>(i)]);
    return value;
}

void AppendLE(std::string& Bytes, std::uint32_t Value, int Count) {
    for (int i = 0; i < Count; ++i) Bytes += static_cast<char>((Value >> (8 * i)) & 0xff);
}

// The first byte's high bits tell the length, and each later byte carries six bits: U+20AC becomes
// E2 82 AC.
void AppendUtf8(std::string& Out, std::uint32_t CodePoint) {
    if (CodePoint < 0x80) {
        Out += static_cast<char>(CodePoint);
    } else if (CodePoint < 0x800) {
        Out += static_cast<char>(0xc0 | (CodePoint >> 6));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3f));
    } else if (CodePoint < 0x10000) {
        Out += static_cast<char>(0xe0 | (CodePoint >> 12));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3f));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3f));
    } else {
        Out += static_cast<char>(0xf0 | (CodePoint >> 18));
        Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3f));
        Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3f));
        Out += static_cast<char>(0x80 | (CodePoint & 0x3f));
    }
}

// Zero-terminated UTF-16, little-endian as resources keep it, to UTF-8; a
// lone surrogate becomes U+FFFD.
std::optional<std::string> Utf16ToUtf8(const std::string& Bytes) {
    std::vector<std::uint32_t> units;
    // An odd last byte is left out, as it makes no whole unit.
    for (std::size_t i = 0; i + 1 < Bytes.size(); i += 2)
        units.push_back(static_cast<unsigned char>(Bytes[i]) |
                        (static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[i + 1])) << 8));
    // Text ends at the first zero unit and whatever follows is ignored; without one the result is
    // nullopt, not a partial text.
    auto terminator = std::find(units.begin(), units.end(), 0u);
    if (terminator == units.end()) return std::nullopt;
    std::string text;
    for (auto unit = units.begin(); unit != terminator; ++unit) {
        std::uint32_t code = *unit;
        if (code >= 0xd800 && code <= 0xdbff && unit + 1 != terminator && unit[1] >= 0xdc00 &&
            unit[1] <= 0xdfff) {
            // Each half gives ten bits: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200, which is
            // U+1F600.
            code = 0x10000 + ((code - 0xd800) << 10) + (unit[1] - 0xdc00);
            ++unit;
        } else if (code >= 0xd800 && code <= 0xdfff) {
            code = 0xfffd;
        }
        AppendUtf8(text, code);
    }
    return text;
}

}  // namespace

TPackage::TPackage(const std::string& FileName) : FFileName(FileName), FHandle(LoadModule(FileName)) {
    if (!FindModuleRoutine(FHandle, "Register")) {
        // The destructor does not run when a constructor throws, so the library is let go here.
        UnloadModule(FHandle);
        throw EPackageError(FileName + " is not a package: it has no Register routine");
    }
}

TPackage::~TPackage() {
    // Must come before the unload, since the class pointers may lead into the library's memory.
    UnRegisterComponents(FClasses);
    UnloadModule(FHandle);
}

void TPackage::Register() {
    // What the routine adds is found by comparing the list before and after, so classes that were
    // there already are not taken for this package's own.
    std::vector<const TComponentClass*> before = RegisteredClasses();
    auto routine = reinterpret_cast<void (*)()>(FindModuleRoutine(FHandle, "Register"));
    routine();
    for (const TComponentClass* registered : RegisteredClasses()) {
        bool known = std::find(before.begin(), before.end(), registered) != before.end() ||
                     std::find(FClasses.begin(), FClasses.end(), registered) != FClasses.end();
        if (!known) FClasses.push_back(registered);
    }
}

std::optional<std::string> TPackage::FindResource(TResourceType Type, const std::string& Name) const {
    return FindModuleResource(FHandle, Type, Name);
}

std::string TPackage::Resource(TResourceType Type, const std::string& Name) const {
    std::optional<std::string> bytes = FindResource(Type, Name);
    if (!bytes) throw EPackageError(FFileName + " has no resource " + Name);
    return *bytes;
}

std::string TPackage::Description() const {
    std::optional<std::string> text = Utf16ToUtf8(Resource(TResourceType::RCData, "DESCRIPTION"));
    if (!text) throw EPackageError(FFileName + ": DESCRIPTION is not a zero-terminated UTF-16 text");
    return *text;
}

TPackageInfo TPackage::Info() const {
    std::string bytes = Resource(TResourceType::RCData, "PACKAGEINFO");
    TPackageInfo info;
    std::size_t start = 0;
    int number = 0;
    while (start < bytes.size()) {
        // A last line without a line feed ends at the end of the bytes; start then passes the size
        // and the loop stops.
        std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        // Blank lines count too, so that the number in an error matches the text.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::size_t blank = line.find(' ');
        std::string keyword = line.substr(0, blank);
        // Only the first blank separates; further ones belong to the name.
        std::string name = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (keyword == "requires" && !name.empty())
            info.Requires.push_back(name);
        else if (keyword == "contains" && !name.empty())
            info.Contains.push_back(name);
        else
            throw EPackageError(FFileName + ": PACKAGEINFO line " + std::to_string(number) +
                                ": expected 'requires NAME' or 'contains NAME'");
    }
    return info;
}

// A bitmap resource is a BMP file without its 14-byte file header. This works out where the pixels
// begin and puts that header in front.
std::string TPackage::BitmapFile(const std::string& Name) const {
    std::string bitmap = Resource(TResourceType::Bitmap, Name);
    constexpr std::size_t FileHeaderSize = 14;
    constexpr std::size_t InfoHeaderSize = 40;
    if (bitmap.size() < InfoHeaderSize || ReadLE32(bitmap, 0) < InfoHeaderSize)
        throw EPackageError(FFileName + ": bitmap " + Name + " is damaged");
    std::uint32_t headerSize = ReadLE32(bitmap, 0);
    std::uint32_t bitCount =
        static_cast<unsigned char>(bitmap[14]) | (static_cast<unsigned char>(bitmap[15]) << 8);
    std::uint64_t colours = ReadLE32(bitmap, 32);
    // A zero count at up to 8 bits a pixel means the full colour table. With 8 bits and a 40-byte
    // header that is 256 entries of 4 bytes, so the pixels begin at 14 + 40 + 1024 = 1078.
    if (colours == 0 && bitCount <= 8) colours = std::uint64_t{1} << bitCount;
    std::uint64_t bitsOffset = FileHeaderSize + headerSize + 4 * colours;
    // The offset counts the file header, which the resource lacks, so it is taken off before the
    // comparison.
    if (bitsOffset - FileHeaderSize > bitmap.size())
        throw EPackageError(FFileName + ": bitmap " + Name + " is damaged");
    std::string file = "BM";
    AppendLE(file, static_cast<std::uint32_t>(FileHeaderSize + bitmap.size()), 4);
    AppendLE(file, 0, 4);
    AppendLE(file, static_cast<std::uint32_t>(bitsOffset), 4);
    return file + bitmap;
}

}  // namespace Ostrel
