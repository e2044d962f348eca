#pragma once

// Skins: the look of the whole program. There is one built-in skin, every
// widget style Qt has installed, and every style sheet (*.qss) found in the
// skin directory, each known by its name.

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

class QMenu;
class QWidget;

namespace boxliftpad {

// Background and text of a file-name field that names a missing file.
struct MissingFileColors {
    QColor background;
    QColor text;
};
// Under the built-in skin: the light pink RGB(255, 221, 221) with the skin's
// dark text. Under any other: the field's own background tinted towards red,
// with its own text colour, or black or white where that would not read.
MissingFileColors missingFileColors(const QPalette &field, bool builtInSkin);

class SkinManager {
public:
    // The built-in skin's name, also the default of the configuration file.
    static QString builtInName();
    // The built-in skin's colours, light or dark. Every role is set, so the
    // skin looks the same whatever palette the desktop offers.
    static QPalette builtInPalette(bool dark = false);
    // Whether the desktop's own palette is dark (its window colour is), as
    // it was before any skin changed the application's palette. The
    // built-in skin then takes its dark variant.
    static bool desktopIsDark();
    // For tests: judge the desktop dark or light from now on.
    static void setDesktopDark(bool dark);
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

    // Colours a file-name field as naming a missing file, or back as
    // normal. A coloured field is coloured anew whenever the skin changes.
    void showMissingFile(QWidget *field, bool missing) const;

private:
    QString styleSheetFile(const QString &name) const;
    void applyLook(const QString &styleKey, const QString &styleSheet, bool builtIn, bool dark);
    void recolourMissingFileFields() const;

    QString name_;
    QString directory_;
    // Whether the look on screen is the built-in skin's, and its dark variant.
    bool builtInShown_ = false;
    bool darkShown_ = false;
};

} // namespace boxliftpad
