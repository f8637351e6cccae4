// The registry of Windows, where the program's window placements have their keys. On Windows
// it is the registry itself (registry_win32.cpp), every key under HKEY_CURRENT_USER whatever
// the RootKey; elsewhere (registry_posix.cpp) one per-user text file in the registry's export
// form:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ZUB\QFW95_E\UNIT1]
//   "Top"=dword:00000118
//
// in $XDG_CONFIG_HOME/qfedit/registry.reg (else ~/.config/qfedit/registry.reg), UTF-8. A
// TRegistry reads the file when it opens a key and writes it back whole when it closes a key
// it changed. Values keep their type, so a string where a DWORD belongs fails ReadInteger as
// the real registry does. The file is written to a temporary file beside it and renamed over
// it, so a crash or a full disk never leaves it half written. Of a damaged file (a line that
// cannot be parsed, a file cut short) the readable keys and values count and the rest reads as
// missing; a file without the header reads as no keys at all. Either way the file as it stood
// is copied to registry.reg.bad before the next write. One that cannot be read (permissions)
// is never written over, so no other window's keys are lost. Only a regular file is read, and
// only its first MiB: a FIFO, a device or a folder at that name reads as no keys, with a line
// on stderr, and the next write puts a store in its place; a larger file is read as cut short
// and moved to registry.reg.bad before the next write.
#pragma once

#include "rtl/sysutils.h"

#include <cstdint>
#include <memory>

using HKEY = uint32_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

class TRegStore;

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey = HKEY_CURRENT_USER;

    // Makes `key` (below RootKey; "SOFTWARE\ZUB\QFW95_E\UNIT1") the current key. Without
    // canCreate the key must exist; with it, the key and its missing parents are created.
    // False leaves no key current.
    bool OpenKey(const AnsiString& key, bool canCreate);
    // Writes the store if this object changed it, and leaves no key current. A store that
    // cannot be written stays as it was; nothing is reported.
    void CloseKey();
    // The DWORD value `name` of the current key; ERegistryException when there is no current
    // key, no such value, or a value of another type.
    int32_t ReadInteger(const AnsiString& name);
    // Stores `value` as a DWORD; ERegistryException when there is no current key.
    void WriteInteger(const AnsiString& name, int32_t value);
    // The string value `name` of the current key, and its store, as the two above; a string
    // with a line break or a NUL cannot be stored.
    AnsiString ReadString(const AnsiString& name);
    void WriteString(const AnsiString& name, const AnsiString& value);

    // The store file of this user (Linux and the other POSIX systems; Windows has none).
    static AnsiString StorePath();

private:
    std::unique_ptr<TRegStore> FStore; // the system's: rtl/registrystore.h
};

// The string value `name` of `key` below `root` in the registry of Windows, read without
// changing anything there (what another program keeps, such as where it is installed); empty
// when there is none. Elsewhere there is no such registry (the settings store is the program's
// own), and it is always empty.
AnsiString SystemRegistryString(HKEY root, const AnsiString& key, const AnsiString& name);
