// Ctrl-C, a kill or a closed terminal while a file is being written: the half-written temporary
// file is removed and the program ends with 128 + the signal's number (130, 143, 129), so that
// an interrupted run leaves nothing behind.
#pragma once

namespace venthra {

// Handlers for SIGINT, SIGTERM and SIGHUP. A signal the program was started with ignored (as
// under nohup) stays ignored.
void InstallInterruptCleanup();

// The file an interrupt removes; nullptr: none. Called from the main thread only, before the
// file is created and after it has been renamed or removed.
void RemoveOnInterrupt(const char* path);

// The same for a preview image, set from whichever one thread writes the previews.
void RemovePreviewOnInterrupt(const char* path);

}  // namespace venthra
