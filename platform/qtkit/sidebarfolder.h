// The folders that an open dialog offers in its sidebar, as a caller's search finds them. Plain
// C++, so that a caller that includes no Qt header can name them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct TSidebarFolder {
    std::string Path; // as the file system spells it
    std::string Name; // what the sidebar shows (UTF-8); empty: the folder's own name
};

// The search may take its time: it runs on a worker thread, so it must not touch the GUI.
using TFolderSearch = std::function<std::vector<TSidebarFolder>()>;

// A search whose folders are of a kind of the caller's, with the same Path and Name.
template <class TSearch>
TFolderSearch SidebarSearch(TSearch search)
{
    return [search = std::move(search)] {
        std::vector<TSidebarFolder> folders;
        for (const auto& folder : search())
            folders.push_back({folder.Path, folder.Name});
        return folders;
    };
}
