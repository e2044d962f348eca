#include "skins.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QStyle>
#include <QStyleFactory>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

// The widget style the built-in skin and the style sheets are drawn over.
const QString kBaseStyle = u"Fusion"_s;

QString readText(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString SkinManager::builtInName() { return u"iOS4 (внутренний)"_s; }

QStringList SkinManager::availableSkins() const
{
    QStringList skins{builtInName()};
    for (const QString &key : QStyleFactory::keys())
        if (!skins.contains(key))
            skins.append(key);
    if (!directory_.isEmpty()) {
        const QDir dir(directory_);
        const QFileInfoList sheets =
            dir.entryInfoList({u"*.qss"_s}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &sheet : sheets)
            if (!skins.contains(sheet.completeBaseName()))
                skins.append(sheet.completeBaseName());
    }
    return skins;
}

QString SkinManager::styleSheetFile(const QString &name) const
{
    if (directory_.isEmpty())
        return QString();
    const QString path = QDir(directory_).filePath(name + u".qss"_s);
    return QFileInfo(path).isFile() ? path : QString();
}

void SkinManager::applyLook(const QString &styleKey, const QString &styleSheet)
{
    if (QApplication::style()->name().compare(styleKey, Qt::CaseInsensitive) != 0) {
        if (QStyle *style = QStyleFactory::create(styleKey))
            QApplication::setStyle(style);
    }
    qApp->setStyleSheet(styleSheet);
}

void SkinManager::setSkinName(const QString &name)
{
    name_ = name;
    if (name == builtInName()) {
        applyLook(kBaseStyle, readText(u":/skins/builtin.qss"_s));
        return;
    }
    for (const QString &key : QStyleFactory::keys()) {
        if (key == name) {
            applyLook(key, QString());
            return;
        }
    }
    const QString sheet = styleSheetFile(name);
    if (!sheet.isEmpty())
        applyLook(kBaseStyle, readText(sheet));
}

void SkinManager::fillMenu(QMenu *menu)
{
    menu->clear();
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    const QStringList skins = availableSkins();
    for (qsizetype i = 0; i < skins.size(); ++i) {
        // A menu cannot be told where to start a new column, so every
        // twenty items are set apart by a separator instead.
        if (i > 0 && i % kItemsPerColumn == 0)
            menu->addSeparator();
        QAction *item = menu->addAction(skins[i]);
        item->setCheckable(true);
        item->setChecked(skins[i] == name_);
        group->addAction(item);
        const QString skin = skins[i];
        QObject::connect(item, &QAction::triggered, menu, [this, skin] { setSkinName(skin); });
    }
}

} // namespace boxliftpad
