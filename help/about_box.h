// The About box: the product's name, who made it, and how much memory is
// free. Made once, hidden, at start and shown modally (exec()) as often as
// asked; every showing reads the free memory anew. Its controls, texts and
// bindings are in about_box.ui.
#pragma once

#include <QDialog>

#include <memory>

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

public slots:
    // Shows the free memory in Label4 as "NN%".
    void FormActivate();
    void OKButtonClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui_;
};

}  // namespace help
