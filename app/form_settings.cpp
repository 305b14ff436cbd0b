#include "app/form_settings.h"

#include <QMainWindow>
#include <stdexcept>

#include "app/window_frame.h"
#include "ui_main_form.h"

namespace app {

FormSettings::FormSettings(QMainWindow& window, Ui::TMainForm1& ui, const FormScale& scale)
    : window_(window), ui_(ui), scale_(scale) {}

// The stored place and size are the frame's. The settings are applied before
// the window is first mapped, when only the window manager knows its frame.
QRect FormSettings::frame_rect() const {
    // A window destroyed from outside has no frame left to ask about; it had the last one.
    if (!window_gone_) frame_margins_ = frame_margins(window_);
    return window_.geometry().marginsAdded(frame_margins_);
}

void FormSettings::set_frame_part(void (QRect::*set)(int), int value) {
    QRect frame = frame_rect();
    (frame.*set)(value);
    window_.setGeometry(frame.marginsRemoved(frame_margins_));  // the margins frame_rect() has just read
}

void FormSettings::set_window_top(int top) { set_frame_part(&QRect::moveTop, top); }
void FormSettings::set_window_left(int left) { set_frame_part(&QRect::moveLeft, left); }
// The stored size is in the form's design units (pixels at the design font),
// so that a window keeps its size relative to its controls at any font.
int FormSettings::frame_extent(int design, int frame_part, int (FormScale::*scale)(int) const) const {
    return (scale_.*scale)(design - frame_part) + frame_part;
}

void FormSettings::set_window_width(int width) {
    const int frame = frame_rect().width() - window_.geometry().width();
    set_frame_part(&QRect::setWidth, frame_extent(width, frame, &FormScale::across));
}

void FormSettings::set_window_height(int height) {
    const int frame = frame_rect().height() - window_.geometry().height();
    set_frame_part(&QRect::setHeight, frame_extent(height, frame, &FormScale::down));
}

int FormSettings::window_top() const { return frame_rect().top(); }
int FormSettings::window_left() const { return frame_rect().left(); }
int FormSettings::client_width() const { return scale_.across_to_design(window_.centralWidget()->width()); }
int FormSettings::client_height() const { return scale_.down_to_design(window_.centralWidget()->height()); }

QRadioButton* FormSettings::radio_button(const std::string& name) const {
    auto* button = window_.findChild<QRadioButton*>(QString::fromStdString(name));
    if (!button) throw std::invalid_argument("No radio button " + name);
    return button;
}

bool FormSettings::radio_checked(const std::string& name) const { return radio_button(name)->isChecked(); }
void FormSettings::set_radio_checked(const std::string& name, bool checked) { radio_button(name)->setChecked(checked); }

std::string FormSettings::drive() const { return ui_.DriveComboBox1->drive(); }
void FormSettings::set_drive(const std::string& mount_path) { ui_.DriveComboBox1->set_drive(mount_path); }
std::string FormSettings::directory() const { return ui_.DirectoryListBox1->directory(); }
void FormSettings::set_directory(const std::string& path) { ui_.DirectoryListBox1->set_directory(path); }
bool FormSettings::disk_usage_view() const { return ui_.Disk_Usage_Option->isChecked(); }
void FormSettings::set_disk_usage_view(bool on) {
    (on ? ui_.Disk_Usage_Option : ui_.Apparent_Size_Option)->setChecked(true);
}
bool FormSettings::hard_links_once_view() const { return ui_.Count_Hard_Links_Once_Option->isChecked(); }
void FormSettings::set_hard_links_once_view(bool on) { ui_.Count_Hard_Links_Once_Option->setChecked(on); }

}  // namespace app
