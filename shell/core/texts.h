#pragma once

#include <QString>

// The shell's fixed texts and names. Texts shown to the user are Russian,
// with names of files and fields in « » and dashes where a dash belongs.
namespace boxliftpad::texts {

// The caption of the shell's message boxes: the program's name in Russian.
inline const QString kBoxCaption = QStringLiteral("Конвертор таблиц");

inline const QString kUninitialisedFields =
    QStringLiteral("В настройках остались неинициализированные поля!");
inline const QString kSettingsFileWillBeCreated =
    QStringLiteral("Не найден файл настроек утилиты! Будет создан новый.");

inline const QString kNoSettingsFileName = QStringLiteral("Файл настроек утилиты не указан");
inline const QString kSettingsFileMissing = QStringLiteral("Отсутствует указанный файл настроек утилиты: «%1»");
inline const QString kNoSourceFileName = QStringLiteral("Исходный файл не указан");
inline const QString kSourceFileMissing = QStringLiteral("Отсутствует указанный исходный файл: «%1»");

// The destination a conversion would write: %1 the destination, %2 the
// source.
inline const QString kDestinationIsSource = QStringLiteral(
    "Файл результата «%1» — это сам исходный файл. Укажите другое имя в поле «Сохранить как».");
inline const QString kDestinationIsSettings = QStringLiteral(
    "Файл результата «%1» — это файл настроек. Укажите другое имя в поле «Сохранить как».");
inline const QString kAskOverwrite = QStringLiteral(
    "Файл «%1» уже есть, и это не прошлый результат конвертирования файла «%2».\nЗаменить его новым результатом?");
inline const QString kAnswerOverwrite = QStringLiteral("Заменить");

inline const QString kInvalidFileName = QStringLiteral("Недопустимое имя файла");

// Errors of file operations and of starting a program: %1 the file, %2 the
// reason (systemReason).
inline const QString kCannotReadFile = QStringLiteral("Не удалось прочитать файл «%1»: %2.");
inline const QString kCannotWriteFile = QStringLiteral("Не удалось записать файл «%1»: %2.");
inline const QString kNotAnInteger = QStringLiteral("Значение «%1» — не целое число.");
// %1 the system's error code, %2 its reason.
inline const QString kSystemError = QStringLiteral("Системная ошибка. Код: %1.\r\n%2");

// The labels of the three file-name fields.
inline const QString kSourceFileLabel = QStringLiteral("Открыть:");
inline const QString kDestinationFileLabel = QStringLiteral("Сохранить как:");
inline const QString kSettingsFileLabel = QStringLiteral("Файл настроек:");
// The label of the converter's table number.
inline const QString kTableNumberLabel = QStringLiteral("Только таблица №:");

// Saving refuses a target that is no settings text; %1 is its name.
inline const QString kTargetIsFolder = QStringLiteral("Файл настроек не сохранён: «%1» — это папка.");
inline const QString kTargetIsExecutable =
    QStringLiteral("Файл настроек не сохранён: «%1» — это исполняемый файл, а не текст настроек.");
inline const QString kTargetIsBinary =
    QStringLiteral("Файл настроек не сохранён: «%1» — в нём есть нулевые байты, это не текст настроек.");
inline const QString kTargetIsSpecial =
    QStringLiteral("Файл настроек не сохранён: «%1» — это не обычный файл.");
inline const QString kTargetIsTooLarge =
    QStringLiteral("Файл настроек не сохранён: «%1» — он больше 1 МиБ, это не текст настроек.");
inline const QString kTargetIsOtherText =
    QStringLiteral("Файл настроек не сохранён: «%1» — это не файл настроек конвертора, а другой текст "
                   "(в нём есть строки не вида «ключ=значение» или нет ни одного ключа настроек). Файл оставлен как есть.");
// Saving refuses a value the file cannot hold: %1 the label, %2 the key, %3
// the code page, %4 the characters that do not fit.
inline const QString kValueDoesNotFit =
    QStringLiteral("Файл настроек не сохранён: значение «%1» (%2) содержит символы, которых нет в кодировке %3: %4");
// Saving refuses a value holding a line break or another control character,
// which would break the file's lines: %1 the label, %2 the key.
inline const QString kValueHasControlCharacters =
    QStringLiteral("Файл настроек не сохранён: значение «%1» (%2) содержит перевод строки или другой "
                   "управляющий символ, которых в файле настроек быть не может.");
// Closing does not remember a file name holding a line break or another
// control character, since it would not read back as it is: %1 the field's
// label.
inline const QString kFileNameNotRemembered =
    QStringLiteral("Имя в поле «%1» содержит перевод строки или другой управляющий символ и не будет "
                   "запомнено: при следующем запуске в поле будет прежнее имя.");

// The converter is nowhere to be found; the folders searched follow, one a
// line. %1 is its name.
inline const QString kConverterNotFound =
    QStringLiteral("Не найден исполняемый файл конвертора «%1». Он искался в папках:");

// The converter was started, but no terminal emulator was found to show its
// messages: %1 the ones looked for, %2 the destination file.
inline const QString kNoTerminal =
    QStringLiteral("Не найдена программа терминала (искались: %1). Конвертор запущен без окна, его сообщения "
                   "не видны; результат будет в файле «%2».");

// Conversions inside the window.
inline const QString kConverting = QStringLiteral("Идёт конвертирование…");
inline const QString kConvertedInto = QStringLiteral("Конвертирование завершено успешно: результат в файле «%1».");
inline const QString kDestinationKept = QStringLiteral("Файл «%1» остался прежним.");
inline const QString kClipboardHasNoText = QStringLiteral("В буфере обмена нет текста с таблицей.");
inline const QString kNothingToCopy = QStringLiteral("Результата пока нет: сначала сконвертируйте файл или вставьте таблицу.");
inline const QString kNoResultFile =
    QStringLiteral("У этого результата нет файла: он получен из буфера обмена. Скопируйте его кнопкой "
                   "«Копировать результат».");
inline const QString kCannotOpenResult = QStringLiteral("Не удалось открыть файл «%1»: для него нет программы.");
// The result page shows at most this much of a result, cut after a whole
// row: a table of more rows takes the window's text view seconds to lay out.
inline constexpr qint64 kPreviewBytes = 256 * 1024;
inline constexpr qint64 kPreviewRows = 500;
inline const QString kPreviewNote = QStringLiteral("Показаны первые %1 строк из %2 — полный результат в файле «%3».");
// More than the clipboard holds well; %1 the size, %2 the file.
inline constexpr qint64 kClipboardLimit = 64 * 1024 * 1024;
inline const QString kTooLargeToCopy =
    QStringLiteral("Результат слишком большой для буфера обмена (%1). Он целиком в файле «%2»: "
                   "откройте файл или возьмите его из папки.");
inline const QString kAnswerOpenFile = QStringLiteral("Открыть файл");

// The window's title names the chosen format; %1 is it. HTML keeps the
// title the window always had.
inline const QString kTitleHtml = QStringLiteral("Конвертор псевдографических таблиц в html-формат");
inline const QString kTitleOther = QStringLiteral("Конвертор псевдографических таблиц в формат %1");
// Before the title and after the save button's caption while the settings on
// the pages are not those of the settings file.
inline const QString kUnsavedMark = QStringLiteral("*");

// Closing with settings not saved.
inline const QString kAskSaveOnClose =
    QStringLiteral("Настройки конвертирования изменены, но не сохранены в файле «%1».\n"
                   "Сохранить их перед выходом?");
inline const QString kAnswerSave = QStringLiteral("Сохранить");
inline const QString kAnswerDiscard = QStringLiteral("Не сохранять");
inline const QString kAnswerCancel = QStringLiteral("Отмена");
// Restoring the defaults.
inline const QString kAskRestoreDefaults =
    QStringLiteral("Вернуть всем настройкам на всех вкладках значения по умолчанию?\n"
                   "Файл настроек изменится, только если потом сохранить настройки.");
inline const QString kAnswerRestore = QStringLiteral("Восстановить");
inline const QString kDefaultsRestored =
    QStringLiteral("Настройки по умолчанию восстановлены, но ещё не сохранены.");
inline const QString kSettingsSaved = QStringLiteral("Настройки сохранены в файле «%1».");
inline const QString kResultCopied = QStringLiteral("Результат скопирован в буфер обмена (%1).");

// A value the settings file cannot take as it stands: %1 the field's label,
// %2 why.
inline const QString kValueBroken = QStringLiteral("Поле «%1» заполнено неверно: %2");
inline const QString kSaveRefusedBrokenValue =
    QStringLiteral("Настройки не сохранены. %1\nИсправьте это поле (оно отмечено цветом) и сохраните снова.");
inline const QString kConvertRefusedBrokenValue =
    QStringLiteral("Конвертирование не начато. %1\nИсправьте это поле (оно отмечено цветом).");
inline const QString kNoOpeningBrace = QStringLiteral("значение должно начинаться с открывающей скобки {.");
inline const QString kNoClosingBrace = QStringLiteral("нет закрывающей скобки }.");
inline const QString kTextAfterBlock = QStringLiteral("после скобки } есть лишний текст «%1».");
inline const QString kBadBlockCount =
    QStringLiteral("в начале должно стоять число блоков от 1 до 255 или сразу блок в скобках {}.");
inline const QString kBlockCountMismatch =
    QStringLiteral("указано блоков: %1, а в скобках {} записано: %2. Блоки разделяются одним пробелом.");
// A number field's text that is no number from 0 to %2 (or %1).
inline const QString kNumberMissing = QStringLiteral("поле пустое, а нужно число от 0 до %1.");
inline const QString kNumberNotDigits =
    QStringLiteral("«%1» — не число. Пишите только цифры, без знаков, пробелов и запятых: от 0 до %2.");
inline const QString kNumberTooLarge = QStringLiteral("число больше %1, такого конвертор не примет.");
inline const QString kHasControlCharacters =
    QStringLiteral("в значении есть перевод строки или другой управляющий символ.");
inline const QString kOutsideCodePage = QStringLiteral("символов %1 нет в кодировке %2 файла настроек.");

// A setting the chosen format does not use; %1 is the format.
inline const QString kSettingUnused = QStringLiteral("Только для HTML: формат %1 эту настройку не использует.");

// The format chosen and the destination's extension disagree: %1 the
// format chosen, %2 the file, %3 the format its extension names.
inline const QString kAskWhichFormat =
    QStringLiteral("Выбран формат %1, а имя файла результата «%2» говорит о формате %3.\n"
                   "В каком формате записать результат?");
// The answers: %1 the format, %2 the file it goes to.
inline const QString kAnswerFormatInto = QStringLiteral("%1 в файл «%2»");

// The title of a whole HTML page made from a paste.
inline const QString kPastedPageTitle = QStringLiteral("<title>Таблица из буфера обмена</title>");

// The shell's own configuration file and the converter's default settings.
inline const QString kConfigFileName = QStringLiteral("boxliftpad.cfg");
inline const QString kDefaultSettingsFileName = QStringLiteral("default.ini");
inline const QString kSkinsDirName = QStringLiteral("Skins");
inline const QString kDefaultSkinName = QStringLiteral("iOS4 (внутренний)");

inline constexpr int kMinWidth = 600;
inline constexpr int kMinHeight = 400;

// The about page, built into the executable as the resource "INDEX".
inline const QString kAboutPageAddress = QStringLiteral("qrc:/INDEX");

// The converter program, found beside the shell's executable or on the path.
#ifdef Q_OS_WIN
inline const QString kConverterFileName = QStringLiteral("Boxlift.exe");
#else
inline const QString kConverterFileName = QStringLiteral("boxlift");
#endif

} // namespace boxliftpad::texts
