#include "qtkit/buttons.h"

#include <QAbstractButton>
#include <QMessageBox>

void UseSystemButtonTexts(QMessageBox& box)
{
    const struct {
        QMessageBox::StandardButton Button;
        const char* Text;
    } texts[] = {
        {QMessageBox::Ok, "OK"},
        {QMessageBox::Cancel, "キャンセル"},
        {QMessageBox::Yes, "はい(&Y)"},
        {QMessageBox::No, "いいえ(&N)"},
    };
    for (const auto& t : texts)
        if (QAbstractButton* button = box.button(t.Button))
            button->setText(QString::fromUtf8(t.Text));
}
