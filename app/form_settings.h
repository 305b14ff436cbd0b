// The main window as the settings file sees it: its frame's place and size,
// the sort radio buttons, the volume, the directory and the View menu's size.
#pragma once

#include <QMargins>
#include <QRect>
#include <string>

#include "app/form_scale.h"
#include "settings/window_settings.h"

namespace Ui {
class TMainForm1;
}
class QMainWindow;
class QRadioButton;

namespace app {

class FormSettings : public settings::SettingsWindow {
public:
    FormSettings(QMainWindow& window, Ui::TMainForm1& ui, const FormScale& scale);

    // The native window was destroyed from outside: the frame last read is kept.
    void window_gone() { window_gone_ = true; }

    void set_window_top(int top) override;
    void set_window_left(int left) override;
    void set_window_width(int width) override;
    void set_window_height(int height) override;
    int window_top() const override;
    int window_left() const override;
    int client_width() const override;
    int client_height() const override;
    bool radio_checked(const std::string& name) const override;
    void set_radio_checked(const std::string& name, bool checked) override;
    std::string drive() const override;
    void set_drive(const std::string& mount_path) override;
    std::string directory() const override;
    void set_directory(const std::string& path) override;
    bool disk_usage_view() const override;
    void set_disk_usage_view(bool on) override;
    bool hard_links_once_view() const override;
    void set_hard_links_once_view(bool on) override;

private:
    QRect frame_rect() const;
    QRadioButton* radio_button(const std::string& name) const;
    // Sets one edge or extent of the frame and keeps the rest.
    void set_frame_part(void (QRect::*set)(int), int value);
    // A stored outer extent, in the form's design units, on the screen: the
    // window's own part scales, the frame's does not.
    int frame_extent(int design, int frame_part, int (FormScale::*scale)(int) const) const;

    QMainWindow& window_;
    Ui::TMainForm1& ui_;
    const FormScale& scale_;
    bool window_gone_ = false;
    mutable QMargins frame_margins_;
};

}  // namespace app
