/*
 * Shows a message and waits until the user dismisses it, unless a hook is set, which then gets the
 * text in place of a box.
 */
#include "info_box.h"

#include "help/message_box.h"
#include "help/window_placement.h"

std::function<void(const QString&)> Information_Box_Hook;

void Show_Information_Box(const QString& text) {
    if (Information_Box_Hook) {
        Information_Box_Hook(text);
        return;
    }
    CentredMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
    // Messages carry file and product names; nothing in them is markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    // Esc closes the box just as OK does.
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    Exec_Giving_Focus_Back(box);
}
