// Fontconfig, loaded by Qt's font database, keeps its caches until the
// process ends; the leak checker of sanitizer builds is told to expect that.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
