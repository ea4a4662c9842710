#pragma once
// A seam for tests that stop a process in the middle of a sequence of file
// changes: an observer set here is called before every write, cut, flush,
// creation, deletion and rename made through the file layer (File,
// NativeFile and the path functions), and may end the process there, as a
// kill at that moment would. No observer is set in the programs.
namespace platform::os {

enum class FileStep { Write, Resize, Flush, Create, Delete, Rename };

using FileStepObserver = void (*)(FileStep step);

void SetFileStepObserver(FileStepObserver observer);
// Called by the file layer before the step is made.
void NoteFileStep(FileStep step);

}  // namespace platform::os
