// Whole-file replacement: a data file is never written over in place. The new contents go to a
// temporary file beside it, are flushed to disk and renamed over the old name, so that a crash or
// a kill at any moment leaves the old file or the new one, never a short one. Where a symbolic
// link stands at the name, the link rules of links_followed decide whether its target or the
// link itself is replaced.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_errors.h"

namespace zando::platform {

// Writes `contents` to a new temporary file in the directory of `path` (same permissions as the
// file it replaces), flushes it to disk, renames it over `path` and flushes the directory.
// 0 or a DOS-style number; on failure the old file is untouched and the temporary file removed.
// Only a regular file (or a link) is replaced: anything else of that name is refused with 5.
// Given `directory_to_sync`, the last step (which only makes the rename itself last through a
// crash: the file is whole either way) is left to the caller, who may do it after letting go of
// a lock, and the directory is named there.
uint16_t replace_file(const std::string& path, std::string_view contents,
                      std::string* directory_to_sync = nullptr);

// Flushes a directory's entries to disk (the last step of replace_file).
void sync_directory(const std::string& dir);

// Removes the temporary files replace_file left beside `path` when its writer was killed
// mid-write. Only safe while holding the lock every writer of `path` holds (see lock_file.h).
void remove_stale_temporaries(const std::string& path);

// Tests only: called by replace_file once the temporary file holds the new contents, before it
// is flushed and takes the old file's place, so that a test can stop a writer in the middle of
// a save. Null (the default) does nothing.
using ReplacePauseHook = void (*)();
void set_replace_pause_hook(ReplacePauseHook hook);

}  // namespace zando::platform
