#pragma once

#include <memory>
#include <string>

#include "listing/own_file_names.h"
#include "platform/file_system.h"

namespace vortling {

// Takes the folder's lock, then opens the log for appending, created empty
// when absent: a run that finds the lock held ends with a failure that says
// another process holds the folder, having read and changed nothing. An existing log
// must hold nothing but log lines; what a crash or a full disk leaves after
// the last whole line (NUL bytes, a line cut short) is removed. Anything else at the name ends the
// run with a failure that says what is wrong, and the file is left as it was. The file system
// refuses a symbolic link, a hard link, another user's file and anything but a regular file.
std::unique_ptr<OutputFile> openLog(FileSystem& files);

// Creates the listing file as a new file. An earlier one is removed first,
// but only when it is the running user's and holds a listing of this
// program, whole or cut short (and then perhaps followed by NUL bytes, as a
// crash leaves it); anything else at the name (another user's file, a
// link, a user's file on a file system that ignores case) ends the run with
// a failure and is left as it was.
std::unique_ptr<NewFile> createListingFile(FileSystem& files);

}  // namespace vortling
