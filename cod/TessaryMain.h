#pragma once
// The COD converter's run: command line, reading the executable, the
// transform with its listing, and the COD file. Ends the process.

namespace cod {

[[noreturn]] void tessaryMain(int argc, char** argv);

}  // namespace cod
