#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

// Answers the modal windows a handler waits on, as a user would. A message box is noted
// (title, text, icon, buttons) and closed with its OK button once it has been up for holdMs,
// so timers can tick meanwhile; any other modal window (a file dialog) goes to answerDialog,
// or is cancelled when there is none.
class ModalCloser : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat format;
    };

    explicit ModalCloser(int holdMs = 0);

    // An answer for a file dialog: types path into its name field and presses Return.
    static std::function<void(QWidget *)> typePath(const QString &path);

    std::function<void(QWidget *)> answerDialog;
    QList<Box> boxes;

private:
    void poll();

    QTimer m_poll;
    QPointer<QWidget> m_current;
    bool m_answered = false;
    QElapsedTimer m_shownFor;
    int m_holdMs;
};
