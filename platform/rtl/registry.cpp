#include "rtl/registry.h"

#include "rtl/fileutil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char* const Header = "Windows Registry Editor Version 5.00";

AnsiString Upper(AnsiString s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Keys and value names compare without regard to ASCII case, as in the registry.
bool SameName(const AnsiString& a, const AnsiString& b) { return Upper(a) == Upper(b); }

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
};

TValue* FindValue(TKey& key, const AnsiString& name)
{
    for (TValue& v : key.Values)
        if (SameName(v.Name, name))
            return &v;
    return nullptr;
}

AnsiString RootName(HKEY root)
{
    switch (root) {
    case HKEY_CURRENT_USER: return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE: return "HKEY_LOCAL_MACHINE";
    default: return "";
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
            case TValue::vtString: out << '"' << Escape(v.Data) << '"'; break;
            case TValue::vtOther: out << v.Data; break;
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

} // namespace

struct TRegistry::TStore {
    enum TState { sMissing, sLoaded, sUnreadable };
    TState State = sMissing;
    // Some of the file could not be read and was left out: the file as it stands is copied
    // aside before the next write, so that nothing of it is lost.
    bool Damaged = false;
    std::vector<TKey> Keys;

    void Load(const AnsiString& path)
    {
        Keys.clear();
        Damaged = false;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            State = errno == ENOENT ? sMissing : sUnreadable;
            return;
        }
        AnsiString text;
        char buf[4096];
        for (;;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                State = n < 0 ? sUnreadable : sLoaded;
                break;
            }
            text.append(buf, static_cast<size_t>(n));
        }
        close(fd);
        if (State == sUnreadable)
            return;
        Damaged = !Parse(text);
    }

    // Reads what can be read and tells whether that was everything. A line that cannot be read
    // is left out, and with a key line the values under it, so that one damaged line or a file
    // cut short costs only what it touches; a value named twice in a key is left out both
    // times, as neither can be trusted. Without the header nothing is read.
    bool Parse(const AnsiString& text)
    {
        bool whole = true;
        std::set<AnsiString> twice; // key and name, upper case, of each value named twice
        std::istringstream in(text);
        AnsiString line;
        bool headerSeen = false;
        TKey* current = nullptr;
        AnsiString pending; // a hex value continued over lines ending in '\'
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!pending.empty()) {
                size_t b = line.find_first_not_of(" \t");
                line = pending + (b == AnsiString::npos ? "" : line.substr(b));
                pending.clear();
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
                const AnsiString path = line.size() >= 3 ? line.substr(1, line.size() - 2) : AnsiString();
                if (line.back() != ']' || path.empty() || line[1] == '-' || Find(path)) {
                    whole = false;
                    continue;
                }
                Keys.push_back({path, {}});
                current = &Keys.back();
                continue;
            }
            if (line.back() == '\\') {
                pending = line.substr(0, line.size() - 1);
                continue;
            }
            TValue v;
            if (!current || !ParseValue(line, v)) {
                whole = false;
                continue;
            }
            const AnsiString id = Upper(current->Path + "\n" + v.Name);
            const auto same = std::find_if(current->Values.begin(), current->Values.end(),
                                           [&](const TValue& other) { return SameName(other.Name, v.Name); });
            if (same != current->Values.end() || twice.count(id)) {
                if (same != current->Values.end())
                    current->Values.erase(same);
                twice.insert(id);
                whole = false;
                continue;
            }
            current->Values.push_back(v);
        }
        return whole && headerSeen && pending.empty();
    }

    TKey* Find(const AnsiString& path)
    {
        for (TKey& k : Keys)
            if (SameName(k.Path, path))
                return &k;
        return nullptr;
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
                FStore->Keys.push_back({part, {}});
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
        // What could not be read goes aside whole before the store is written without it; a
        // store whose unread part cannot be kept is not written over.
        if (!FStore->Damaged || CopyFile(path, path + ".bad")) {
            MakeDirectories(Directory(path));
            const AnsiString text = Format(FStore->Keys);
            // Whole to a temporary file and renamed over the store: a crash or a full disk
            // leaves the old store, never a torn one.
            if (WriteWholeFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                               TSymlinkPolicy::Follow, 0600) == TFileWriteResult::Ok) {
                FStore->State = TStore::sLoaded;
                FStore->Damaged = false;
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
    const TValue* v = key ? FindValue(*key, name) : nullptr;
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
    if (TValue* v = FindValue(*key, name))
        return *v;
    key->Values.emplace_back();
    key->Values.back().Name = name;
    return key->Values.back();
}

} // namespace

int32_t TRegistry::ReadInteger(const AnsiString& name)
{
    return static_cast<int32_t>(ValueToRead(FStore->Find(FCurrentKey), name, TValue::vtDword).Dword);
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
