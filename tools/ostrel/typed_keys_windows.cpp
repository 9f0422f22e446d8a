#include "typed_keys.hpp"

namespace OstrelTool {

// The command has no terminal mode here: standard input stays as it is.
struct TTypedKeys::TSaved {};

TTypedKeys::TTypedKeys() = default;

TTypedKeys::~TTypedKeys() = default;

}  // namespace OstrelTool
