// The program's message boxes: centred on the screen by their frame, and wide
// enough for the window manager to show the whole caption beside its buttons
// (a box sized for a short message alone cuts "larchfield" to "la…ld"). Their
// frame is a dialog's: a title bar with a close button at most; a window
// manager that minimizes them anyway (openbox offers it on every title bar)
// has them back at once, since a modal box out of sight holds the program.
#pragma once

#include <QMessageBox>

#include <functional>

namespace app {

class CentredMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;

    // The narrowest width that still shows the caption whole.
    int width_for_caption() const;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// Asks before something that cannot be undone from here: a question box with
// the application's title, `text`, and Yes / No, No being the default and
// Esc; true only for Yes.
bool ask_confirmation(const QString& text);

// When set, the question goes here and its answer comes back, and no box is
// shown, so that a test can answer without a modal box waiting for a click.
extern std::function<bool(const QString&)> confirmation_box_hook;

}  // namespace app
