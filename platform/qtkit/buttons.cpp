/*
 * One table of texts serves both the lookup by button and the relabelling of a box.
 */
#include "qtkit/buttons.h"

#include <QAbstractButton>

namespace {

const struct {
    QMessageBox::StandardButton Button;
    const char* Text;
} SystemTexts[] = {
    {QMessageBox::Ok, "OK"},
    {QMessageBox::Cancel, "キャンセル"},
    {QMessageBox::Yes, "はい(&Y)"},
    {QMessageBox::No, "いいえ(&N)"},
};

} // namespace

QString SystemButtonText(QMessageBox::StandardButton button)
{
    for (const auto& t : SystemTexts)
        if (t.Button == button)
            return QString::fromUtf8(t.Text);
    return {};
}

void UseSystemButtonTexts(QMessageBox& box)
{
    // button() gives null for one the box lacks, so buttons added after this call keep Qt's text.
    for (const auto& t : SystemTexts)
        if (QAbstractButton* button = box.button(t.Button))
            button->setText(QString::fromUtf8(t.Text));
}
