#pragma once
// The expression evaluator: operand texts to signed 32-bit values.

#include <cstdint>
#include <string>

namespace harnex {

int32_t EvalExpression(const std::string& text, bool relocationAllowed);

}  // namespace harnex
