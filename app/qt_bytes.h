// Names and paths are byte strings. Qt holds them as a QByteArray, byte for
// byte, wherever they are kept or compared, and as a QString only to be
// shown: a name that is not UTF-8 shows lossily but is never opened that way.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

namespace app {

inline QByteArray raw_bytes(std::string_view bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string std_bytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

inline QString display_text(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace app
