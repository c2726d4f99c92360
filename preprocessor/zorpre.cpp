#include "preprocessor/zorpre.h"

int main(int argc, char** argv) { return zorpre_main(argc, const_cast<const char**>(argv)); }
