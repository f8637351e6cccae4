// The buttons of the Japanese system's message boxes.
#pragma once

class QMessageBox;

// Gives the box's standard buttons the Japanese system's texts: はい(&Y), いいえ(&N), キャンセル
// and OK. Qt's translation names them otherwise, and an untranslated Qt in English.
void UseSystemButtonTexts(QMessageBox& box);
