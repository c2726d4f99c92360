/*
 * Sets the file-size signal aside first, then returns the preprocessor run's status.
 */
#include "preprocessor/zorpre.h"
#include "platform/temp_cleanup.h"

int main(int argc, char** argv) {
  platform::ignore_file_size_signal();
  return zorpre_main(argc, const_cast<const char**>(argv));
}
