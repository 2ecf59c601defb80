/*
 * Builds a font of fixed pixel size, its family chosen from a short list in order of preference.
 */
#include "AppFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont appFont()
{
    QFont font;
    const QStringList installed = QFontDatabase::families();
    // When none of these is installed, Qt's default family stays and only the size changes.
    for (const char* family : {"MS PGothic", "IPAPGothic", "Noto Sans CJK JP"}) {
        if (installed.contains(QLatin1String(family), Qt::CaseInsensitive)) {
            font.setFamily(QLatin1String(family));
            break;
        }
    }
    font.setPixelSize(12);
    return font;
}
