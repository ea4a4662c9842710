// The sound effect loads its sample on a loader thread of the multimedia
// library, which gives it back with a deferred delete that never runs once
// that thread has stopped; the allocations stay with the library until the
// process ends. The leak checker of sanitizer builds is told to expect them
// here (and fontconfig's caches, as in the other window tests), where only
// our thin device over the library is tested.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libQt6Multimedia.so\n"
           "leak:QSample\n"
           "leak:QIODevice::QIODevice\n"
           "leak:QObject::deleteLater\n"
           "leak:QArrayData::allocate\n"
           "leak:QArrayData::reallocateUnaligned\n"
           "leak:libQt6Core.so\n";
}
