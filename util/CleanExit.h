// Temporary files that a signal must not leave behind.
//
// A program that writes photos calls InstallCleanExit() once at start. From
// then on SIGINT, SIGTERM and SIGHUP (unless ignored when the program
// started) first remove every registered temporary file and then end the
// process as the signal would have; SIGXFSZ is ignored, so that a file-size
// limit fails the write with EFBIG instead of killing the process.
//
// The registry is a few fixed slots written with atomics only, so that the
// handler may read it at any moment; it may be used from several threads.
#pragma once

namespace kivUtil {

void InstallCleanExit();

// Registers a temporary file's path; false when no slot is free or the path
// is too long (the file is then not removed on a signal).
bool RegisterTemporaryFile(const char* path);
// Forgets a path registered before (call it once the file is gone or renamed).
void ForgetTemporaryFile(const char* path);

}  // namespace kivUtil
