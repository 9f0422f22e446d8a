#include "ostrel/ostrel.hpp"

namespace Ostrel {

namespace {

TComponent* CreateQuaybridge(TComponent* AOwner) { return new TQuaybridge(AOwner); }

const TComponentClass QuaybridgeClass{"TQuaybridge", CreateQuaybridge};

}  // namespace

void Register() { RegisterComponents("Harvik", {&QuaybridgeClass}); }

}  // namespace Ostrel
