#include "component/quaybridge_class.hpp"
#include "ostrel/ostrel.hpp"

namespace Ostrel {

void Register() { RegisterComponents("Harvik", {&QuaybridgeClass}); }

}  // namespace Ostrel
