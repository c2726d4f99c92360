/*
 * Passes the place and text of a message to the shared reporter, the two calls differing only in
 * severity.
 */
#include "cod/CodReport.h"

#include "objfile/UtError.h"

namespace cod {

void reportError(const std::string& where, const std::string& message) {
  Error::report(Error::error, where, message, false);
}

void reportWarning(const std::string& where, const std::string& message) {
  Error::report(Error::warning, where, message, false);
}

}  // namespace cod
