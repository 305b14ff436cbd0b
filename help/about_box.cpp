#include "help/about_box.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTimer>
#include <QStyle>

#include <utility>

#include "platform/free_resources.h"
#include "ui_about_box.h"

// Q_INIT_RESOURCE names a global function, so it is called outside the namespace.
static void register_about_box_resources() { Q_INIT_RESOURCE(about_box); }

namespace help {

// The picture lives in this static library; nothing else refers to it, so
// the linker would leave it out unless it is registered by name.

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
    register_about_box_resources();
    ui_->setupUi(this);
    // A fixed dialog frame with a title and no buttons in it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    // The style's own OK glyph cannot be named in the form.
    ui_->OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, ui_->OKButton));
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::set_product_texts() {
    setWindowTitle(QStringLiteral("About Larchfield v1.0 ..."));
    ui_->ProductName->setText(QStringLiteral("Larchfield v1.0"));
    // Both labels hold one line: these texts fit it.
    ui_->Author_and_Date->setText(QStringLiteral("Larchfield team, December 2026"));
    ui_->Developed_using->setText(QStringLiteral("Written in C++ with Qt 6."));
    ui_->Comments->setText(QStringLiteral("Send comments / bug reports to: larch@bugs.invalid"));
}

QLabel* TAboutBox::ProductName() const { return ui_->ProductName; }

void TAboutBox::set_placement(std::function<void(QWidget&)> place) { place_ = std::move(place); }

void TAboutBox::FormActivate() {
    ui_->Label4->setText(QString::number(platform::free_system_resources()) + QLatin1Char('%'));
    ui_->Label4->adjustSize();
}

void TAboutBox::OKButtonClick() { accept(); }

void TAboutBox::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow()) FormActivate();
    // A modal box out of sight would hold the program with nothing to press.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() & ~Qt::WindowMinimized); });
}

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TAboutBox::closeEvent(QCloseEvent* event) {
    // The window manager's close: the box has no such button of its own.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show is the window system giving back a window already
    // open; only a new showing is placed and measured.
    if (event->spontaneous()) return;
    if (place_) place_(*this);
    ui_->Label3->adjustSize();  // sized to its text, in whatever font the desktop gives
    ui_->OKButton->setFocus();
    FormActivate();
}

}  // namespace help
