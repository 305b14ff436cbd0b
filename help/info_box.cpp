#include "help/info_box.h"

#include "help/message_box.h"
#include "help/window_placement.h"

namespace help {

std::function<void(const QString&)> information_box_hook;

void show_information_box(const QString& text) {
    if (information_box_hook) {
        information_box_hook(text);
        return;
    }
    CentredMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
    // Messages carry file and product names; nothing in them is markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    exec_giving_focus_back(box);
}

}  // namespace help
