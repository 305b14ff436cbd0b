// The About box: the product's name, who made it, and how much memory is
// free. Made once, hidden, at start and shown modally (exec()) as often as
// asked; every showing and every activation reads the free memory anew. Its controls, texts and
// bindings are in about_box.ui.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>

class QCloseEvent;
class QKeyEvent;
class QLabel;
class QShowEvent;

namespace Ui {
class TAboutBox;
}

namespace help {

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // The About box's share of the product texts, set once while the main
    // window is first shown: the caption, then ProductName, Author_and_Date,
    // Developed_using and Comments.
    void set_product_texts();

    // The product title is read from here for the catalogue message.
    QLabel* ProductName() const;

    // Where the box opens is its owner's business: `place` is called on
    // every new showing, once the size is settled and before the window is
    // mapped. Unset, the box opens where Qt puts a dialog.
    void set_placement(std::function<void(QWidget&)> place);

public slots:
    // Shows the free memory in Label4 as "NN%".
    void FormActivate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
    // Becoming the active window again reads the free memory again.
    void changeEvent(QEvent* event) override;
    // Enter or OK close the box; Esc does not, nor does a window manager
    // that offers close or minimize buttons the box never asked for.
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
    std::function<void(QWidget&)> place_;
};

}  // namespace help
