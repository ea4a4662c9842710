/*
 * Passes each noted file step to one process-wide observer, if set.
 */
#include "platform/os/filesteps.h"

#include <atomic>

namespace platform::os {

namespace {
std::atomic<FileStepObserver> observer{nullptr};
}

void SetFileStepObserver(FileStepObserver o) { observer.store(o, std::memory_order_relaxed); }

void NoteFileStep(FileStep step) {
    // One load, so a concurrent reset cannot slip between test and call.
    if (FileStepObserver o = observer.load(std::memory_order_relaxed)) o(step);
}

}  // namespace platform::os
