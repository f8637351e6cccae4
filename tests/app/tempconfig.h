// Each test gets its own settings folder and runtime folder, so the placements it stores and
// the lock it takes are its own.
#pragma once

#include <QRect>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

// Rectangles in test messages as x,y wxh.
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

class TTempConfig {
public:
    TTempConfig()
    {
        char tmpl[] = "/tmp/qfedit-app-test-XXXXXX";
        FDir = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", FDir.c_str(), 1);
        std::filesystem::create_directories(FDir / "run");
        std::filesystem::permissions(FDir / "run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (FDir / "run").c_str(), 1);
    }
    ~TTempConfig() { std::filesystem::remove_all(FDir); }
    TTempConfig(const TTempConfig&) = delete;
    TTempConfig& operator=(const TTempConfig&) = delete;

    const std::filesystem::path& Dir() const { return FDir; }
    std::filesystem::path Store() const { return FDir / "qfedit" / "registry.reg"; }

    // Puts a store with one key holding the given value lines ("\"Top\"=dword:00000010").
    void WriteKey(const std::string& key, const std::string& lines) const
    {
        WriteRaw("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" + key + "]\r\n" + lines);
    }
    void WriteRaw(const std::string& text) const
    {
        std::filesystem::create_directories(Store().parent_path());
        std::ofstream(Store(), std::ios::binary) << text;
    }

private:
    std::filesystem::path FDir;
};
