// Fitting a form laid out for one font to the font in use, as the old form
// library did when the system font was not the one a form was designed with:
// every control's place and size grow across by the ratio of the fonts'
// average character widths and down by the ratio of their heights. At the
// design font, or a smaller one, nothing moves, to the pixel. Controls keep absolute places, so
// a resized window still leaves them where they are.
#pragma once

#include <QRect>
#include <QSize>

class QFont;
class QWidget;

namespace app {

struct FormScale {
    double x = 1.0;  // across: average character width, ours over the design font's
    double y = 1.0;  // down: character height, likewise

    bool is_identity() const { return x == 1.0 && y == 1.0; }
    int across(int design) const;
    int down(int design) const;
    // Back to the design font's units, for what is stored.
    int across_to_design(int actual) const;
    int down_to_design(int actual) const;
    QRect rect(const QRect& design) const;
    QSize size(const QSize& design) const;
};

// The font the forms were laid out for: the desktop's default, "Sans Serif"
// 9 pt at 96 dpi, i.e. 12 pixels.
QFont design_font();

// From the design font to `font`; 1 for a font no larger than the design font.
FormScale scale_for_font(const QFont& font);

// Scales `form`'s controls, at any depth of its group boxes and panels, and
// its own size and size limits; of a main window, the controls of its
// central widget. A font set on a control itself grows with the height ratio;
// the others follow the form's font. Call it once, on a form as laid out.
void scale_form(QWidget& form, const FormScale& scale);

}  // namespace app
