#pragma once

// Skins: the look of the whole program. There is one built-in skin, every
// widget style Qt has installed, and every style sheet (*.qss) found in the
// skin directory, each known by its name.

#include <QString>
#include <QStringList>

class QMenu;

namespace boxliftpad {

class SkinManager {
public:
    // The built-in skin's name, also the default of the configuration file.
    static QString builtInName();
    // Items of the skin submenu before a new group starts.
    static constexpr int kItemsPerColumn = 20;

    // Every skin that can be chosen now, the built-in one first.
    QStringList availableSkins() const;

    QString skinName() const { return name_; }
    // Applies the skin at once. A name that matches no available skin is
    // kept (it goes back into the configuration file) and the look stays
    // as it is.
    void setSkinName(const QString &name);

    QString directory() const { return directory_; }
    void setDirectory(const QString &dir) { directory_ = dir; }

    // Fills the menu with one radio item per available skin, the current
    // one checked; choosing an item applies its skin.
    void fillMenu(QMenu *menu);

private:
    QString styleSheetFile(const QString &name) const;
    void applyLook(const QString &styleKey, const QString &styleSheet);

    QString name_;
    QString directory_;
};

} // namespace boxliftpad
