// Fontconfig, loaded by Qt's font database, keeps its caches until the
// process ends, and Qt's PDF view leaves its page renderer's thread and its
// scroller behind; the leak checker of sanitizer builds is told to expect that.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libQt6Pdf.so\nleak:libQt6PdfWidgets.so\nleak:QScroller::grabGesture\n";
}
