/*
 * Shows mounted volumes in a combo box and keeps it in step with a linked directory list. Items
 * carry the mount path as raw bytes in their user data, and lookups go by those bytes rather than
 * by the display text. A user's pick arrives in choose(), a program's in set_drive(), and both
 * move the list through go_to_volume(). While a list is linked, its volume root decides which item
 * is shown after a refill. Selection changes made in code run under a QSignalBlocker, so listeners
 * are not told of them.
 */
#include "app/drive_combo_box.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <stdexcept>

#include "app/qt_bytes.h"
#include "app/application.h"
#include "app/directory_list_box.h"
#include "platform/path.h"

namespace app {

namespace {

QIcon volume_icon(const QStyle* style, const platform::Volume& v) {
    if (v.fs_type == "iso9660" || v.fs_type == "udf") return style->standardIcon(QStyle::SP_DriveCDIcon);
    // Local devices are named by a path; network ones by host:/path or //host/share.
    const bool local = !v.device.empty() && v.device[0] == '/' && v.device.rfind("//", 0) != 0;
    // "/dev/sda1" counts as local, "//host/share" and "host:/path" as network. A volume with no
    // device name gets the disk icon.
    return style->standardIcon(local || v.device.empty() ? QStyle::SP_DriveHDIcon : QStyle::SP_DriveNetIcon);
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    fill(platform::list_volumes());
    // QComboBox emits activated for a user's choice, not for setCurrentIndex(), so selections made
    // in code do not come back through choose().
    connect(this, &QComboBox::activated, this, &TDriveComboBox::choose);
}

std::string TDriveComboBox::drive() const {
    const QByteArray bytes = currentData().toByteArray();
    // With no current item currentData() is invalid and converts to empty bytes, so an empty box
    // answers "/".
    if (bytes.isEmpty()) return "/";
    return std_bytes(bytes);
}

void TDriveComboBox::set_drive(const std::string& mount_path) {
    const std::string path = platform::without_trailing_slashes(mount_path);
    int index = findData(raw_bytes(path));
    if (index < 0 && !fixed_volumes_) {
        refresh();  // mounted since the list was read?
        index = findData(raw_bytes(path));
    }
    // Thrown before the selection or the list is touched, though the refresh above may already
    // have refilled the items.
    if (index < 0) throw std::runtime_error("Invalid drive");
    {
        const QSignalBlocker quiet(this);
        setCurrentIndex(index);
    }
    if (dir_list_) dir_list_->go_to_volume(path);
}

void TDriveComboBox::set_dir_list(TDirectoryListBox* list) {
    // The old list is told to let go first, so two lists never stay linked to this box. Passing
    // the same list again skips this, and null ends with no link.
    if (dir_list_ && dir_list_ != list) dir_list_->link_drive_combo(nullptr);
    dir_list_ = list;
    if (!dir_list_) return;
    dir_list_->link_drive_combo(this);
    dir_list_->set_volumes(volumes_);
    show_volume(dir_list_->volume_root());
}

void TDriveComboBox::set_volumes(std::vector<platform::Volume> volumes) {
    // From here refresh() does nothing, so neither opening the popup nor a failed lookup in
    // set_drive() replaces the given list.
    fixed_volumes_ = true;
    fill(std::move(volumes));
}

void TDriveComboBox::refresh() {
    if (!fixed_volumes_) fill(platform::list_volumes());
}

void TDriveComboBox::showPopup() {
    // Must come before the base call, which lays the popup out from the items present at that
    // moment.
    refresh();
    QComboBox::showPopup();
    // Wider than the box where a mount path needs it, so that each shows whole.
    const QFontMetrics metrics = view()->fontMetrics();
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    QWidget* popup = view()->window();
    // Room for the longest text, the icon and three scroll bar widths for margins: 300 + 16 + 3 *
    // 14 gives 358 pixels.
    const int needed = widest + iconSize().width() + 3 * style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // When the view's window is the form itself, resizing it would stretch the whole form. A popup
    // already wide enough is left alone.
    if (popup != this->window() && popup->width() < needed) popup->resize(needed, popup->height());
}

void TDriveComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    // The icon shares the edit field with the text: a field of 120 pixels with a 16 pixel icon
    // leaves 100 for the path.
    if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TDriveComboBox::fill(std::vector<platform::Volume> volumes) {
    // Read before clear() below, which drops the current item that drive() looks at. A linked list
    // makes this needless, as its volume root is used instead.
    const std::string chosen = dir_list_ ? std::string() : drive();
    volumes_ = std::move(volumes);
    const QSignalBlocker quiet(this);
    clear();
    for (const platform::Volume& v : volumes_) {
        const QString text = display_text(v.mount_path);
        addItem(volume_icon(style(), v), text, raw_bytes(v.mount_path));
        if (!v.device.empty())
            setItemData(count() - 1,
                        display_text(v.device) + QStringLiteral(" (") + QString::fromStdString(v.fs_type) +
                            QStringLiteral(")"),
                        Qt::ToolTipRole);
    }
    if (dir_list_) {
        dir_list_->set_volumes(volumes_);
        show_volume(dir_list_->volume_root());
    } else {
        show_volume(chosen);
    }
}

void TDriveComboBox::show_volume(const std::string& mount_path) {
    int index = findData(raw_bytes(mount_path));
    // A volume no longer listed falls back to "/". If that is missing too, the index is -1 and the
    // box shows no choice.
    if (index < 0) index = findData(raw_bytes("/"));
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TDriveComboBox::choose(int index) {
    const QByteArray bytes = itemData(index).toByteArray();
    const std::string mount_path = std_bytes(bytes);
    if (!dir_list_) return;
    // A slot: its failure is reported here, not left to leave it.
    if (!run_reporting_errors([&] { dir_list_->go_to_volume(mount_path); })) {
        // The volume has gone: show what is mounted now, and where the list still is.
        refresh();
        // On a fixed list refresh() returns without refilling, so this call is what takes the
        // selection back from the volume that failed.
        show_volume(dir_list_->volume_root());
    }
}

}  // namespace app
