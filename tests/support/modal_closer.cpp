#include "modal_closer.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

ModalCloser::ModalCloser(int holdMs)
    : m_holdMs(holdMs)
{
    connect(&m_poll, &QTimer::timeout, this, &ModalCloser::poll);
    m_poll.start(5);
}

std::function<void(QWidget *)> ModalCloser::typePath(const QString &path)
{
    return [path](QWidget *dialog) {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name) {
            qobject_cast<QDialog *>(dialog)->reject();
            return;
        }
        // The user types into the dialog, which has the focus: the dialog leaves alone a name
        // field that has the focus.
        QApplication::setActiveWindow(dialog);
        name->setFocus();
        // Key by key with its text, as a keyboard sends it; keyClicks() takes Latin-1 only.
        for (const QChar c : path)
            QTest::sendKeyEvent(QTest::Click, name, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::keyClick(name, Qt::Key_Return);
    };
}

void ModalCloser::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (modal != m_current) {
        m_current = modal;
        m_answered = false;
        m_shownFor.start();
    }
    // Each window is answered once; one that stays up after its answer is the test's to see.
    if (m_answered || m_shownFor.elapsed() < m_holdMs)
        return;
    m_answered = true;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                      box->textFormat()});
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    } else if (answerDialog) {
        answerDialog(modal);
    } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
        dialog->reject();
    }
}
