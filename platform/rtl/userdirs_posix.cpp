/*
 * Finds the user's data folder from the environment, then the password database, passing over
 * paths that are not absolute.
 */
#include "rtl/userdirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

AnsiString UserDataFolder()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return data;
    const char* home = std::getenv("HOME");
    AnsiString base = home && home[0] == '/' ? home : "";
    // An unset or relative HOME falls back to the effective user's entry: /home/u there gives
    // /home/u/.local/share.
    if (base.empty())
        if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            base = pw->pw_dir;
    return base.empty() ? AnsiString() : base + "/.local/share";
}

const char* UserDataFolderName() { return "$XDG_DATA_HOME"; }

std::vector<AnsiString> ProgramFolders() { return {}; }
