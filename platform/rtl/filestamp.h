// What a file was when it was read or written: the stamp the save road's guard compares with the
// file on disk, and the digest of the bytes.
#pragma once

#include "rtl/filehandle.h"
#include "rtl/sysutils.h"

#include <cstddef>
#include <cstdint>

// Which file it is, whatever its names: two equal identities are one file. Opaque to everyone
// but the system's part of rtl (a device and an inode here).
struct TFileIdentity {
    uint64_t Volume = 0;
    uint64_t Object = 0;

    bool operator==(const TFileIdentity& o) const
    {
        return Volume == o.Volume && Object == o.Object;
    }
    bool operator!=(const TFileIdentity& o) const { return !(*this == o); }
};

// A file as it was read or written: what the system says of it, and a digest of its bytes. Two
// equal stats mean the file was not written in between (a write changes the times, a replace the
// identity); two equal digests mean the same bytes.
struct TFileStamp {
    bool Exists = false;
    TFileIdentity Id;
    int64_t Size = 0;
    int64_t MtimeNs = 0;
    int64_t CtimeNs = 0;
    uint64_t Digest = 0;
};

// Identity, size and both times; the digest is not compared.
bool SameStat(const TFileStamp& a, const TFileStamp& b);
uint64_t DigestOf(const uint8_t* data, size_t size);
// DigestOf taken piece by piece, for a file read in chunks: Add every whole 32-byte stripe (a
// piece's bytes past its last whole stripe are left out, so every piece but the last should be
// a multiple of 32), then Finish with the rest.
class TDigest {
public:
    TDigest();
    void Add(const uint8_t* data, size_t size);
    uint64_t Finish(const uint8_t* tail, size_t size);

private:
    uint64_t FLanes[4];
    uint64_t FTotal = 0;
};
// The stamp of the open file (what the system says of it) with the given digest; one that does
// not exist when the file cannot be asked.
TFileStamp StampOf(const TFd& file, uint64_t digest);
// The identity of the file the name itself stands for (a symlink is not followed); none when
// nothing is there.
TFileIdentity IdentityOfName(const AnsiString& path);
