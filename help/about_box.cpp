#include "about_box.h"

#include <QShowEvent>
#include <QStyle>

#include "help/window_frame.h"
#include "help/window_placement.h"
#include "platform/free_resources.h"
#include "ui_about_box.h"

// The picture lives in this static library; nothing else refers to it, so
// the linker would leave it out unless it is registered by name.
static void register_about_box_resources() { Q_INIT_RESOURCE(about_box); }

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TAboutBox>()) {
    register_about_box_resources();
    ui->setupUi(this);
    // A fixed dialog frame with a title and no buttons in it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    // The style's own OK glyph cannot be named in the form.
    ui->OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton, nullptr, ui->OKButton));
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::SetProductTexts() {
    setWindowTitle(QStringLiteral("About Larchfield v1.0 ..."));
    ui->ProductName->setText(QStringLiteral("Larchfield v1.0"));
    ui->Author_and_Date->setText(QStringLiteral("The Larchfield developers, December 2026"));
    ui->Developed_using->setText(QStringLiteral("Written in C++ with Qt 6."));
    // A word joiner after the address's hyphen keeps the wrap from splitting
    // the address there; it draws as nothing.
    ui->Comments->setText(QStringLiteral("Send comments / bug reports to: larchfield-\u2060bugs@users.noreply.invalid"));
}

QLabel* TAboutBox::ProductName() const { return ui->ProductName; }

void TAboutBox::FormActivate() {
    ui->Label4->setText(QString::number(platform::Free_System_Resources()) + QLatin1Char('%'));
    ui->Label4->adjustSize();
}

void TAboutBox::OKButtonClick() { accept(); }

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show is the window system giving back a window already
    // open; only a new showing is placed and measured.
    if (event->spontaneous()) return;
    // Before the frame is asked for: a border alone is a smaller frame.
    Ask_For_Border_Only(*this);
    Centre_On_Screen(*this);
    ui->OKButton->setFocus();
    FormActivate();
}
