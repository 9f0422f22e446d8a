// Out-of-line destructors, so that the classes exist in the package with
// their type information.
#include "package/vcl35_exceptions.hpp"

namespace Ostrel {

EProcessRunning::~EProcessRunning() = default;
EEndOfStream::~EEndOfStream() = default;
ETerminate::~ETerminate() = default;

}  // namespace Ostrel
