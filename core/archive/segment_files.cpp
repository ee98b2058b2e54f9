/*
 * Gives a closed segment its archive name without replacing any file. renameNoReplace refuses an
 * existing target, and archiveUnderFreeName tries the archive names from the plain one through
 * "_999" until a rename succeeds.
 */
#include "core/archive/segment_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/archive/stamps.h"

namespace zvt {

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to,
                     std::string& cause) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EINVAL or ENOSYS means this filesystem or kernel does not support the flag, so the link
    // route is tried instead.
    if (errno == EINVAL || errno == ENOSYS) {
        // Filesystems without RENAME_NOREPLACE: link() refuses an existing target too.
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            return true;
        }
    }
    // EEXIST can come from renameat2 or from link; any other code is passed on as its system
    // message.
    cause = errno == EEXIST ? "a file of that name already exists" : std::strerror(errno);
    return false;
}

std::filesystem::path archiveUnderFreeName(const std::filesystem::path& from,
                                           const std::filesystem::path& folder,
                                           const std::string& startStamp,
                                           const std::string& endStamp, std::string& cause) {
    // n = 1 is the plain name and n = 2 gives "_2". Any failure other than an existing target ends
    // the search at once, with cause from that attempt.
    for (int n = 1; n < 1000; ++n) {
        std::filesystem::path to = archiveFile(folder, startStamp, endStamp, n);
        if (renameNoReplace(from, to, cause)) return to;
        if (errno != EEXIST) return {};
    }
    cause = "no free archive name";
    return {};
}

}  // namespace zvt
