// Stands in for a compiler program in the shell's tests. It appends the path
// of its own executable (where and under which name it was installed) and
// then every argument it
// received, each ended by a NUL byte, to the file named by ZV_STAND_IN_RECORD,
// and ends with the status given in ZV_STAND_IN_STATUS (0 when unset).

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  std::string self(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  self.resize(n > 0 ? static_cast<size_t>(n) : 0);

  if (const char* record = std::getenv("ZV_STAND_IN_RECORD")) {
    if (std::FILE* out = std::fopen(record, "ab")) {
      std::fwrite(self.c_str(), 1, self.size() + 1, out);
      for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::string(argv[i]).size() + 1, out);
      std::fclose(out);
    }
  }
  const char* status = std::getenv("ZV_STAND_IN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
