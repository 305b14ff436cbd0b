#include "info_box.h"

#include <QMessageBox>
#include <QShowEvent>

#include "help/window_placement.h"

std::function<void(const QString&)> Information_Box_Hook;

namespace {

// A parentless box would otherwise open over the active window, not the screen.
class CentredMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // settles the box's size first
        if (!event->spontaneous()) Centre_On_Screen(*this);
    }
};

}  // namespace

void Show_Information_Box(const QString& text) {
    if (Information_Box_Hook) {
        Information_Box_Hook(text);
        return;
    }
    CentredMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
    // Messages carry file and product names; nothing in them is markup.
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}
