/*
 * Drives either editor window through simulated input on a generated save and gathers what the
 * tests compare. The constructor sets up the folders and the save before it makes the window, and
 * the actions then work on whichever window Form points to. Expected values are computed from
 * Original through the field table, while actual ones come from the boxes, the file on disk or the
 * window's loaded image. TEditorKind supplies the table and the factory, so the same code serves
 * both editors.
 */
#include "editorharness.h"

#include "editors/Unit2.h"
#include "editors/Unit3.h"
#include "savefile/zubfileio.h"

#include <cstdlib>
#include <filesystem>

const TEditorKind CountryEditor{"Country", &CountryTable, [] {
                                    Form2 = NewForm<TForm2>(Application);
                                    return Form2;
                                }};
const TEditorKind GeneralEditor{"General", &GeneralTable, [] {
                                    Form3 = NewForm<TForm3>(Application);
                                    return Form3;
                                }};

// The paths are built from Dir, which works because the class declares Dir before them. Kind is
// kept as a reference, so the kind must outlive the bench, as the two global ones do.
EditorBench::EditorBench(const TEditorKind& kind)
    : Kind(kind), Table(*kind.Table), SavePath(Dir / "User1.qf"), BackUpPath(Dir / "User1.BAK")
{
    // The windows keep their placement in the registry file; keep it inside the test's folder.
    setenv("XDG_CONFIG_HOME", Dir.Path().c_str(), 1);
    setenv("XDG_DATA_HOME", Data.Path().c_str(), 1);
    SetSave(savefixture::MakeSave());
    Form = Kind.Make();
    ShowForTest(Form);
}

EditorBench::~EditorBench()
{
    // The window goes first, while the folders and dialogs it uses still exist; members are
    // destroyed after this body. Both globals are cleared because the bench does not track which
    // one its kind set.
    delete Form;
    Form2 = nullptr;
    Form3 = nullptr;
}

void EditorBench::SetSave(const std::vector<uint8_t>& bytes)
{
    Original = bytes;
    testfiles::WriteBytes(SavePath, bytes);
}

// Pointers taken from the old window, including the Form copied by EditorTest and boxes from
// Box(), are invalid afterwards; go through Bench.Form again.
void EditorBench::Reopen()
{
    delete Form;
    Form = Kind.Make();
    ShowForTest(Form);
}

void EditorBench::Read(const std::optional<std::string>& path)
{
    // Queued before the click, since the dialog is opened and answered during it.
    Dialogs.Files.push_back(path);
    UserClick(Form->Button1);
}

void EditorBench::Pick(int index) { UserPick(Form->ComboBox1, index); }

void EditorBench::Type(TEdit* box, const std::string& text)
{
    UserClick(box);
    UserKey(tkSelectAll);
    // With everything selected, typing replaces the old text, but typing nothing would leave it,
    // so an empty text needs a key that deletes the selection.
    if (text.empty())
        UserKey(tkBackspace);
    else
        UserType(text);
}

void EditorBench::Enter(TEdit* box, const std::string& text)
{
    Type(box, text);
    UserKey(tkTab);
}

void EditorBench::Write() { UserClick(Form->Button3); }

bool EditorBench::Close(bool byCloseBox)
{
    if (byCloseBox)
        UserCloseBox(Form);
    else
        UserClick(Form->Button6);
    // A close that the window refused leaves it visible, which gives false.
    return !Form->Visible;
}

const TFieldDef& EditorBench::Field(const char* field) const
{
    const TFieldDef* f = Table.FindField(field);
    // A misspelt field name ends the test with that name in the message instead of a null
    // dereference.
    if (!f)
        throw std::invalid_argument(std::string("no field ") + field);
    return *f;
}

TEdit* EditorBench::Box(const char* field) const { return Form->Box(Field(field)); }

std::vector<std::string> EditorBench::Texts() const
{
    std::vector<std::string> texts;
    for (const TFieldDef& f : Table.Fields)
        texts.push_back(Form->Box(f)->Text);
    return texts;
}

// Reads Original, not the file, so the result stays the same after a write. It follows the same
// field order as Texts(), so the two lists compare directly.
std::vector<std::string> EditorBench::RecordTexts(int32_t record) const
{
    std::vector<std::string> texts;
    for (const TFieldDef& f : Table.Fields)
        texts.push_back(std::to_string(FieldIn(Original, Table, record, f)));
    return texts;
}

std::vector<uint8_t> EditorBench::FileBytes() const { return testfiles::ReadBytes(SavePath); }

std::vector<uint8_t> EditorBench::ImageBytes() const
{
    TZubFileDump& dump = *Form->ZubFileDump1;
    const int32_t base = dump.Offset;
    // The offset is zeroed to read the whole image from its first byte and put back below, so the
    // window carries on with the base it had.
    dump.Offset = 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(dump.GetSize()));
    for (int32_t i = 0; i < dump.GetSize(); ++i)
        bytes[static_cast<size_t>(i)] = dump.ReadByte(i);
    dump.Offset = base;
    return bytes;
}

bool EditorBench::BackUpExists() const { return std::filesystem::exists(BackUpPath); }

bool EditorBench::PlacementStored() const
{
    return std::filesystem::exists(Dir / "qfedit/registry.reg");
}

// Bytes 0x34 0x12 in a 16-bit field give 0x34 | 0x12 << 8 = 0x1234, or 4660; other widths read one
// byte. A position past the end throws from at().
int32_t FieldIn(const std::vector<uint8_t>& save, const TTableDef& table, int32_t record,
                const TFieldDef& field)
{
    const size_t at = static_cast<size_t>(table.RecordBase(record) + field.Offset);
    int32_t value = save.at(at);
    if (field.Bits == 16)
        value |= save.at(at + 1) << 8;
    return value;
}

// The value is cut to the field's width without a check: 300 is stored as 0x2C 0x01 in 16 bits,
// but as 0x2C, or 44, in a single byte.
void SetFieldIn(std::vector<uint8_t>& save, const TTableDef& table, int32_t record,
                const TFieldDef& field, int32_t value)
{
    const size_t at = static_cast<size_t>(table.RecordBase(record) + field.Offset);
    save.at(at) = static_cast<uint8_t>(value);
    if (field.Bits == 16)
        save.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// GoogleTest accepts only letters, digits and underscores here and needs each name to be unique,
// which binds TEditorKind::Name.
std::string KindName(const ::testing::TestParamInfo<const TEditorKind*>& info)
{
    return info.param->Name;
}
