// A folder of the run's own in the temporary folder, removed with all it holds when the run
// ends, however it ends: a benchmark that gives up early leaves nothing behind.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchscratch {

class TScratchFolder {
public:
    // name-XXXXXX in the temporary folder; Path is empty when none could be made.
    explicit TScratchFolder(const std::string& name)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()))
            Path = pattern;
    }
    ~TScratchFolder()
    {
        if (!Path.empty())
            std::filesystem::remove_all(Path);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    std::string Path;
};

} // namespace benchscratch
