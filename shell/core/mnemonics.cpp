/*
 * Builds button captions with an Alt letter of their own, and maps a key's Latin character to the
 * Russian letter on the same key.
 */
#include "mnemonics.h"

namespace boxliftpad {

QStringList answersWithMnemonics(const QStringList &answers)
{
    QStringList shown;
    QString taken;
    for (const QString &answer : answers) {
        qsizetype letter = 0;
        // Stops at the first letter whose lower case no earlier answer took: after "Открыть файл"
        // takes "о", "Отмена" gets "т". With no free letter, letter ends at the size and no "&" is
        // placed.
        while (letter < answer.size() && !(answer[letter].isLetter() && !taken.contains(answer[letter].toLower())))
            ++letter;
        if (letter < answer.size())
            taken.append(answer[letter].toLower());
        QString caption;
        for (qsizetype i = 0; i < answer.size(); ++i) {
            if (i == letter)
                caption += u'&';
            caption += answer[i];
            // A literal "&" is doubled so that it shows as itself rather than marking a letter.
            if (answer[i] == u'&')
                caption += u'&';
        }
        shown.append(caption);
    }
    return shown;
}

QChar russianLetterOnKey(QChar latin)
{
    static const QString kLatin = QStringLiteral("qwertyuiop[]asdfghjkl;'zxcvbnm,.`");
    static const QString kRussian = QStringLiteral("йцукенгшщзхъфывапролджэячсмитьбюё");
    const qsizetype at = kLatin.indexOf(latin.toLower());
    return at < 0 ? QChar() : kRussian[at];
}

} // namespace boxliftpad
