// A grid window on a generated save in a temporary folder, with its message boxes and
// dialogs answered by the test: each box is recorded, and answered from a queue (No when the
// queue is empty, so that nothing is lost by a question nobody expected).
#pragma once

#include "gridwindow.h"
#include "savefixture.h"
#include "tablemodel.h"
#include "testfiles.h"

#include <QMessageBox>

#include <deque>
#include <vector>

namespace gridharness {

constexpr int Countries = 0;
constexpr int Generals = 1;

struct TShownBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default;
};

class TGridHarness {
public:
    // Writes the generated save as User1.qf, and opens it unless open is false.
    explicit TGridHarness(bool open = true);

    testfiles::TTempDir Dir;
    std::string Path;
    std::vector<uint8_t> Original;
    TGridWindow Window;
    std::vector<TShownBox> Boxes;
    std::deque<QMessageBox::StandardButton> Answers;

    // The image as it stands, every byte.
    std::vector<uint8_t> Image();
    // The model column whose header reads label.
    int Column(int tab, const char* label) const;
};

// {offset: byte} where b differs from a (of the same size).
std::vector<std::pair<int32_t, uint8_t>> Differences(const std::vector<uint8_t>& a,
                                                     const std::vector<uint8_t>& b);

} // namespace gridharness
