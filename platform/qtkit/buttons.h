// The buttons of the Japanese system's message boxes.
#pragma once

#include <QMessageBox>
#include <QString>

// The Japanese system's text of a standard button: はい(&Y), いいえ(&N), キャンセル or OK
// (another button: Qt's own text).
QString SystemButtonText(QMessageBox::StandardButton button);

// Gives the box's standard buttons the Japanese system's texts: はい(&Y), いいえ(&N), キャンセル
// and OK. Qt's translation names them otherwise, and an untranslated Qt in English.
void UseSystemButtonTexts(QMessageBox& box);
