#pragma once
// The COD subsystem reports through the tools' shared error reporter; these
// two calls keep the form of that call in one place.

#include <string>

namespace cod {

// A non-fatal error: counted, and printed unless quiet.
void reportError(const std::string& where, const std::string& message);

// A warning: counted, and printed only in verbose mode.
void reportWarning(const std::string& where, const std::string& message);

}  // namespace cod
