#pragma once
// Links of the data pool program with other programs of the desktop: Word
// templates, and the exchange of main-window handles with the planning
// program Lumetra3 through the current user's registry:
//   "Software\Tamberon" [Vendaro 2.0] EXEPath  the program folder, expanded,
//                                              with a trailing delimiter
//                                     Handle   this program's main-window
//                                              handle; 0 after close
//                       [Lumetra 3.0] Handle   Lumetra3's handle; missing = 0
// A handle is the number of a published window (platform/win/publishedwindow.h).
// A handle whose program has ended (its socket refuses; also after a crash,
// when nobody wrote 0) reads as 0, and the next start replaces a stale own
// handle (ClearStaleProgramHandle).
#include <cstdint>
#include <string>

namespace app {

inline constexpr const char* MakerKey = "Software\\Tamberon";
inline constexpr const char* ProgramSection = "Vendaro 2.0";
inline constexpr const char* LumetraSection = "Lumetra 3.0";

// The last handle ReadLumetraHandle read (0: the planning program does not run).
extern int32_t LumetraHandle;

// Opens the template (a system path) as a filled private copy in the word
// processor (wordtemplate.h): the text goes into the form field with that
// number (0: none). A missing file gives the box "Datei: <file> nicht
// gefunden!"; any other failure "Microsoft Word konnte nicht gestartet
// werden!" with the reason after an empty line. Nothing is retried.
void OpenWordTemplate(const std::string& file, const std::string& text, int field);

// Writes EXEPath and Handle. Registry failures are not reported.
void WriteProgramHandle(int32_t handle);
// Sets LumetraHandle from the registry (a value that is no number, or the
// handle of a program that has gone, gives 0) and returns it.
int32_t ReadLumetraHandle();
// Writes Handle 0 when the registry holds a handle of this program that
// nobody serves any more (left by a run that did not end normally).
void ClearStaleProgramHandle();
// True when a program serves the handle.
bool HandleIsServed(int32_t handle);

}  // namespace app
