#include "app/info_box.h"

#include "app/message_box.h"
#include "app/window_placement.h"

namespace app {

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

}  // namespace app
