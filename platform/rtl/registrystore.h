// The system's part of TRegistry (rtl/registry.h), for rtl alone: registry_posix.cpp keeps the
// keys in a file of the user's, registry_win32.cpp in the registry of Windows. It names neither
// TRegistry nor the program's HKEY, so that the Windows part may include <windows.h>, which
// has an HKEY of its own.
#pragma once

#include "rtl/sysutils.h"

#include <cstdint>
#include <memory>
#include <optional>

struct TRegValue {
    enum TType { vtDword, vtString, vtOther };
    TType Type = vtOther;
    uint32_t Dword = 0;
    AnsiString Data; // the string of vtString
};

class TRegStore {
public:
    virtual ~TRegStore() = default;
    // Makes `key` below the root `root` ("HKEY_LOCAL_MACHINE") current; with canCreate the key
    // and its missing parents are created. `key` has no backslash at either end; "" is the
    // root itself. False leaves no key current.
    virtual bool Open(const AnsiString& root, const AnsiString& key, bool canCreate) = 0;
    // Keeps what was written, and leaves no key current.
    virtual void Close() = 0;
    // The value `name` of the current key; none when no key is current or it has no such value.
    virtual std::optional<TRegValue> Read(const AnsiString& name) = 0;
    // False when no key is current or the value could not be stored.
    virtual bool Write(const AnsiString& name, const TRegValue& value) = 0;
};

// The store of this system.
std::unique_ptr<TRegStore> NewRegStore();

// SystemRegistryString (rtl/registry.h) with the root by its name ("HKEY_LOCAL_MACHINE").
AnsiString ReadSystemString(const AnsiString& root, const AnsiString& key, const AnsiString& name);
