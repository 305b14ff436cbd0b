// A radio button as the old form library had them: exclusive among the radio
// buttons of its own parent, a click on the checked one does nothing, yet the
// program may uncheck every button of a group (a settings file can say so),
// which Qt's auto-exclusive buttons refuse. toggled(true) fires only once the
// other buttons of the group are unchecked, so a handler sees the new state.
#pragma once

#include <QRadioButton>

namespace app {

class TRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit TRadioButton(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void uncheck_others(bool checked);
    QList<TRadioButton*> radio_group() const;
    void update_tab_stops() const;
};

}  // namespace app
