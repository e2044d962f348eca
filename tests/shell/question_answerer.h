#pragma once

// Answers the window's questions (close with unsaved settings, restore the
// defaults) while it lives, so a test that closes a window it edited does not
// wait for ever: "Не сохранять" where that is an answer, else the default
// button. Boxes with an OK button are left to the test.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

class QuestionAnswerer {
public:
    QStringList asked;

    QuestionAnswerer()
    {
        timer_.callOnTimeout([this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box->objectName() != QStringLiteral("questionBox"))
                return;
            asked.append(box->text());
            QAbstractButton *chosen = box->defaultButton();
            for (QAbstractButton *button : box->buttons())
                if (QString(button->text()).remove(u'&') == QStringLiteral("Не сохранять"))
                    chosen = button;
            chosen->click();
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};
