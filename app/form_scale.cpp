#include "app/form_scale.h"

#include <QFont>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QMainWindow>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// What the old library measured a font's average width by.
const QString kAverageSample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

int scaled(int value, double ratio) { return static_cast<int>(std::lround(value * ratio)); }

double average_char_width(const QFontMetricsF& metrics) {
    return metrics.horizontalAdvance(kAverageSample) / static_cast<double>(kAverageSample.size());
}

// Containers whose children are controls of the form; inside any other
// widget they are the widget's own parts (a list's viewport, its scroll bars).
bool holds_controls(const QWidget& widget) {
    const QMetaObject* type = widget.metaObject();
    return type == &QWidget::staticMetaObject || type == &QFrame::staticMetaObject ||
           qobject_cast<const QGroupBox*>(&widget);
}

void scale_own_font(QWidget& control, double ratio) {
    if (!control.testAttribute(Qt::WA_SetFont)) return;
    QFont font = control.font();
    if (!(font.resolveMask() & QFont::SizeResolved)) return;
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * ratio);
    else if (font.pixelSize() > 0) font.setPixelSize(std::max(1, scaled(font.pixelSize(), ratio)));
    control.setFont(font);
}

void scale_controls(QWidget& parent, const FormScale& scale) {
    for (QObject* child : parent.children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (!control || control->isWindow() || control->objectName().startsWith(QLatin1String("qt_"))) continue;
        control->setGeometry(scale.rect(control->geometry()));
        scale_own_font(*control, scale.y);
        if (holds_controls(*control)) scale_controls(*control, scale);
    }
}

// A limit of 0 or of QWIDGETSIZE_MAX means none and stays.
QSize scaled_limit(const QSize& limit, const FormScale& scale) {
    auto one = [](int value, int scaled_value) {
        return value <= 0 || value >= QWIDGETSIZE_MAX ? value : scaled_value;
    };
    return QSize(one(limit.width(), scale.across(limit.width())), one(limit.height(), scale.down(limit.height())));
}

}  // namespace

int FormScale::across(int design) const { return scaled(design, x); }
int FormScale::down(int design) const { return scaled(design, y); }
int FormScale::across_to_design(int actual) const { return scaled(actual, 1.0 / x); }
int FormScale::down_to_design(int actual) const { return scaled(actual, 1.0 / y); }

// Left and width are scaled each on its own, as the old library did.
QRect FormScale::rect(const QRect& design) const {
    return QRect(across(design.left()), down(design.top()), across(design.width()), down(design.height()));
}

QSize FormScale::size(const QSize& design) const { return QSize(across(design.width()), down(design.height())); }

QFont design_font() {
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(12);
    return font;
}

FormScale scale_for_font(const QFont& font) {
    const QFontMetricsF design(design_font());
    const QFontMetricsF actual(font);
    if (average_char_width(design) <= 0 || design.height() <= 0 || average_char_width(actual) <= 0 ||
        actual.height() <= 0)
        return FormScale{};  // nothing to measure by (no fonts at all): as laid out
    // Never smaller than laid out: the parts of a control that do not follow
    // the font (a radio button's circle, a frame) would leave its text too
    // little room, and a smaller text fits the layout as it is. The same font
    // by another name (9 pt is 12 px at 96 dpi) must not move a pixel.
    auto ratio = [](double ours, double laid_out) {
        const double r = ours / laid_out;
        return r < 1.0 + 1e-9 ? 1.0 : r;
    };
    return FormScale{ratio(average_char_width(actual), average_char_width(design)),
                     ratio(actual.height(), design.height())};
}

void scale_form(QWidget& form, const FormScale& scale) {
    if (scale.is_identity()) return;
    auto* main_window = qobject_cast<QMainWindow*>(&form);
    QWidget* controls = main_window && main_window->centralWidget() ? main_window->centralWidget() : &form;
    scale_controls(*controls, scale);
    const QSize size = form.size();
    form.setMinimumSize(scaled_limit(form.minimumSize(), scale));
    form.setMaximumSize(scaled_limit(form.maximumSize(), scale));
    form.resize(scale.size(size));
}

}  // namespace app
