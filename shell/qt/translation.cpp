/*
 * Looks for Qt's Russian base translation in Qt's own translations directory, then beside the
 * executable, and installs the first one that both loads and installs.
 */
#include "translation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

bool installQtTranslation(QCoreApplication &app)
{
    const QStringList directories = {
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        // Where a copy of Qt deployed beside the program keeps them.
        QDir(QCoreApplication::applicationDirPath()).filePath(u"translations"_s),
    };
    // Parented to the application, so an installed translator lives as long as the application
    // does; it is deleted by hand only when no directory yields one.
    auto *translator = new QTranslator(&app);
    for (const QString &directory : directories) {
        if (translator->load(u"qtbase_ru"_s, directory) && QCoreApplication::installTranslator(translator))
            return true;
    }
    delete translator;
    return false;
}

} // namespace boxliftpad
