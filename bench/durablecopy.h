// The floor of every write road: a copy of a file made as durably as the kernel allows and as
// cheaply. The bytes go from file to file inside the kernel (copy_file_range), the new file is
// synced, renamed over its target and the folder synced, so that the copy survives a power cut
// whole, which is what the program's backup, history and save each pay for.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace benchfloor {

inline std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

inline void DurableCopy(const std::string& from, const std::string& to)
{
    const std::string temp = to + ".floor-tmp";
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0)
        throw std::runtime_error("cannot open " + from);
    const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        throw std::runtime_error("cannot create " + temp);
    off_t left = st.st_size;
    while (left > 0) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
        if (n <= 0)
            throw std::runtime_error("copy_file_range failed");
        left -= n;
    }
    close(in);
    if (fsync(out) != 0 || close(out) != 0 || rename(temp.c_str(), to.c_str()) != 0)
        throw std::runtime_error("cannot write " + to);
    const int folder = open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || fsync(folder) != 0)
        throw std::runtime_error("cannot sync the folder of " + to);
    close(folder);
}

} // namespace benchfloor
