/*
 * Hands the component's class record to RegisterComponents under the name "Harvik".
 */
#include "component/quaybridge_class.hpp"
#include "ostrel/design.hpp"

namespace Ostrel {

void Register() { RegisterComponents("Harvik", {&QuaybridgeClass}); }

}  // namespace Ostrel
