// The floor of a history's listing: the least a program that counts what each version holds
// must do. The history's folder is listed, each entry stat'ed, and the head of every version
// (the first bytes, which hold both tables) read into one buffer; an entry shorter than a head
// (the index, the notes) is passed over, as it is no version.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace benchfloor {

// The number of heads read.
inline size_t ReadTableHeads(const std::string& folder, size_t length)
{
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        throw std::runtime_error("cannot list " + folder);
    std::vector<char> head(length);
    size_t heads = 0;
    while (const dirent* entry = readdir(listing)) {
        struct stat st {};
        if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) < length)
            continue;
        const int fd = openat(dirfd(listing), entry->d_name, O_RDONLY | O_CLOEXEC);
        const bool read =
            fd >= 0 && pread(fd, head.data(), length, 0) == static_cast<ssize_t>(length);
        if (fd >= 0)
            close(fd);
        if (!read) {
            closedir(listing);
            throw std::runtime_error("cannot read " + folder + "/" + entry->d_name);
        }
        ++heads;
    }
    closedir(listing);
    return heads;
}

} // namespace benchfloor
