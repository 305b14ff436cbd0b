// The volume selector: the mounted volumes by mount path. Choosing one moves
// the linked directory list to the directory last visited on that volume in
// this session, or to its root.
#pragma once

#include <QComboBox>
#include <QPointer>

#include <string>
#include <vector>

#include "platform/volumes.h"

namespace app {

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    // The chosen volume's mount path.
    std::string drive() const;
    // Chooses the volume mounted at `mount_path` (a trailing '/' is fine) and
    // moves the linked list there. Throws "Invalid drive" for a path at which
    // no listed volume is mounted.
    void set_drive(const std::string& mount_path);

    void set_dir_list(TDirectoryListBox* list);

    // From now on lists exactly `volumes` (for tests), not the mount table.
    void set_volumes(std::vector<platform::Volume> volumes);
    // Reads the mount table again, keeping the choice where it can.
    void refresh();
    const std::vector<platform::Volume>& volumes() const { return volumes_; }

protected:
    // Volumes come and go (a stick plugged in): the list is read afresh each
    // time it drops down.
    void showPopup() override;
    // A long mount path loses its middle rather than its end.
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TDirectoryListBox;

    void fill(std::vector<platform::Volume> volumes);
    void show_volume(const std::string& mount_path);  // without moving the list
    void choose(int index);

    std::vector<platform::Volume> volumes_;
    bool fixed_volumes_ = false;
    QPointer<TDirectoryListBox> dir_list_;
};

}  // namespace app
