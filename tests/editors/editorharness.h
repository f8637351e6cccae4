// A test bench for the two editor windows: a real-size save from the fixture generator in a
// temporary folder, the window shown under the offscreen platform, every box and open dialog
// answered by TScriptedDialogs, and the user's road (read, pick, type, leave, write) acted out
// through real input events. Expected file contents are built from the generator's bytes,
// never from the window's own code.
#pragma once

#include "editors/recordform.h"
#include "savefixture.h"
#include "testfiles.h"
#include "vcl/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// One of the two editors.
struct TEditorKind {
    const char* Name;
    const TTableDef* Table;
    // Creates the window and points its global (Form2 or Form3) at it, as the main menu does.
    std::function<TRecordForm*()> Make;
};

extern const TEditorKind CountryEditor;
extern const TEditorKind GeneralEditor;

class EditorBench {
public:
    explicit EditorBench(const TEditorKind& kind);
    ~EditorBench();
    EditorBench(const EditorBench&) = delete;
    EditorBench& operator=(const EditorBench&) = delete;

    const TEditorKind& Kind;
    const TTableDef& Table;
    testfiles::TTempDir Dir;
    testfiles::TTempDir Data; // XDG_DATA_HOME, where the writes keep their history
    TScriptedDialogs Dialogs;
    std::string SavePath;   // the generated save, User1.qf
    std::string BackUpPath; // where its backup goes, User1.BAK
    std::vector<uint8_t> Original;
    TRecordForm* Form = nullptr;

    // Replaces the save on disk (and Original) by these bytes.
    void SetSave(const std::vector<uint8_t>& bytes);
    // A new window in place of the old one, as each "次の画面へ" of the main menu makes.
    void Reopen();

    // "ファイル読み込み" with the open dialog answering path, or Cancel for std::nullopt.
    void Read(const std::optional<std::string>& path);
    void Read() { Read(SavePath); }
    void Pick(int index);
    // Clicks into the box, selects its text and types over it; the focus stays in the box.
    void Type(TEdit* box, const std::string& text);
    // Types and leaves the box by Tab, which runs its exit check.
    void Enter(TEdit* box, const std::string& text);
    void Write();
    // Closes the window by "戻る" (or by its close box) and tells whether it closed; the
    // boxes it showed on the way are in Dialogs.
    bool Close(bool byCloseBox = false);

    TEdit* Box(const char* field) const;
    const TFieldDef& Field(const char* field) const;
    // Every box's text, in row order.
    std::vector<std::string> Texts() const;
    // The texts a shown record's boxes hold: the generator's values in decimal.
    std::vector<std::string> RecordTexts(int32_t record) const;
    std::vector<uint8_t> FileBytes() const;
    std::vector<uint8_t> ImageBytes() const;
    bool BackUpExists() const;
    // Whether a window has stored its placement, which its close does first.
    bool PlacementStored() const;
};

// A test run once for each editor, with the bench of that editor at hand.
class EditorTest : public ::testing::TestWithParam<const TEditorKind*> {
protected:
    EditorBench Bench{*GetParam()};
    TRecordForm* Form = Bench.Form;
    const TTableDef& Table = Bench.Table;
    TScriptedDialogs& Dialogs = Bench.Dialogs;
};

// The field of a record in a whole save, little-endian, unsigned.
int32_t FieldIn(const std::vector<uint8_t>& save, const TTableDef& table, int32_t record,
                const TFieldDef& field);
void SetFieldIn(std::vector<uint8_t>& save, const TTableDef& table, int32_t record,
                const TFieldDef& field, int32_t value);

// gtest names for the kinds of a parameterised suite.
std::string KindName(const ::testing::TestParamInfo<const TEditorKind*>& info);
