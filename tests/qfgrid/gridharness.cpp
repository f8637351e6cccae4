/*
 * Builds a grid window over a generated save on disk and gives tests the means to compare its
 * bytes. The constructor writes the save and replaces the window's dialogs before opening, so
 * boxes shown while opening are recorded as well. Tests then queue answers, act on the window, and
 * compare its image with the original bytes.
 */
#include "gridharness.h"

#include <stdexcept>

namespace gridharness {

TGridHarness::TGridHarness(bool open) : Path(Dir / "User1.qf"), Original(savefixture::MakeSave())
{
    testfiles::WriteBytes(Path, Original);
    // The lambda holds this, so the harness must stay where it was built.
    Window.MessageBox = [this](QMessageBox::Icon icon, const QString& caption, const QString& text,
                               QMessageBox::StandardButtons buttons,
                               QMessageBox::StandardButton defaultButton) {
        Boxes.push_back({icon, caption, text, buttons, defaultButton});
        if (Answers.empty())
            return buttons & QMessageBox::No ? QMessageBox::No : QMessageBox::Ok;
        // Each box takes one answer, whatever its buttons: with only Yes queued, a second box
        // falls to the default above.
        const QMessageBox::StandardButton answer = Answers.front();
        Answers.pop_front();
        return answer;
    };
    Window.ChooseFile = []() { return QString(); };
    if (open && !Window.OpenFile(Path))
        throw std::runtime_error("the generated save did not open");
}

std::vector<uint8_t> TGridHarness::Image()
{
    TZubFileDump& image = Window.Save().Image();
    image.Offset = 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(image.GetSize()));
    for (int32_t i = 0; i < image.GetSize(); ++i)
        bytes[static_cast<size_t>(i)] = image.ReadByte(i);
    return bytes;
}

int TGridHarness::Column(int tab, const char* label) const
{
    const TTableModel& model = Window.Model(tab);
    for (int c = 0; c < model.columnCount(); ++c)
        if (model.ColumnLabel(c) == QString::fromUtf8(label))
            return c;
    throw std::logic_error(std::string("no column ") + label);
}

std::vector<std::pair<int32_t, uint8_t>> Differences(const std::vector<uint8_t>& a,
                                                     const std::vector<uint8_t>& b)
{
    // Without this, a longer a would index past the end of b.
    if (a.size() != b.size())
        throw std::runtime_error("the sizes differ");
    std::vector<std::pair<int32_t, uint8_t>> changed;
    // Offsets come out ascending, so expected lists must be sorted likewise.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            changed.emplace_back(static_cast<int32_t>(i), b[i]);
    return changed;
}

} // namespace gridharness
