#include "rtl/registry.h"

#include "rtl/filecopy.h"
#include "rtl/filewrite.h"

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

struct TValue {
    enum TType { vtDword, vtString, vtOther };
    AnsiString Name;
    TType Type = vtOther;
    uint32_t Dword = 0;
    AnsiString Data; // the string of vtString; for vtOther the text after '=' as it stood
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

AnsiString RootName(HKEY root)
{
    switch (root) {
    case HKEY_CURRENT_USER:
        return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
        return "HKEY_LOCAL_MACHINE";
    default:
        return "";
    }
}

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

} // namespace

struct TRegistry::TStore {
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
        // Non-blocking, so that a FIFO at the store's name cannot hold the start.
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            State = errno == ENOENT ? sMissing : sUnreadable;
            return;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

TRegistry::TRegistry() : FStore(std::make_unique<TStore>()) {}

TRegistry::~TRegistry() { CloseKey(); }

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

bool TRegistry::OpenKey(const AnsiString& key, bool canCreate)
{
    CloseKey();
    const AnsiString root = RootName(RootKey);
    if (root.empty())
        return false;
    AnsiString relative = key;
    while (!relative.empty() && relative.front() == '\\')
        relative.erase(0, 1);
    while (!relative.empty() && relative.back() == '\\')
        relative.pop_back();
    const AnsiString path = relative.empty() ? root : root + "\\" + relative;
    FStore->Load(StorePath());
    if (!FStore->Find(path)) {
        if (!canCreate)
            return false;
        // The key and each missing parent, as the registry creates them.
        for (size_t i = root.size(); i != AnsiString::npos; i = path.find('\\', i + 1)) {
            const AnsiString part = path.substr(0, path.find('\\', i + 1));
            if (!FStore->Find(part))
                FStore->Add(part);
        }
        FModified = true;
    }
    FCurrentKey = path;
    return true;
}

void TRegistry::CloseKey()
{
    if (FModified && FStore->State != TStore::sUnreadable) {
        const AnsiString path = StorePath();
        if (FStore->SetAside(path)) {
            MakeDirectories(Directory(path));
            const AnsiString text = Format(FStore->Keys);
            // Whole to a temporary file and renamed over the store: a crash or a full disk
            // leaves the old store, never a torn one.
            if (WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               TSymlinkPolicy::Follow, 0600) == TFileWrite::Ok) {
                FStore->State = TStore::sLoaded;
                FStore->Damaged = FStore->Oversized = FStore->NotAFile = false;
            }
        }
    }
    FModified = false;
    FCurrentKey.clear();
}

namespace {

// The value `name` of `key` when it has `type`; else the read fails. No key is current when
// the current key's path is empty, which no key of the store has: `key` is nullptr.
const TValue& ValueToRead(TKey* key, const AnsiString& name, TValue::TType type)
{
    const TValue* v = key ? key->Find(name) : nullptr;
    if (!v)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (v->Type != type)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return *v;
}

// The value `name` of `key`, added when missing, to be given its type and data.
TValue& ValueToWrite(TKey* key, const AnsiString& name)
{
    if (!key)
        throw ERegistryException("Failed to set data for '" + name + "'");
    if (TValue* v = key->Find(name))
        return *v;
    TValue added;
    added.Name = name;
    return key->Add(std::move(added));
}

} // namespace

int32_t TRegistry::ReadInteger(const AnsiString& name)
{
    return static_cast<int32_t>(
        ValueToRead(FStore->Find(FCurrentKey), name, TValue::vtDword).Dword);
}

void TRegistry::WriteInteger(const AnsiString& name, int32_t value)
{
    TValue& v = ValueToWrite(FStore->Find(FCurrentKey), name);
    FModified = true;
    v.Type = TValue::vtDword;
    v.Dword = static_cast<uint32_t>(value);
    v.Data.clear();
}

AnsiString TRegistry::ReadString(const AnsiString& name)
{
    return ValueToRead(FStore->Find(FCurrentKey), name, TValue::vtString).Data;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value)
{
    // The store holds one value a line; a line break would end the value and spoil the store.
    if (value.find_first_of(AnsiString("\r\n\0", 3)) != AnsiString::npos)
        throw ERegistryException("Failed to set data for '" + name + "'");
    TValue& v = ValueToWrite(FStore->Find(FCurrentKey), name);
    FModified = true;
    v.Type = TValue::vtString;
    v.Dword = 0;
    v.Data = value;
}
