// The settings store in the registry of Windows: see rtl/registry.h.
//
// Every key goes under HKEY_CURRENT_USER, the RootKey named or not. The keys of the window
// placements were once written under HKEY_LOCAL_MACHINE, which since Windows Vista only an
// administrator may write: an ordinary user's writes there are refused or turned aside into a
// per-user copy that other programs do not see. A window's placement is the user's own, so this
// program keeps it with the user's own settings, where every user may write and no one else's
// placements are touched.
#include "rtl/registrystore.h"

#include "utf16/utf16.h"

#include <cstring>
#include <string>

namespace {

// The value `name` of an open key: asked for its size first; a value that grew in between is
// asked again.
std::optional<TRegValue> QueryValue(HKEY key, const AnsiString& name)
{
    const std::wstring wideName = Wide(name);
    DWORD type = 0;
    std::wstring buffer; // a DWORD's four bytes too
    LSTATUS status;
    do {
        DWORD size = 0;
        status = RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            return std::nullopt;
        buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
        size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        status = RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(buffer.data()), &size);
        buffer.resize(size / sizeof(wchar_t));
    } while (status == ERROR_MORE_DATA);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    TRegValue v;
    if (type == REG_DWORD && buffer.size() * sizeof(wchar_t) >= sizeof(DWORD)) {
        v.Type = TRegValue::vtDword;
        std::memcpy(&v.Dword, buffer.data(), sizeof(DWORD));
    } else if (type == REG_SZ) {
        // Stored with its terminating NUL, or without one by another program.
        while (!buffer.empty() && buffer.back() == L'\0')
            buffer.pop_back();
        v.Type = TRegValue::vtString;
        v.Data = Narrow(buffer);
    }
    return v;
}

// Each value is read and written at once through the open key: the registry itself keeps
// them, and two programs see each other's writes at their next read.
class TSystemStore final : public TRegStore {
public:
    ~TSystemStore() override { Close(); }

    bool Open(const AnsiString&, const AnsiString& key, bool canCreate) override
    {
        Close();
        const std::wstring path = Wide(key);
        const REGSAM access = KEY_QUERY_VALUE | KEY_SET_VALUE;
        const LSTATUS status =
            canCreate ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                                        REG_OPTION_NON_VOLATILE, access, nullptr, &FKey, nullptr)
                      : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &FKey);
        if (status != ERROR_SUCCESS)
            FKey = nullptr;
        return FKey != nullptr;
    }

    void Close() override
    {
        if (FKey)
            RegCloseKey(FKey);
        FKey = nullptr;
    }

    std::optional<TRegValue> Read(const AnsiString& name) override
    {
        return FKey ? QueryValue(FKey, name) : std::nullopt;
    }

    bool Write(const AnsiString& name, const TRegValue& value) override
    {
        if (!FKey)
            return false;
        const std::wstring wideName = Wide(name);
        if (value.Type == TRegValue::vtDword) {
            const DWORD dword = value.Dword;
            return RegSetValueExW(FKey, wideName.c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&dword),
                                  sizeof dword) == ERROR_SUCCESS;
        }
        const std::wstring data = Wide(value.Data);
        return RegSetValueExW(
                   FKey, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    HKEY FKey = nullptr;
};

} // namespace

std::unique_ptr<TRegStore> NewRegStore() { return std::make_unique<TSystemStore>(); }

// Another program's key, opened to be read alone; the 64-bit view, where the 32-bit programs'
// keys are WOW6432Node, as their installers name it.
AnsiString ReadSystemString(const AnsiString& root, const AnsiString& key, const AnsiString& name)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root == "HKEY_LOCAL_MACHINE" ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                      Wide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &opened) != ERROR_SUCCESS)
        return AnsiString();
    const std::optional<TRegValue> value = QueryValue(opened, name);
    RegCloseKey(opened);
    return value && value->Type == TRegValue::vtString ? value->Data : AnsiString();
}
