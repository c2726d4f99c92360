#pragma once
// A program started with standard input, output or error closed (`>&-`)
// would hand that descriptor number to the first file it opens, and the
// text meant for the stream would land in the file. Each closed one is
// taken at program start by /dev/null opened the other way round: a write
// to a closed output, or a read from a closed input, still fails (EBADF),
// as it would have, and is reported as the program reports a stream it
// cannot write (a full disk, /dev/full).

namespace platform {

void hold_closed_standard_streams();

}  // namespace platform
