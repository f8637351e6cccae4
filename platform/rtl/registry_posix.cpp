// The settings store in a file: see rtl/registry.h.
#include "rtl/registry.h"

#include "rtl/filecopy.h"
#include "rtl/filewrite.h"
#include "rtl/registrystore.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

const char* const Header = "Windows Registry Editor Version 5.00";

// Keys and value names compare without regard to ASCII case, as in the registry: they are
// indexed by their upper-case form.
AnsiString Upper(AnsiString s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A value with its name; the Data of a vtOther is the text after '=' as it stood.
struct TValue : TRegValue {
    AnsiString Name;
};

struct TKey {
    AnsiString Path;
    std::vector<TValue> Values;
    std::unordered_map<AnsiString, size_t> ByName; // upper-case name -> index in Values

    TValue* Find(const AnsiString& name)
    {
        const auto it = ByName.find(Upper(name));
        return it == ByName.end() ? nullptr : &Values[it->second];
    }
    TValue& Add(TValue v)
    {
        ByName.emplace(Upper(v.Name), Values.size());
        Values.push_back(std::move(v));
        return Values.back();
    }
};

AnsiString Escape(const AnsiString& s)
{
    AnsiString out;
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out;
}

// Reads a quoted string starting at `pos` (on the opening quote); false when it is not closed.
bool ReadQuoted(const AnsiString& line, size_t& pos, AnsiString& out)
{
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        if (c == '\\') {
            if (pos >= line.size())
                return false;
            out += line[pos++];
        } else {
            out += c;
        }
    }
    return false;
}

bool ParseValue(const AnsiString& line, TValue& v)
{
    size_t pos = 0;
    if (line[0] == '@') {
        v.Name = "";
        pos = 1;
    } else if (!ReadQuoted(line, pos, v.Name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    const AnsiString data = line.substr(pos);
    if (data.rfind("dword:", 0) == 0) {
        const AnsiString hex = data.substr(6);
        if (hex.size() != 8)
            return false;
        for (char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        v.Type = TValue::vtDword;
        v.Dword = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        return true;
    }
    if (!data.empty() && data[0] == '"') {
        size_t p = 0;
        if (!ReadQuoted(data, p, v.Data) || p != data.size())
            return false;
        v.Type = TValue::vtString;
        return true;
    }
    if (data.rfind("hex", 0) == 0) {
        v.Type = TValue::vtOther;
        v.Data = data;
        return true;
    }
    return false;
}

AnsiString Format(const std::vector<TKey>& keys)
{
    std::ostringstream out;
    out << Header << "\r\n";
    for (const TKey& k : keys) {
        out << "\r\n[" << k.Path << "]\r\n";
        for (const TValue& v : k.Values) {
            out << (v.Name.empty() ? AnsiString("@") : "\"" + Escape(v.Name) + "\"") << '=';
            switch (v.Type) {
            case TValue::vtDword: {
                char hex[9];
                std::snprintf(hex, sizeof hex, "%08x", v.Dword);
                out << "dword:" << hex;
                break;
            }
            case TValue::vtString:
                out << '"' << Escape(v.Data) << '"';
                break;
            case TValue::vtOther:
                out << v.Data;
                break;
            }
            out << "\r\n";
        }
    }
    return out.str();
}

AnsiString Directory(const AnsiString& path) { return path.substr(0, path.find_last_of('/')); }

void MakeDirectories(const AnsiString& dir)
{
    for (size_t i = 1; i <= dir.size(); ++i)
        if (i == dir.size() || dir[i] == '/')
            mkdir(dir.substr(0, i).c_str(), 0700);
}

// The store is read at every open of a key: a fault of the file is told once per run, not at
// every window's read and write.
void ReportOnce(const AnsiString& path, const AnsiString& line)
{
    static std::unordered_set<AnsiString> reported;
    if (reported.insert(path + "\n" + line).second)
        std::fprintf(stderr, "%s\n", line.c_str());
}

struct TStoreFile {
    // A store this program wrote holds a few hundred bytes; more than this is not a store of
    // ours, and reading it whole would let any file at that name take the start's time and memory.
    static constexpr size_t MaxRead = 1 << 20;

    enum TState { sMissing, sLoaded, sUnreadable };
    TState State = sMissing;
    // Some of the file could not be read and was left out: the file as it stands is kept aside
    // before the next write, so that nothing of it is lost.
    bool Damaged = false;
    // Larger than MaxRead: set aside by renaming, since a copy would read it whole.
    bool Oversized = false;
    // Not a regular file (a FIFO, a device, a folder, or a link to one): nothing was read from
    // it, and the next write puts a store in its place.
    bool NotAFile = false;
    std::vector<TKey> Keys;
    std::unordered_map<AnsiString, size_t> ByPath; // upper-case path -> index in Keys

    void Load(const AnsiString& path)
    {
        Keys.clear();
        ByPath.clear();
        Damaged = Oversized = NotAFile = false;
        // What stands at the name is looked at before anything opens it: an open of a FIFO wakes
        // a writer waiting on it, and an open of a device may act (a tape rewinds, a line
        // hangs up). The open is non-blocking for what may be swapped in between, which its
        // fstat then refuses.
        struct stat st;
        const bool there = stat(path.c_str(), &st) == 0;
        const bool file = there && S_ISREG(st.st_mode);
        const int fd = file ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1;
        if (!there || (file && fd < 0)) {
            State = errno == ENOENT ? sMissing : sUnreadable;
            return;
        }
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                close(fd);
            State = sLoaded;
            NotAFile = true;
            ReportOnce(path, "qfedit: " + path +
                                 " は通常のファイルではないため、設定を読まずに始めます"
                                 "（次に保存するときに置き換えます）");
            return;
        }
        AnsiString text;
        char buf[65536];
        State = sLoaded;
        while (text.size() <= MaxRead) {
            const ssize_t n = read(fd, buf, std::min(sizeof buf, MaxRead + 1 - text.size()));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                State = sUnreadable;
            if (n <= 0)
                break;
            text.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        if (State == sUnreadable)
            return;
        if (text.size() > MaxRead) {
            Oversized = true;
            ReportOnce(path, "qfedit: " + path +
                                 " が 1 MiB を超えているため、先頭の 1 MiB だけを読みます"
                                 "（次に保存するときに " +
                                 path + ".bad へ移します）");
            text.resize(MaxRead);
        }
        Damaged = !Parse(text) || Oversized;
    }

    // Reads what can be read and tells whether that was everything. A line that cannot be read
    // is left out, and with a key line the values under it, so that one damaged line or a file
    // cut short costs only what it touches; a value named twice in a key is left out both
    // times, as neither can be trusted. Without the header nothing is read. Every look-up goes
    // through a hash index, so the time grows with the file, not with the square of its keys.
    bool Parse(const AnsiString& text)
    {
        bool whole = true;
        std::unordered_set<AnsiString> twice; // key and name, upper case, of each value named twice
        std::istringstream in(text);
        AnsiString line;
        bool headerSeen = false;
        TKey* current = nullptr;
        AnsiString pending; // a hex value continued over lines ending in '\'
        bool continued = false;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (continued) {
                const size_t b = line.find_first_not_of(" \t");
                if (b != AnsiString::npos)
                    pending.append(line, b, AnsiString::npos);
                line.swap(pending);
                pending.clear();
                continued = false;
            }
            if (!headerSeen) {
                if (line.rfind("\xEF\xBB\xBF", 0) == 0)
                    line = line.substr(3);
                if (line != Header && line != "REGEDIT4")
                    return false;
                headerSeen = true;
                continue;
            }
            if (line.empty() || line[0] == ';')
                continue;
            if (line[0] == '[') {
                current = nullptr;
                const AnsiString path =
                    line.size() >= 3 ? line.substr(1, line.size() - 2) : AnsiString();
                if (line.back() != ']' || path.empty() || line[1] == '-' || Find(path)) {
                    whole = false;
                    continue;
                }
                current = &Add(path);
                continue;
            }
            if (line.back() == '\\') {
                line.pop_back();
                pending.swap(line);
                continued = true;
                continue;
            }
            TValue v;
            if (!current || !ParseValue(line, v)) {
                whole = false;
                continue;
            }
            if (current->Find(v.Name)) {
                twice.insert(Upper(current->Path + "\n" + v.Name));
                whole = false;
                continue;
            }
            current->Add(std::move(v));
        }
        if (!twice.empty())
            DropValuesNamedTwice(twice);
        return whole && headerSeen && !continued;
    }

    void DropValuesNamedTwice(const std::unordered_set<AnsiString>& twice)
    {
        for (TKey& k : Keys) {
            TKey kept{k.Path, {}, {}};
            for (TValue& v : k.Values)
                if (!twice.count(Upper(k.Path + "\n" + v.Name)))
                    kept.Add(std::move(v));
            k = std::move(kept);
        }
    }

    TKey* Find(const AnsiString& path)
    {
        const auto it = ByPath.find(Upper(path));
        return it == ByPath.end() ? nullptr : &Keys[it->second];
    }

    TKey& Add(const AnsiString& path)
    {
        ByPath.emplace(Upper(path), Keys.size());
        Keys.push_back({path, {}, {}});
        return Keys.back();
    }

    // Makes room for the new store where the old one cannot be kept as it is. False when the
    // store must not be written: what could not be read has not been kept.
    bool SetAside(const AnsiString& path)
    {
        if (NotAFile) {
            // A link to a device or FIFO goes, not the device; a folder stays (the write then
            // fails).
            struct stat st;
            if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
                unlink(path.c_str());
            return true;
        }
        if (Oversized)
            return rename(path.c_str(), (path + ".bad").c_str()) == 0;
        return !Damaged || !CopyFile(path, path + ".bad").Failed();
    }
};

// The store file read at each open of a key, so that the windows of two running programs do
// not write back each other's old placements, and written whole when a key that changed closes.
class TFileStore final : public TRegStore {
public:
    bool Open(const AnsiString& root, const AnsiString& key, bool canCreate) override
    {
        const AnsiString path = key.empty() ? root : root + "\\" + key;
        FFile.Load(TRegistry::StorePath());
        if (!FFile.Find(path)) {
            if (!canCreate)
                return false;
            // The key and each missing parent, as the registry creates them.
            for (size_t i = root.size(); i != AnsiString::npos; i = path.find('\\', i + 1)) {
                const AnsiString part = path.substr(0, path.find('\\', i + 1));
                if (!FFile.Find(part))
                    FFile.Add(part);
            }
            FModified = true;
        }
        FCurrentKey = path;
        return true;
    }

    void Close() override
    {
        if (FModified && FFile.State != TStoreFile::sUnreadable) {
            const AnsiString path = TRegistry::StorePath();
            if (FFile.SetAside(path)) {
                MakeDirectories(Directory(path));
                const AnsiString text = Format(FFile.Keys);
                // Whole to a temporary file and renamed over the store: a crash or a full disk
                // leaves the old store, never a torn one.
                if (WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                   TSymlinkPolicy::Follow, 0600) == TFileWrite::Ok) {
                    FFile.State = TStoreFile::sLoaded;
                    FFile.Damaged = FFile.Oversized = FFile.NotAFile = false;
                }
            }
        }
        FModified = false;
        FCurrentKey.clear();
    }

    // No key is current when the current key's path is empty, which no key of the store has.
    std::optional<TRegValue> Read(const AnsiString& name) override
    {
        TKey* key = FFile.Find(FCurrentKey);
        const TValue* v = key ? key->Find(name) : nullptr;
        if (!v)
            return std::nullopt;
        return static_cast<const TRegValue&>(*v);
    }

    bool Write(const AnsiString& name, const TRegValue& value) override
    {
        TKey* key = FFile.Find(FCurrentKey);
        if (!key)
            return false;
        TValue* v = key->Find(name);
        if (!v) {
            TValue added;
            added.Name = name;
            v = &key->Add(std::move(added));
        }
        static_cast<TRegValue&>(*v) = value;
        FModified = true;
        return true;
    }

private:
    TStoreFile FFile;
    AnsiString FCurrentKey; // full path with the root's name; empty when none is current
    bool FModified = false;
};

} // namespace

std::unique_ptr<TRegStore> NewRegStore() { return std::make_unique<TFileStore>(); }

AnsiString TRegistry::StorePath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    AnsiString base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = AnsiString(home ? home : "") + "/.config";
    }
    return base + "/qfedit/registry.reg";
}

AnsiString ReadSystemString(const AnsiString&, const AnsiString&, const AnsiString&)
{
    return AnsiString();
}
