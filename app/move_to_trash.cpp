#include "app/move_to_trash.h"

#include "app/qt_bytes.h"
#include "platform/path.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <system_error>

namespace app {

namespace {

QString error_text(int error) { return QString::fromStdString(std::generic_category().message(error)); }

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return platform::without_trailing_slashes(home && *home ? home : QDir::homePath().toStdString());
}

}  // namespace

TrashCheck check_trashable(const std::string& path) {
    TrashCheck check;
    const std::string dir = platform::without_trailing_slashes(path);
    struct stat own {};
    if (dir.empty() || dir == "/" || dir.front() != '/') {
        check.reason = QStringLiteral("The root of a volume is never moved to the Trash.");
        return check;
    }
    if (::lstat(dir.c_str(), &own) != 0) {
        check.reason = QStringLiteral("The folder can no longer be found (") + error_text(errno) + QLatin1Char(')');
        return check;
    }
    if (!S_ISDIR(own.st_mode)) {
        check.reason = QStringLiteral("It is no longer a folder but a link or another kind of file.");
        return check;
    }
    struct stat above {};
    const std::string parent = dir.substr(0, std::max<std::size_t>(dir.rfind('/'), 1));
    if (::lstat(parent.c_str(), &above) != 0 || above.st_dev != own.st_dev || above.st_ino == own.st_ino) {
        check.reason = QStringLiteral("The root of a volume is never moved to the Trash.");
        return check;
    }
    const std::string home = home_folder();
    if (home == dir || home.rfind(dir + '/', 0) == 0) {
        check.reason = QStringLiteral("The home folder, and a folder holding it, are never moved to the Trash.");
        return check;
    }
    struct stat home_stat {};
    if (::stat(home.c_str(), &home_stat) == 0 && home_stat.st_dev == own.st_dev && home_stat.st_ino == own.st_ino) {
        check.reason = QStringLiteral("The home folder, and a folder holding it, are never moved to the Trash.");
        return check;
    }
    check.ok = true;
    check.identity = {own.st_dev, own.st_ino};
    return check;
}

QString move_folder_to_trash(const std::string& path, const FolderIdentity& expected) {
    // Checked again right before the move: the folder may have been moved,
    // replaced or turned into a link while the confirmation was open.
    const TrashCheck now = check_trashable(path);
    if (!now.ok) return now.reason;
    if (now.identity.dev != expected.dev || now.identity.ino != expected.ino)
        return QStringLiteral("The folder has been replaced since it was counted.");
    const QByteArray bytes = raw_bytes(platform::without_trailing_slashes(path));
    const QString name = QFile::decodeName(bytes);
    // A path Qt cannot spell back byte for byte would name another folder.
    if (QFile::encodeName(name) != bytes)
        return QStringLiteral("Its path is not valid text in this system's encoding, so it is left where it is.");
    QFile folder(name);
    // Qt renames into the Trash (files/ and info/ with a .trashinfo) and
    // never copies, so a folder it cannot rename stays where it is.
    if (folder.moveToTrash()) return QString();
    QString reason = folder.errorString();
    if (reason.isEmpty()) reason = QStringLiteral("Unknown error");
    return QStringLiteral(
               "There is no Trash on its volume that it could be moved to, or it could not be moved there (") +
           reason + QLatin1Char(')');
}

}  // namespace app
