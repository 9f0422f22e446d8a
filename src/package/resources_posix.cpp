// The package's resources, reached through the one routine that hosts look
// up; the Windows build carries the same names as real resources.
#include <cstddef>

#include "platform/design/resource_table_posix.hpp"

// From the files of this folder, embedded by the build.
extern const unsigned char PackageInfoResource[];
extern const std::size_t PackageInfoResourceSize;
extern const unsigned char QuaybridgeBitmapResource[];
extern const std::size_t QuaybridgeBitmapResourceSize;

namespace {

// "Harvik Ostrel", zero-terminated UTF-16, little-endian.
const unsigned char Description[] = {'H', 0, 'a', 0, 'r', 0, 'v', 0, 'i', 0, 'k', 0, ' ', 0,
                                     'O', 0, 's', 0, 't', 0, 'r', 0, 'e', 0, 'l', 0, 0,   0};

const OstrelResource Entries[] = {
    {OstrelRCData, "DESCRIPTION", Description, sizeof Description},
    {OstrelBitmap, "TQUAYBRIDGE", QuaybridgeBitmapResource, QuaybridgeBitmapResourceSize},
    {OstrelRCData, "PACKAGEINFO", PackageInfoResource, PackageInfoResourceSize},
};

const OstrelResources Table{sizeof Entries / sizeof Entries[0], Entries};

}  // namespace

extern "C" const OstrelResources* OstrelResourceTable() { return &Table; }
