// In sanitizer builds: fontconfig keeps its caches until the process ends,
// and the D-Bus library that Qt's desktop integration loads keeps a
// connection buffer, and Qt's PDF view leaves its page renderer's thread and
// its scroller behind; the leak checker is told to expect these.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6Pdf.so\nleak:libQt6PdfWidgets.so\n"
           "leak:QScroller::grabGesture\n";
}
