/*
 * Describes the twenty conversion settings as the settings window shows them: the page each one is
 * on, its label, its kind, its default and a hint in the window's markup. The hints are built from
 * shared sentence helpers, so settings of one format read alike. The default file is made by
 * setting every default into an empty SettingsDocument. settingValueProblem returns the text of
 * the first problem it finds in a typed value, or an empty string when the value may be saved;
 * fieldNumber and numberProblem check the numeric fields.
 */
#include "settings_table.h"

#include "codepage.h"
#include "filesys.h"
#include "settings_document.h"
#include "texts.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace boxliftpad {

namespace {

// Hints keep the line ends they were written with; the hint markup does not
// show them, only "<br>" breaks a line.
QString hintLines(const QStringList &lines) { return lines.join(u"\r\n"_s); }

// A list of attribute blocks that take turns; the fifth line says what they
// go to.
QString attributeListHint(const QString &appliedTo)
{
    // The fifth entry is appliedTo: cellAttributeListHint fills it with a sentence about cells,
    // and the AttributesTR row with one about rows.
    return hintLines({
        u"Формат записи:<br><br>"_s,
        u"N {атрибут=\"значение\" атрибут=\"значение\" ...} {атрибут=\"значение\" атрибут=\"значение\" ...}...<br>"_s,
        u"где N — количество (1-255) последующих блоков атрибутов, обозначенных фигурными скобками.<br><br>"_s,
        QString(),
        appliedTo,
        u"После того, как будет использован последний блок атрибутов, осуществится переход к первому блоку.<br><br>"_s,
        QString(),
        u"Если используется только один блок атрибутов, число N можно опустить.<br>"_s,
        u"Если атрибуты не используются, в поле должны стоять пустые фигурные скобки {}."_s,
    });
}

QString cellAttributeListHint(const QString &cellTag)
{
    return attributeListHint(u"Первый блок атрибутов применяется к первому тегу <<"_s + cellTag
                             + u"> строки таблицы, второй — ко второму и т.д.<br>"_s);
}

// A list of tag blocks that take turns inside the cells of one kind; closing
// tags are written in reverse order.
QString cellTagListHint(bool closing, const QString &cellTag)
{
    // Only the second line depends on closing: closing tags are listed with tag2 before tag1.
    return hintLines({
        u"Формат записи:<br><br>"_s,
        closing ? u"N {<</тег2><</тег1> ...} {<</тег2><</тег1> ...}...<br>"_s
                : u"N {<<тег1><<тег2> ...} {<<тег1><<тег2> ...}...<br>"_s,
        u"где N — количество (1-255) последующих блоков тегов, обозначенных фигурными скобками.<br><br>"_s,
        QString(),
        u"Первый блок тегов применяется внутри первого тега <<"_s + cellTag
            + u"> строки таблицы, второй — внутри второго и т.д.<br>"_s,
        u"После того, как будет использован последний блок тегов, осуществится переход к первому блоку.<br><br>"_s,
        QString(),
        u"Если используется только один блок тегов, число N можно опустить.<br>"_s,
        u"Если теги не используются, в поле должны стоять пустые фигурные скобки {}."_s,
    });
}

// One block in braces; `unused` ends the sentence on what to write when the
// block is not wanted.
QString singleBlockHint(const QString &example, const QString &unused)
{
    // Only the example line and the last sentence vary; with kNoAttributes the last sentence reads
    // "Если атрибуты не используются, в поле должны стоять пустые фигурные скобки {}."
    return hintLines({
        u"Формат записи:<br><br>"_s,
        example + u"<br><br>"_s,
        QString(),
        u"Если "_s + unused + u", в поле должны стоять пустые фигурные скобки {}."_s,
    });
}

const QString kAttributesExample = u"{атрибут=\"значение\" атрибут=\"значение\" ...}"_s;
const QString kNoAttributes = u"атрибуты не используются"_s;
const QString kNoTags = u"теги не используются"_s;

// "{Табл. }" as the file holds it: code page 866 bytes, which the file's
// Windows-1251 reading shows as other letters.
QString defaultTextCaption()
{
    // The trailing NUL of the literal is kept out of the value by sizeof - 1.
    static const char bytes[] = "\x7B\x92\xA0\xA1\xAB\x2E\x20\x7D";
    return decodeCp1251(QByteArray(bytes, sizeof bytes - 1));
}

} // namespace

const std::array<SettingRow, 20> &conversionSettings()
{
    using K = SettingKind;
    // Pages run from 1 to 4, in the order of settingsPageCaptions. The rows are built on the first
    // call, which is when defaultTextCaption and the hint helpers run.
    static const std::array<SettingRow, 20> rows = {{
        {u"UpTH"_s, 1, u"Количество строк верхней шапки:"_s, K::Number, u"1"_s,
         u"Количество строк таблицы, в которых вместо тега <<td> для ячеек<br>будет использоваться тег <<th>"_s},
        {u"LeftTH"_s, 1, u"Количество столбцов левой шапки:"_s, K::Number, u"0"_s,
         hintLines({u"Количество столбцов таблицы, в которых вместо тега <<td> для ячеек<br>"_s,
                    u"будет использоваться тег <<th>"_s})},
        {u"AttributesTH"_s, 1, u"Стиль ячеек шапок (атрибуты тегов <th>):"_s, K::Text, u"{}"_s,
         cellAttributeListHint(u"th"_s)},
        {u"FirstTagsInTH"_s, 1, u"Стиль содержимого ячеек шапок (открывающие теги внутри ячеек):"_s, K::Text,
         u"{}"_s, cellTagListHint(false, u"th"_s)},
        {u"LastTagsInTH"_s, 1, u"Стиль содержимого ячеек шапок (закрывающие теги внутри ячеек):"_s, K::Text,
         u"{}"_s, cellTagListHint(true, u"th"_s)},

        {u"AttributesTable"_s, 2, u"Стиль таблиц (атрибуты тегов <table>):"_s, K::Text,
         u"{align=\"center\" border=\"1\"}"_s, singleBlockHint(kAttributesExample, kNoAttributes)},
        {u"AttributesTR"_s, 2, u"Стиль строк (атрибуты тегов <tr>):"_s, K::Text,
         u"2 {bgcolor=\"#ccffff\"} {bgcolor=\"#ccffcc\"}"_s,
         attributeListHint(
             u"Первый блок атрибутов применяется к первой строке таблицы, второй — ко второй строке и т.д.<br>"_s)},
        {u"AttributesTD"_s, 2, u"Стиль ячеек (атрибуты тегов <td>):"_s, K::Text, u"{align=\"center\"}"_s,
         cellAttributeListHint(u"td"_s)},
        {u"FirstTagsInTD"_s, 2, u"Стиль содержимого ячеек (открывающие теги внутри ячеек):"_s, K::Text, u"{}"_s,
         cellTagListHint(false, u"td"_s)},
        {u"LastTagsInTD"_s, 2, u"Стиль содержимого ячеек (закрывающие теги внутри ячеек):"_s, K::Text, u"{}"_s,
         cellTagListHint(true, u"td"_s)},

        {u"UseCaption"_s, 3, u"Использовать заголовки и нумерацию таблиц"_s, K::Flag, u"Y"_s,
         u"Добавлять к каждой таблице заголовок (тег <<caption>) с текстом и номером таблицы."_s},
        {u"FirstCaptionNum"_s, 3, u"Начинать нумерацию таблиц в файле с:"_s, K::Number, u"1"_s,
         u"Начинать нумеровать таблицы в файле с этого числа"_s},
        {u"TextCaption"_s, 3, u"Текст перед номером таблицы (заголовок):"_s, K::Caption, defaultTextCaption(),
         singleBlockHint(u"{Таблица № }"_s, u"текст не задаётся"_s)},
        {u"AttributesCaption"_s, 3, u"Стиль заголовка (атрибуты тега <caption>):"_s, K::Text,
         u"{align=\"bottom\"}"_s, singleBlockHint(kAttributesExample, kNoAttributes)},
        {u"FirstTagsInCaption"_s, 3, u"Стиль содержимого заголовка (открывающие теги внутри заголовка):"_s,
         K::Text, u"{<i>}"_s, singleBlockHint(u"{<<тег1><<тег2> ...}"_s, kNoTags)},
        {u"LastTagsInCaption"_s, 3, u"Стиль содержимого заголовка (закрывающие теги внутри заголовка):"_s,
         K::Text, u"{</i>}"_s, singleBlockHint(u"{<</тег2><</тег1> ...}"_s, kNoTags)},

        {u"DelSpaceInCells"_s, 4, u"Убирать пробелы вокруг содержимого ячеек"_s, K::Flag, u"Y"_s,
         u"Удалять пробелы сверху и снизу, слева и справа от содержимого ячеек."_s},
        // "&&" shows as one "&": a single one would mark a keyboard accelerator.
        {u"UseNbspInSpaceCells"_s, 4, u"Вставлять пробел (символ &&nbsp;) в пустые ячейки"_s, K::Flag, u"Y"_s,
         hintLines({u"Добавлять символ неразрывного пробела в пустые ячейки таблицы, чтобы вокруг этих ячеек "
                    u"рисовалась рамка.<br><br>"_s,
                    u"Параметр не оказывает влияния на пустые ячейки, которые добавляются к таблицам "
                    u"непрямоугольной формы."_s})},
        {u"UseLRaquo"_s, 4, u"В качестве кавычек в содержимом ячеек использовать парные кавычки"_s, K::Flag,
         u"Y"_s, u"Вместо непарных кавычек (quot) использовать парные (laquo и raquo)"_s},
        {u"Recode"_s, 4, u"Кодировка выходного файла:"_s, K::Output, u"1"_s,
         hintLines({u"ALT — кодировка CP866 (DOS, OS/2, консоль Windows)<br>"_s,
                    u"WIN — кодировка Windows-1251 (Windows)<br>"_s,
                    u"KOI — кодировка KOI-8R (Unix-подобные ОС, электронная почта)<br>"_s,
                    u"UTF-8 — кодировка UTF-8 (Юникод: веб-страницы, современные ОС)"_s})},
    }};
    return rows;
}

const std::array<QString, 4> &settingsPageCaptions()
{
    static const std::array<QString, 4> captions = {
        u"Стиль верхней и левой шапок"_s, u"Стиль таблиц"_s, u"Заголовок и нумерация"_s,
        u"Дополнительные параметры"_s};
    return captions;
}

QByteArray defaultSettingsFileBytes()
{
    // A fresh document holds only its header, so each setValue adds a new key line after the last
    // one. bytes() then gives the twenty keys in table order, each ended by CR LF.
    SettingsDocument document;
    for (const SettingRow &row : conversionSettings())
        document.setValue(row.key, row.defaultValue);
    return document.bytes();
}

namespace {

// The lists of blocks that take turns: a count and that many blocks, or one
// block alone. Every other text setting is one block.
bool isBlockList(const QString &key)
{
    // The test goes by the key's end, so UpTH and LeftTH match too; they are Number settings,
    // which settingValueProblem checks and returns for before any block check.
    return key.endsWith(u"TH"_s) || key.endsWith(u"TD"_s) || key.endsWith(u"TR"_s);
}

// Reads one "{...}" block from `at`; on success `at` is just past its "}".
QString readBlock(const QString &text, qsizetype &at)
{
    if (at >= text.size() || text[at] != u'{')
        return texts::kNoOpeningBrace;
    // The first "}" after the "{" closes the block, so a block cannot hold a "}": "{a}b}" ends
    // after "{a}", and "b}" is left as text after the block.
    const qsizetype close = text.indexOf(u'}', at + 1);
    if (close < 0)
        return texts::kNoClosingBrace;
    // at moves only on success; on failure the error text is returned and at keeps its value.
    at = close + 1;
    return QString();
}

} // namespace

bool settingUsedBy(const SettingRow &setting, const QString &format)
{
    // With an empty format every setting applies; otherwise only the two header counts and the
    // blank-removal flag count as used.
    return format.isEmpty() || setting.key == u"UpTH"_s || setting.key == u"LeftTH"_s
           || setting.key == u"DelSpaceInCells"_s;
}

std::optional<qint64> fieldNumber(const QString &text, qint64 max)
{
    // Eleven digits hold every number up to max without overflow; more are
    // too many whatever they are, unless they start with zeros.
    qsizetype start = 0;
    // Leading zeros are skipped but the last digit is kept, so "000" starts at its final "0" and
    // reads as 0.
    while (start + 1 < text.size() && text[start] == u'0')
        ++start;
    // Counted after the zeros: "00000000000012" passes the length check, while the twelve digits
    // of "123456789012" do not.
    if (text.isEmpty() || text.size() - start > 11)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    // max is applied after the loop; eleven digits are at most 99999999999, far below the qint64
    // limit.
    if (value > max)
        return std::nullopt;
    return value;
}

QString numberProblem(const QString &text, qint64 max, bool blankAllowed)
{
    // An empty field passes only when blankAllowed; otherwise the message names max.
    if (text.isEmpty())
        return blankAllowed ? QString() : texts::kNumberMissing.arg(max);
    // The converter reads the digits at the start of a value and takes
    // whatever follows for the line's end: "q2w", "-1" and "2.5" would be
    // read as 0, 0 and 2, not as the window shows them.
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return texts::kNumberNotDigits.arg(text).arg(max);
    // Only digits are left at this point, so fieldNumber fails only for a number that is too long
    // or above max.
    if (!fieldNumber(text, max))
        return texts::kNumberTooLarge.arg(max);
    return QString();
}

QString settingValueProblem(const SettingRow &setting, const QString &text)
{
    // Number settings are checked before the blank test: an empty field is reported as missing,
    // and blanks are reported as non-digits.
    if (setting.kind == SettingKind::Number)
        return numberProblem(text, kMaxSettingNumber, false);
    if (isBlank(text))
        return QString();
    // Flag and Output values come from a check box or a drop-down and need no check; only Text and
    // Caption values go on.
    switch (setting.kind) {
    case SettingKind::Flag:
    case SettingKind::Output:
        return QString();
    case SettingKind::Number:
        return numberProblem(text, kMaxSettingNumber, false);
    case SettingKind::Text:
    case SettingKind::Caption:
        break;
    }
    if (hasControlCharacters(text))
        return texts::kHasControlCharacters;
    // A Caption value must fit code page 866, the form in which the file stores it; any other text
    // must fit Windows-1251. The message names the characters that don't fit.
    const bool caption = setting.kind == SettingKind::Caption;
    if (const QString outside = caption ? charactersOutsideCp866(text) : charactersOutsideCp1251(text);
        !outside.isEmpty())
        return texts::kOutsideCodePage.arg(outside, caption ? u"CP866"_s : u"Windows-1251"_s);

    qsizetype at = 0;
    // A block list may start with a count: "2 {a} {b}" reads the count 2, then two blocks, each
    // after one space.
    if (isBlockList(setting.key) && at < text.size() && text[at].isDigit()) {
        qsizetype digitsEnd = at;
        while (digitsEnd < text.size() && text[digitsEnd].isDigit())
            ++digitsEnd;
        // at is still 0 here, so left(digitsEnd) is the digits alone; "0" gives 0, which the next
        // check refuses.
        const int count = text.left(digitsEnd).toInt();
        // More than three digits is refused even with leading zeros: "0002 {a} {b}" fails, while
        // "002 {a} {b}" passes.
        if (count < 1 || count > 255 || digitsEnd - at > 3)
            return texts::kBadBlockCount;
        at = digitsEnd;
        // For "2 {a}" the second pass finds no space and "{", and the message sets the count 2
        // against the one "{" found after the digits.
        for (int block = 0; block < count; ++block) {
            // Each block follows one space.
            if (at + 1 >= text.size() || text[at] != u' ' || text[at + 1] != u'{')
                return texts::kBlockCountMismatch.arg(count).arg(text.mid(digitsEnd).count(u'{'));
            ++at;
            if (const QString problem = readBlock(text, at); !problem.isEmpty())
                return problem;
        }
    } else {
        // A list without a count must start with its single block; leading blanks are not skipped,
        // so " {a}" fails here.
        if (isBlockList(setting.key) && !text.startsWith(u'{'))
            return texts::kBadBlockCount;
        // Any other text setting, and a list without a count, is exactly one block.
        if (const QString problem = readBlock(text, at); !problem.isEmpty())
            return problem;
    }
    // Only blanks may follow the last block: "{a} {b}" given for a one-block setting reports "{b}"
    // as text after the block.
    if (const QString rest = text.mid(at); !rest.trimmed().isEmpty())
        return texts::kTextAfterBlock.arg(rest.trimmed());
    return QString();
}

} // namespace boxliftpad
