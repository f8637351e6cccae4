// What TRegistry is on every system: its key names, its type checks and its errors. The keys
// and values themselves are the system's store (rtl/registrystore.h).
#include "rtl/registry.h"

#include "rtl/registrystore.h"

namespace {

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

// The value read when it is there and has `type`; else the read fails.
const TRegValue& ValueToRead(const std::optional<TRegValue>& v, const AnsiString& name,
                             TRegValue::TType type)
{
    if (!v)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (v->Type != type)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return *v;
}

[[noreturn]] void FailedToSet(const AnsiString& name)
{
    throw ERegistryException("Failed to set data for '" + name + "'");
}

} // namespace

TRegistry::TRegistry() : FStore(NewRegStore()) {}

TRegistry::~TRegistry() { CloseKey(); }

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
    return FStore->Open(root, relative, canCreate);
}

void TRegistry::CloseKey() { FStore->Close(); }

int32_t TRegistry::ReadInteger(const AnsiString& name)
{
    return static_cast<int32_t>(ValueToRead(FStore->Read(name), name, TRegValue::vtDword).Dword);
}

void TRegistry::WriteInteger(const AnsiString& name, int32_t value)
{
    if (!FStore->Write(name, {TRegValue::vtDword, static_cast<uint32_t>(value), {}}))
        FailedToSet(name);
}

AnsiString TRegistry::ReadString(const AnsiString& name)
{
    return ValueToRead(FStore->Read(name), name, TRegValue::vtString).Data;
}

void TRegistry::WriteString(const AnsiString& name, const AnsiString& value)
{
    // The file store holds one value a line, so a line break would end the value and spoil
    // it; the registry of Windows cuts a string at a NUL. Neither is stored on any system, so
    // that a value written on one reads back alike on the other.
    if (value.find_first_of(AnsiString("\r\n\0", 3)) != AnsiString::npos)
        FailedToSet(name);
    if (!FStore->Write(name, {TRegValue::vtString, 0, value}))
        FailedToSet(name);
}

AnsiString SystemRegistryString(HKEY root, const AnsiString& key, const AnsiString& name)
{
    const AnsiString rootName = RootName(root);
    return rootName.empty() ? AnsiString() : ReadSystemString(rootName, key, name);
}
