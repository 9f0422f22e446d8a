// How a package carries its resources on POSIX systems: a table that the
// package exports through one routine, OstrelResourceTable, which a host
// finds with dlsym. Its layout is plain C, shared by the package and the
// host.
#pragma once

#include <cstddef>

extern "C" {

// Numbered as resource scripts number them.
enum OstrelResourceType { OstrelRCData = 10, OstrelBitmap = 2 };

struct OstrelResource {
    int Type;          // an OstrelResourceType
    const char* Name;  // upper case, as resource names are
    const unsigned char* Data;
    std::size_t Size;
};

struct OstrelResources {
    std::size_t Count;
    const OstrelResource* Entries;
};

using OstrelResourceTableRoutine = const OstrelResources* (*)();
}

inline constexpr const char* OstrelResourceTableName = "OstrelResourceTable";
