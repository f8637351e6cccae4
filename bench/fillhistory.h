// A save's history as a player's is after many writes, for the benchmarks that list it or add to
// it: more writes than the history keeps, each of a new value of one country's money and each
// keeping the save as it stood before it. The history then holds its first version and the 20
// newest (fewer where the cap bites, on saves far larger than the game's), and the save now
// differs from every one of them.
#pragma once

#include "savefile/history.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace benchhistory {

// The country whose money every write changes.
constexpr int32_t Country = 7;

// Calls keepAndWrite(money) for each write in turn, with a value no earlier write had: it keeps
// the save at path as a version, as a write of the programs does, and writes money as the
// country's. Fills versions with those the history holds afterwards, newest first. False when a
// write failed or the history could not be listed.
inline bool FillHistory(const std::string& save,
                        const std::function<bool(int32_t money)>& keepAndWrite,
                        std::vector<THistoryVersion>& versions)
{
    // Past the 20 newest, so that the oldest but the first have been dropped as well.
    const int32_t writes = static_cast<int32_t>(HistoryNewest) + 5;
    for (int32_t n = 1; n <= writes; ++n)
        if (!keepAndWrite(1000 + n))
            return false;
    return ListVersions(save, versions).Ok;
}

} // namespace benchhistory
