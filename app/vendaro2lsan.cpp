// In sanitizer builds: fontconfig keeps its caches until the process ends,
// and the D-Bus library that Qt's desktop integration loads keeps a
// connection buffer; the leak checker is told to expect both.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
