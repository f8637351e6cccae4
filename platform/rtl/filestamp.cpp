/*
 * Compares the stat part of two stamps and computes a 64-bit digest in one go or in pieces. Add
 * mixes whole stripes into the lanes and counts their bytes; Finish folds lanes, total length and
 * leftover bytes into the result. DigestOf runs the same two steps, so both ways agree when the
 * pieces are cut at multiples of 32.
 */
#include "rtl/filestamp.h"

#include <cstring>

namespace {

// n must lie between 1 and 63: a shift by 64 is undefined.
uint64_t RotateLeft(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

uint64_t Load64(const uint8_t* p)
{
    // Copying allows an unaligned p; the bytes are taken in the machine's own order.
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace

bool SameStat(const TFileStamp& a, const TFileStamp& b)
{
    return a.Exists == b.Exists && a.Id == b.Id && a.Size == b.Size && a.MtimeNs == b.MtimeNs &&
           a.CtimeNs == b.CtimeNs;
}

namespace {

constexpr uint64_t P1 = 11400714785074694791ull, P2 = 14029467366897019727ull,
                   P3 = 1609587929392839161ull, P4 = 9650029242287828579ull,
                   P5 = 2870177450012600261ull;

uint64_t Round(uint64_t acc, uint64_t input) { return RotateLeft(acc + input * P2, 31) * P1; }

} // namespace

// xxHash64's construction: four lanes over 32-byte stripes, so a save's digest costs a fraction
// of reading it. It tells apart accidental changes, which is all the guard needs.
TDigest::TDigest() : FLanes{P1 + P2, P2, 0, 0 - P1} {}

void TDigest::Add(const uint8_t* data, size_t size)
{
    for (const uint8_t* p = data; size - static_cast<size_t>(p - data) >= 32; p += 32)
        for (int i = 0; i < 4; ++i)
            FLanes[i] = Round(FLanes[i], Load64(p + 8 * i));
    // Counts only what the loop mixed: a size of 70 adds 64, and the last 6 bytes are ignored.
    FTotal += size - size % 32;
}

uint64_t TDigest::Finish(const uint8_t* tail, size_t size)
{
    uint64_t h;
    // Without a full stripe the lanes still hold their starting values, so they are left out.
    if (FTotal > 0) {
        h = RotateLeft(FLanes[0], 1) + RotateLeft(FLanes[1], 7) + RotateLeft(FLanes[2], 12) +
            RotateLeft(FLanes[3], 18);
        for (uint64_t lane : FLanes)
            h = (h ^ Round(0, lane)) * P1 + P4;
    } else {
        h = P5;
    }
    h += FTotal + size;
    const uint8_t* p = tail;
    const uint8_t* const end = tail + size;
    // A tail of 31 bytes goes in as three words of 8, one of 4 and three single bytes.
    for (; end - p >= 8; p += 8)
        h = RotateLeft(h ^ Round(0, Load64(p)), 27) * P1 + P4;
    if (end - p >= 4) {
        h = RotateLeft(h ^ (Load32(p) * P1), 23) * P2 + P3;
        p += 4;
    }
    for (; p < end; ++p)
        h = RotateLeft(h ^ (*p * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    return h ^ (h >> 32);
}

uint64_t DigestOf(const uint8_t* data, size_t size)
{
    TDigest digest;
    const size_t stripes = size - size % 32;
    digest.Add(data, stripes);
    return digest.Finish(data + stripes, size - stripes);
}
