#pragma once
// Replacing a file whole, so that its readers, and the file after a crash, hold the old or the
// new contents and never a part.
//
// The steps, and what a crash after each leaves behind:
//  1. A temporary file "<name>.XXXXXX" is made in the target's own folder (so the rename stays
//     on one file system). A crash leaves the old target and this leftover.
//  2. The contents are written, the mode set and the file synced. A crash leaves the old
//     target and a leftover, which may be incomplete; remove_leftover_temporaries clears it.
//  3. The temporary file is renamed over the target: readers see the new file at once. Until
//     step 4 a power loss may bring back the old file, never a torn one.
//  4. The folder is synced: the rename survives a power loss. A failure of this last step is
//     not reported, since the file is complete either way.
// On a failure in steps 1 to 3 the temporary file is removed and the target is unchanged.
// Error texts name the target, never the temporary file.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelpa::util {

// Creates the target's folder (and missing parents) first.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view contents,
                                                       std::filesystem::perms mode);

// Removes what interrupted writes of `path` left behind: regular files of the user's own named
// "<name>." and six letters or digits, in the same folder. Nothing else is touched; a path
// that is not absolute is ignored.
void remove_leftover_temporaries(const std::filesystem::path& path);

}  // namespace kelpa::util
