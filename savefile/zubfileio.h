// The save image: one whole save file held in memory. The editors name the file, Load it, set
// the record base (Offset) to a record's start, read and write typed values at the base plus a
// field offset (little-endian), and Save the whole image back. The component knows nothing of
// the save's layout (see tables.h); it reports a failure by its result, a Japanese text in
// ErrMsg, which no operation clears, and the system's reason in Error. A program writes a save
// through TSaveRoad (savefile/saveroad.h), which locks it, guards it and backs it up before this
// Save runs.
#pragma once

#include "rtl/classes.h"
#include "rtl/fileread.h"
#include "rtl/filewrite.h"

#include <cstdint>
#include <vector>

class TZubFileDump : public TComponent {
public:
    explicit TZubFileDump(TComponent* AOwner);
    ~TZubFileDump() override;

    AnsiString FileName; // used exactly as stored, not trimmed
    int32_t Offset = 0;  // the record base
    AnsiString ErrMsg;
    // Why the last failed Load or Save failed, as the system said; set with ErrMsg.
    TSysError Error;
    // The file as the last successful Load read it or the last successful Save wrote it: the
    // state a write compares the file on disk with, to tell whether another program wrote it.
    TFileStamp Stamp;

    // Replaces the image by the whole content of the regular file FileName. On failure the
    // image stays as it was, so an editor can still write what it holds. A file that another
    // program rewrote while it was read is read again, and refused when it never held still.
    bool Load();
    // As Load, but only the first length bytes of a longer file, for a reader that needs none
    // past them (the tables end well before a large save does). Such an image is not the
    // file, so Save refuses it until a whole Load: writing it would cut the file short; the
    // road writes its changes over the file instead (WriteChanges). Its Stamp has the whole
    // file's stat and the digest of the head.
    bool LoadHead(int32_t length);
    // As LoadHead for a reader that only compares what it holds (a history's listing reads the
    // head of every version): no digest is taken and the Stamp is cleared, and the memory of the
    // image it replaces is kept for the next such read, so that an image reading one file after
    // another allocates nothing after the second.
    bool LoadHeadToCompare(int32_t length);
    // As Load, from a descriptor the caller holds open (the save road's locked file), read at
    // explicit positions from its start; with a headLength above 0, as LoadHead.
    bool LoadFrom(const TFd& file, int32_t headLength = 0);
    // The length a head image was loaded for (LoadHead), 0 for a whole image: what its
    // Stamp's digest covers.
    int32_t HeadLength() const { return FHeadLength; }
    // Exchanges the bytes and the Stamp with other; names, Offset and ErrMsg stay.
    void Swap(TZubFileDump& other);
    // Writes the whole image over FileName atomically: on failure the file is left as it was.
    bool Save();
    // Writes the whole image over FileName as options say (TSaveRoad's write, which may
    // rewrite the file in place behind a backup); ErrMsg is set unless the result is Ok.
    TFileWriteResult Write(const TWriteOptions& options);
    // Writes file (FileName's, held open and locked by the road) with changes over it, as
    // options say: the image must hold those bytes, and file its other bytes (the image was
    // loaded from it, or from the file it replaced, and it has not changed since), so that the
    // image is what was written and Stamp takes its digest without a read of the file.
    TFileWriteResult WriteChanges(const TFd& file, const std::vector<TFilePatch>& changes,
                                  const TWriteOptions& options);
    int32_t GetSize() const;
    // Whether a byte of the image differs from the file as last loaded or saved: something a
    // window closed now would lose.
    bool Modified() const;

    // Reads at Offset + pos. Bytes outside the image read as 0; such a read is no failure.
    int32_t ReadInt(int32_t pos) const;
    int32_t ReadLong(int32_t pos) const;
    int16_t ReadShort(int32_t pos) const;
    char ReadChar(int32_t pos) const;
    uint32_t ReadUInt(int32_t pos) const;
    uint32_t ReadDWord(int32_t pos) const;
    uint16_t ReadWord(int32_t pos) const;
    uint8_t ReadByte(int32_t pos) const;

    // Writes at Offset + pos, the value narrowed to the parameter's type by the call. A negative
    // position writes nothing; a position at or past the end grows the image with zeros first.
    void WriteInt(int32_t value, int32_t pos);
    void WriteLong(int32_t value, int32_t pos);
    void WriteShort(int16_t value, int32_t pos);
    void WriteChar(char value, int32_t pos);
    void WriteUInt(uint32_t value, int32_t pos);
    void WriteDWord(uint32_t value, int32_t pos);
    void WriteWord(uint16_t value, int32_t pos);
    void WriteByte(uint8_t value, int32_t pos);

    // Reads and writes width bytes (1, 2 or 4) at the absolute position at, whatever Offset
    // is, with the typed operations' rules: for a reader that keeps no record base of its own.
    uint32_t ReadAt(int32_t at, int width) const;
    // The bytes from at up to end, as far as the image holds them (a copy of a stretch).
    std::vector<uint8_t> BytesAt(int32_t at, int32_t end) const;
    void WriteAt(uint32_t value, int32_t at, int width);
    // The image's length bytes from the absolute position at, in place, or nullptr when any of
    // them lies outside the image: for a reader that compares stretches of two images.
    const uint8_t* DataAt(int32_t at, int32_t length) const;

private:
    uint32_t ReadLittleEndian(int32_t pos, int width) const;
    void WriteLittleEndian(uint32_t value, int32_t pos, int width);

    bool Loaded(const TFileReadResult& result, int32_t headLength);
    bool LoadHeadStamped(int32_t length, bool stamped);
    // ErrMsg and Error for a failed write.
    TFileWriteResult Written(const TFileWriteResult& result);

    TByteBuffer FImage;
    TByteBuffer FSpare; // the next head read goes here
    int32_t FHeadLength = 0;
};
