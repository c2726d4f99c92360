/* Linked into every target of a sanitizer build. The programs leave their
   long-lived structures (syntax trees, object models) to process exit by
   design, so leak reports would only turn every successful run into a
   failure; the other checks stay on. */
const char* __asan_default_options(void);
const char* __asan_default_options(void) { return "detect_leaks=0"; }
