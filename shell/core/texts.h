#pragma once

#include <QString>

// The shell's fixed texts and names. Texts shown to the user are Russian and
// must stay exactly as they are.
namespace boxliftpad::texts {

inline const QString kBoxCaption = QStringLiteral("Boxliftpad");

inline const QString kUninitialisedFields =
    QStringLiteral("В настройках остались неинициализированные поля!");
inline const QString kSettingsFileWillBeCreated =
    QStringLiteral("Не найден файл настроек утилиты! Будет создан новый.");

inline const QString kNoSettingsFileName = QStringLiteral("Файл настроек утилиты не указан");
inline const QString kSettingsFileMissing =
    QStringLiteral("Отсутствует указанный файл настроек утилиты: \"");
inline const QString kNoSourceFileName = QStringLiteral("Исходный файл не указан");
inline const QString kSourceFileMissing = QStringLiteral("Отсутствует указанный исходный файл: \"");

inline const QString kInvalidFileName = QStringLiteral("Invalid file name");

// Saving refuses a target that is no settings text; %1 is its name.
inline const QString kTargetIsFolder = QStringLiteral("Файл настроек не сохранён: \"%1\" — это папка.");
inline const QString kTargetIsExecutable =
    QStringLiteral("Файл настроек не сохранён: \"%1\" — это исполняемый файл, а не текст настроек.");
inline const QString kTargetIsBinary =
    QStringLiteral("Файл настроек не сохранён: \"%1\" — в нём есть нулевые байты, это не текст настроек.");
inline const QString kTargetIsSpecial =
    QStringLiteral("Файл настроек не сохранён: \"%1\" — это не обычный файл.");
// Saving refuses a value the file cannot hold: %1 the label, %2 the key, %3
// the code page, %4 the characters that do not fit.
inline const QString kValueDoesNotFit =
    QStringLiteral("Файл настроек не сохранён: значение «%1» (%2) содержит символы, которых нет в кодировке %3: %4");

// The converter is nowhere to be found; the folders searched follow, one a
// line. %1 is its name.
inline const QString kConverterNotFound =
    QStringLiteral("Не найден исполняемый файл конвертора \"%1\". Он искался в папках:");

// The shell's own configuration file and the converter's default settings.
inline const QString kConfigFileName = QStringLiteral("boxliftpad.cfg");
inline const QString kDefaultSettingsFileName = QStringLiteral("default.ini");
inline const QString kSkinsDirName = QStringLiteral("Skins");
inline const QString kDefaultSkinName = QStringLiteral("iOS4 (внутренний)");

inline constexpr int kMinWidth = 600;

// The about page, built into the executable as the resource "INDEX".
inline const QString kAboutPageAddress = QStringLiteral("qrc:/INDEX");

// The converter program, found beside the shell's executable or on the path.
#ifdef Q_OS_WIN
inline const QString kConverterFileName = QStringLiteral("Boxlift.exe");
#else
inline const QString kConverterFileName = QStringLiteral("boxlift");
#endif

} // namespace boxliftpad::texts
