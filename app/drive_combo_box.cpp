#include "drive_combo_box.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include <algorithm>
#include <stdexcept>

#include "application.h"
#include "directory_list_box.h"

namespace {

QByteArray raw_bytes(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QIcon volume_icon(const QStyle* style, const platform::Volume& v) {
    if (v.fs_type == "iso9660" || v.fs_type == "udf") return style->standardIcon(QStyle::SP_DriveCDIcon);
    // Local devices are named by a path; network ones by host:/path or //host/share.
    const bool local = !v.device.empty() && v.device[0] == '/' && v.device.rfind("//", 0) != 0;
    return style->standardIcon(local || v.device.empty() ? QStyle::SP_DriveHDIcon : QStyle::SP_DriveNetIcon);
}

}  // namespace

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {
    Fill(platform::List_Volumes());
    connect(this, &QComboBox::activated, this, &TDriveComboBox::Choose);
}

std::string TDriveComboBox::Drive() const {
    const QByteArray bytes = currentData().toByteArray();
    if (bytes.isEmpty()) return "/";
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

void TDriveComboBox::SetDrive(const std::string& mount_path) {
    std::string path = mount_path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    int index = findData(raw_bytes(path));
    if (index < 0 && !fixed_volumes_) {
        Refresh();  // mounted since the list was read?
        index = findData(raw_bytes(path));
    }
    if (index < 0) throw std::runtime_error("Invalid drive");
    {
        const QSignalBlocker quiet(this);
        setCurrentIndex(index);
    }
    if (dir_list_) dir_list_->Go_To_Volume(path);
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list) {
    if (dir_list_ && dir_list_ != list) dir_list_->Link_Drive_Combo(nullptr);
    dir_list_ = list;
    if (!dir_list_) return;
    dir_list_->Link_Drive_Combo(this);
    dir_list_->Set_Volumes(volumes_);
    Show_Volume(dir_list_->VolumeRoot());
}

void TDriveComboBox::SetVolumes(std::vector<platform::Volume> volumes) {
    fixed_volumes_ = true;
    Fill(std::move(volumes));
}

void TDriveComboBox::Refresh() {
    if (!fixed_volumes_) Fill(platform::List_Volumes());
}

void TDriveComboBox::showPopup() {
    Refresh();
    QComboBox::showPopup();
    // Wider than the box where a mount path needs it, so that each shows whole.
    const QFontMetrics metrics = view()->fontMetrics();
    int widest = 0;
    for (int i = 0; i < count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    QWidget* popup = view()->window();
    const int needed = widest + iconSize().width() + 3 * style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    if (popup != this->window() && popup->width() < needed) popup->resize(needed, popup->height());
}

void TDriveComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    int room = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    if (!option.currentIcon.isNull()) room -= option.iconSize.width() + 4;
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void TDriveComboBox::Fill(std::vector<platform::Volume> volumes) {
    const std::string chosen = dir_list_ ? std::string() : Drive();
    volumes_ = std::move(volumes);
    const QSignalBlocker quiet(this);
    clear();
    for (const platform::Volume& v : volumes_) {
        const QString text = QString::fromUtf8(v.mount_path.data(), static_cast<qsizetype>(v.mount_path.size()));
        addItem(volume_icon(style(), v), text, raw_bytes(v.mount_path));
        if (!v.device.empty())
            setItemData(count() - 1,
                        QString::fromUtf8(v.device.data(), static_cast<qsizetype>(v.device.size())) +
                            QStringLiteral(" (") + QString::fromStdString(v.fs_type) + QStringLiteral(")"),
                        Qt::ToolTipRole);
    }
    if (dir_list_) {
        dir_list_->Set_Volumes(volumes_);
        Show_Volume(dir_list_->VolumeRoot());
    } else {
        Show_Volume(chosen);
    }
}

void TDriveComboBox::Show_Volume(const std::string& mount_path) {
    int index = findData(raw_bytes(mount_path));
    if (index < 0) index = findData(raw_bytes("/"));
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

void TDriveComboBox::Choose(int index) {
    const QByteArray bytes = itemData(index).toByteArray();
    const std::string mount_path(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (!dir_list_) return;
    // A slot: its failure is reported here, not left to leave it.
    if (!Run_Reporting_Errors([&] { dir_list_->Go_To_Volume(mount_path); })) {
        // The volume has gone: show what is mounted now, and where the list still is.
        Refresh();
        Show_Volume(dir_list_->VolumeRoot());
    }
}
